#include "platform/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstring>
#elif defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

bool has_bit(std::uint64_t word, unsigned bit) {
    return ((word >> bit) & 1u) != 0;
}

#if defined(__x86_64__) || defined(__i386__)
// Asked of the processor itself: the compiler runtime's
// __builtin_cpu_supports (GCC 12's libgcc) gives no feature at all on a
// Hygon processor, whose vendor it does not know.
CpuidFeatureWords cpuid_feature_words() {
    CpuidFeatureWords words{};
    // __get_cpuid also finds out whether a 32-bit processor has CPUID at
    // all, and whether it has the leaf asked for.
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return words;
    }
    words.leaf1_ecx = ecx;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        words.leaf7_ebx = ebx;
        words.leaf7_ecx = ecx;
    }
    // XGETBV is an invalid instruction unless the operating system has
    // turned it on, which OSXSAVE (leaf 1, ECX bit 27) says.
    if (has_bit(words.leaf1_ecx, 27)) {
        unsigned int low = 0, high = 0;
        __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.xcr0 = (std::uint64_t{high} << 32) | low;
    }
    return words;
}
#endif

// AVX2 (leaf 7, EBX bit 5) with AVX (leaf 1, ECX bit 28), and an operating
// system that saves the XMM and YMM registers (XCR0 bits 1 and 2) at each
// switch between threads.
bool has_avx2(const CpuidFeatureWords& words) {
    return has_bit(words.leaf7_ebx, 5) && has_bit(words.leaf1_ecx, 28) && has_bit(words.xcr0, 1) &&
           has_bit(words.xcr0, 2);
}

} // namespace

bool cpuid_words_have(ProcessorFeature feature, const CpuidFeatureWords& words) {
    switch (feature) {
    case ProcessorFeature::ssse3:
        return has_bit(words.leaf1_ecx, 9);
    case ProcessorFeature::avx2:
        return has_avx2(words);
    case ProcessorFeature::avx512:
        // AVX2's checks; AVX-512 F, BW and VL (leaf 7, EBX bits 16, 30 and
        // 31), VBMI and VBMI2 (ECX bits 1 and 6); and an operating system
        // that also saves the mask registers, the upper halves of ZMM0 to 15
        // and ZMM16 to 31 (XCR0 bits 5, 6 and 7).
        return has_avx2(words) && has_bit(words.leaf7_ebx, 16) && has_bit(words.leaf7_ebx, 30) &&
               has_bit(words.leaf7_ebx, 31) && has_bit(words.leaf7_ecx, 1) &&
               has_bit(words.leaf7_ecx, 6) && has_bit(words.xcr0, 5) && has_bit(words.xcr0, 6) &&
               has_bit(words.xcr0, 7);
    case ProcessorFeature::neon:
        return false;
    }
    return false;
}

bool processor_has(ProcessorFeature feature) {
#if defined(__x86_64__) || defined(__i386__)
    return cpuid_words_have(feature, cpuid_feature_words());
#elif defined(__aarch64__)
    return feature == ProcessorFeature::neon; // part of the base instruction set
#elif defined(__arm__) && defined(__linux__)
    // NEON is optional on 32-bit ARM (Debian's armhf and armel baselines do
    // not promise it), and the processor's feature registers are closed to
    // programs: Linux hands each program the features of its processor.
    return feature == ProcessorFeature::neon && (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
    (void)feature;
    return false;
#endif
}

ProcessorModel model_from_cpuid(std::string_view vendor_name, std::uint32_t signature) {
    ProcessorVendor vendor = ProcessorVendor::unknown;
    if (vendor_name == "GenuineIntel") {
        vendor = ProcessorVendor::intel;
    } else if (vendor_name == "AuthenticAMD") {
        vendor = ProcessorVendor::amd;
    } else if (vendor_name == "HygonGenuine") {
        vendor = ProcessorVendor::hygon;
    }
    unsigned base_family = (signature >> 8) & 0xFu;
    unsigned base_model = (signature >> 4) & 0xFu;
    unsigned extended_family = (signature >> 20) & 0xFFu;
    unsigned extended_model = (signature >> 16) & 0xFu;
    // The extended family counts on from 0Fh, and the extended model is the
    // model's high digit in families 6 and 0Fh, the families that outgrew
    // four bits.
    unsigned family = base_family == 0xFu ? base_family + extended_family : base_family;
    unsigned model = base_family == 0x6u || base_family == 0xFu ? (extended_model << 4) | base_model
                                                                : base_model;
    return {vendor, family, model};
}

ProcessorModel processor_model() {
#if defined(__x86_64__) || defined(__i386__)
    // The vendor's name is in EBX, EDX and ECX, in that order.
    unsigned int highest_leaf = 0;
    unsigned int name_words[3] = {};
    if (__get_cpuid(0, &highest_leaf, &name_words[0], &name_words[2], &name_words[1]) == 0) {
        return {};
    }
    char vendor_name[sizeof name_words];
    std::memcpy(vendor_name, name_words, sizeof name_words);
    unsigned int signature = 0;
    unsigned int unused[3] = {};
    if (__get_cpuid(1, &signature, &unused[0], &unused[1], &unused[2]) == 0) {
        signature = 0;
    }
    return model_from_cpuid(std::string_view(vendor_name, sizeof vendor_name), signature);
#else
    return {};
#endif
}
