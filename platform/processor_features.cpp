#include "platform/processor_features.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <cstring>
#elif defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

// The CPU's own word on one of the compiler runtime's feature names, which
// for the wide registers also says whether the operating system saves
// them. The name must be a literal; a feature that needs several CPUID bits
// joins its names with &&.
#if defined(__x86_64__) || defined(__i386__)
#define X86_SUPPORTS(name) (__builtin_cpu_init(), __builtin_cpu_supports(name) != 0)
#else
#define X86_SUPPORTS(name) false
#endif

bool processor_has(ProcessorFeature feature) {
    switch (feature) {
    case ProcessorFeature::ssse3:
        return X86_SUPPORTS("ssse3");
    case ProcessorFeature::avx2:
        return X86_SUPPORTS("avx2");
    case ProcessorFeature::neon:
#if defined(__aarch64__)
        return true; // part of the base instruction set
#elif defined(__arm__) && defined(__linux__)
        // Optional on 32-bit ARM (Debian's armhf and armel baselines do not
        // promise it), and the processor's feature registers are closed to
        // programs: Linux hands each program the features of its processor.
        return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
        return false;
#endif
    }
    return false;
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
    // __get_cpuid also finds out whether a 32-bit processor has CPUID at
    // all, and whether it has the leaf asked for. The vendor's name is in
    // EBX, EDX and ECX, in that order.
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
