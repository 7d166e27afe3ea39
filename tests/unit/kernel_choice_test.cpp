/*
 * Checks how the program goes from raw CPUID values to a listing kernel, with tables of made-up
 * processors so that the results don't depend on the machine running the tests. A vendor string
 * and signature become a ProcessorModel, feature words become yes or no per feature, and the model
 * then picks an index into a list of kernels. The stages are tested apart, each fed by hand rather
 * than by the result of the one before. Only the last test asks the real processor, and it can
 * therefore check no more than loose bounds.
 */
#include "listing/kernels/kernels.h"
#include "platform/processor_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct SignatureCase {
    const char* processor;
    const char* vendor_name;
    // The raw signature, holding base family and model in four bits each, with the extended fields
    // above them.
    std::uint32_t signature;
    ProcessorVendor vendor;
    // The values expected after the extended fields are merged in, not the raw four-bit ones.
    unsigned family, model;
};

TEST(ProcessorModel, FromCpuid) {
    // Worked through for 0x00870F10: base family 0Fh plus extended family 08h gives 17h, and
    // extended model 7 placed above base model 1 gives 71h. In 0x000306C3 the family stays 6,
    // while extended model 3 above Ch gives 3Ch. An unrecognised vendor string still has its
    // family and model decoded, as the Nano row shows.
    const SignatureCase cases[] = {
        {"Pentium II", "GenuineIntel", 0x00000633, ProcessorVendor::intel, 0x6, 0x03},
        {"Pentium 4", "GenuineIntel", 0x00000F29, ProcessorVendor::intel, 0xF, 0x02},
        {"Haswell", "GenuineIntel", 0x000306C3, ProcessorVendor::intel, 0x6, 0x3C},
        {"Skylake server", "GenuineIntel", 0x00050654, ProcessorVendor::intel, 0x6, 0x55},
        {"EPYC 7001 (Zen)", "AuthenticAMD", 0x00800F12, ProcessorVendor::amd, 0x17, 0x01},
        {"Ryzen 2000 (Zen+)", "AuthenticAMD", 0x00800F82, ProcessorVendor::amd, 0x17, 0x08},
        {"Raven Ridge (Zen)", "AuthenticAMD", 0x00810F10, ProcessorVendor::amd, 0x17, 0x11},
        {"Picasso (Zen+)", "AuthenticAMD", 0x00810F81, ProcessorVendor::amd, 0x17, 0x18},
        {"EPYC 7002 (Zen 2)", "AuthenticAMD", 0x00830F10, ProcessorVendor::amd, 0x17, 0x31},
        {"Ryzen 3000 (Zen 2)", "AuthenticAMD", 0x00870F10, ProcessorVendor::amd, 0x17, 0x71},
        {"EPYC 7003 (Zen 3)", "AuthenticAMD", 0x00A00F11, ProcessorVendor::amd, 0x19, 0x01},
        {"Dhyana", "HygonGenuine", 0x00900F01, ProcessorVendor::hygon, 0x18, 0x00},
        {"Nano", "CentaurHauls", 0x000006F2, ProcessorVendor::unknown, 0x6, 0x0F},
        // The extended fields count only in the families that outgrew
        // four bits: the model's in 6 and 0Fh, the family's in 0Fh.
        {"extended fields in family 5", "GenuineIntel", 0x0FF00543, ProcessorVendor::intel, 0x5,
         0x04},
        {"extended family in family 6", "GenuineIntel", 0x00100633, ProcessorVendor::intel, 0x6,
         0x03},
    };
    for (const SignatureCase& entry : cases) {
        ProcessorModel model = model_from_cpuid(entry.vendor_name, entry.signature);
        EXPECT_EQ(model.vendor, entry.vendor) << entry.processor;
        EXPECT_EQ(model.family, entry.family) << entry.processor;
        EXPECT_EQ(model.model, entry.model) << entry.processor;
    }
}

struct FeatureWordsCase {
    const char* words;
    // In order: leaf 1's ECX, leaf 7's EBX, leaf 7's ECX, and XCR0, the register state the
    // operating system has enabled.
    CpuidFeatureWords given;
    bool ssse3, avx2, avx512;
};

// Each feature from its CPUID bits, and the wide registers only where the
// operating system saves them.
TEST(ProcessorFeatures, FromCpuidWords) {
    // The first three are bits of leaf 1's ECX; avx2 is a bit of leaf 7's EBX, so it belongs in
    // the second word and never in leaf1.
    const std::uint32_t ssse3 = 1u << 9, osxsave = 1u << 27, avx = 1u << 28, avx2 = 1u << 5;
    // Bits 0 to 2 of XCR0: x87, XMM and YMM state. The rows with 0x3 and 0x5 each clear one of the
    // upper two, and either loss rules out AVX2.
    const std::uint64_t sse_and_avx_state = 0x7;
    const std::uint32_t leaf1 = ssse3 | osxsave | avx;
    // AVX-512 F, BW and VL in leaf 7's EBX, VBMI and VBMI2 in its ECX.
    const std::uint32_t f = 1u << 16, bw = 1u << 30, vl = 1u << 31, vbmi = 1u << 1, vbmi2 = 1u << 6;
    const std::uint32_t avx512_ebx = avx2 | f | bw | vl, avx512_ecx = vbmi | vbmi2;
    // The opmask registers (bit 5), the upper halves of ZMM0 to 15 (bit 6)
    // and ZMM16 to 31 (bit 7) with the SSE and AVX state.
    const std::uint64_t avx512_state = 0xe7;
    // Most rows take a full set of words and remove one thing, so a failure points at the
    // condition that was not tested. SSSE3 stays true even where XMM state is missing from XCR0,
    // since it depends on its own CPUID bit alone. Losing the YMM state or the AVX2 bit takes
    // AVX-512 down too, whereas losing an AVX-512 bit or its state leaves AVX2 usable. The masks
    // such as ~0x20u are 32 bits wide, which is enough because the state fits in the low byte.
    const FeatureWordsCase cases[] = {
        {"none", {0, 0, 0, 0}, false, false, false},
        {"SSSE3", {ssse3, 0, 0, 0}, true, false, false},
        {"AVX2 with its state saved", {leaf1, avx2, 0, sse_and_avx_state}, true, true, false},
        // Windows XP: no OSXSAVE, so XCR0 is never read.
        {"AVX2 without OSXSAVE", {ssse3 | avx, avx2, 0, 0}, true, false, false},
        {"AVX2, the YMM state not saved", {leaf1, avx2, 0, 0x3}, true, false, false},
        {"AVX2, the XMM state not saved", {leaf1, avx2, 0, 0x5}, true, false, false},
        {"AVX2 without AVX", {ssse3 | osxsave, avx2, 0, sse_and_avx_state}, true, false, false},
        {"AVX without AVX2", {leaf1, 0, 0, sse_and_avx_state}, true, false, false},
        {"AVX-512 with its state saved",
         {leaf1, avx512_ebx, avx512_ecx, avx512_state},
         true,
         true,
         true},
        {"AVX-512, only the AVX state saved",
         {leaf1, avx512_ebx, avx512_ecx, sse_and_avx_state},
         true,
         true,
         false},
        {"AVX-512, the opmask state not saved",
         {leaf1, avx512_ebx, avx512_ecx, avx512_state & ~0x20u},
         true,
         true,
         false},
        {"AVX-512, the upper halves of ZMM0 to 15 not saved",
         {leaf1, avx512_ebx, avx512_ecx, avx512_state & ~0x40u},
         true,
         true,
         false},
        {"AVX-512, ZMM16 to 31 not saved",
         {leaf1, avx512_ebx, avx512_ecx, avx512_state & ~0x80u},
         true,
         true,
         false},
        {"AVX-512, the YMM state not saved",
         {leaf1, avx512_ebx, avx512_ecx, avx512_state & ~0x4u},
         true,
         false,
         false},
        {"AVX-512 without OSXSAVE", {ssse3 | avx, avx512_ebx, avx512_ecx, 0}, true, false, false},
        {"AVX-512 without AVX2",
         {leaf1, avx512_ebx & ~avx2, avx512_ecx, avx512_state},
         true,
         false,
         false},
        {"AVX-512 without F",
         {leaf1, avx512_ebx & ~f, avx512_ecx, avx512_state},
         true,
         true,
         false},
        {"AVX-512 without BW",
         {leaf1, avx512_ebx & ~bw, avx512_ecx, avx512_state},
         true,
         true,
         false},
        {"AVX-512 without VL",
         {leaf1, avx512_ebx & ~vl, avx512_ecx, avx512_state},
         true,
         true,
         false},
        {"AVX-512 without VBMI", {leaf1, avx512_ebx, vbmi2, avx512_state}, true, true, false},
        {"AVX-512 without VBMI2", {leaf1, avx512_ebx, vbmi, avx512_state}, true, true, false},
    };
    for (const FeatureWordsCase& entry : cases) {
        EXPECT_EQ(cpuid_words_have(ProcessorFeature::ssse3, entry.given), entry.ssse3)
            << entry.words;
        EXPECT_EQ(cpuid_words_have(ProcessorFeature::avx2, entry.given), entry.avx2) << entry.words;
        EXPECT_EQ(cpuid_words_have(ProcessorFeature::avx512, entry.given), entry.avx512)
            << entry.words;
        // NEON is an Arm feature, so no combination of x86 words may report it.
        EXPECT_FALSE(cpuid_words_have(ProcessorFeature::neon, entry.given)) << entry.words;
    }
}

// Builds a list in the order given, which matters because the choice falls back on the last entry.
// The kernel pointers are null: the entries may be compared by name but not called. Pass no more
// than MAX_KERNELS names.
KernelList kernels_named(const std::vector<const char*>& names) {
    KernelList list{};
    for (const char* name : names) {
        list.entries[list.count++] = {name, nullptr};
    }
    return list;
}

struct ChoiceCase {
    const char* processor;
    ProcessorModel model;
    const char* fastest;
};

// SSSE3 where 256-bit operations are split in two, AVX2 everywhere else.
TEST(KernelChoice, FastestForProcessor) {
    const ProcessorVendor intel = ProcessorVendor::intel, amd = ProcessorVendor::amd;
    // The rows sit on both sides of each boundary: in AMD's family 17h, model 2Fh still gets SSSE3
    // and 31h gets AVX2. The vendor counts as well as the number, so family 18h means SSSE3 only
    // for Hygon, and 17h from an unknown vendor gets AVX2.
    const ChoiceCase cases[] = {
        {"Haswell", {intel, 0x6, 0x3C}, "avx2"},
        {"Excavator", {amd, 0x15, 0x60}, "avx2"},
        {"EPYC 7001 (Zen)", {amd, 0x17, 0x01}, "ssse3"},
        {"Ryzen 2000 (Zen+)", {amd, 0x17, 0x08}, "ssse3"},
        {"Raven Ridge (Zen)", {amd, 0x17, 0x11}, "ssse3"},
        {"Picasso (Zen+)", {amd, 0x17, 0x18}, "ssse3"},
        {"the last model below Zen 2", {amd, 0x17, 0x2F}, "ssse3"},
        {"EPYC 7002 (Zen 2)", {amd, 0x17, 0x31}, "avx2"},
        {"Ryzen 3000 (Zen 2)", {amd, 0x17, 0x71}, "avx2"},
        {"EPYC 7003 (Zen 3)", {amd, 0x19, 0x01}, "avx2"},
        {"Dhyana", {ProcessorVendor::hygon, 0x18, 0x00}, "ssse3"},
        {"family 18h from another vendor", {amd, 0x18, 0x00}, "avx2"},
        {"an unknown vendor's family 17h", {ProcessorVendor::unknown, 0x17, 0x01}, "avx2"},
    };
    KernelList x86 = kernels_named({"scalar", "ssse3", "avx2"});
    for (const ChoiceCase& entry : cases) {
        // The function returns an index, so the name is looked up in the same list that was passed
        // in. EXPECT_STREQ compares the characters, not the pointers.
        EXPECT_STREQ(x86.entries[fastest_kernel_for(x86, entry.model)].name, entry.fastest)
            << entry.processor;
    }
}

// AVX2 where the AVX-512 kernel is usable too: it measured slower on Zen 5,
// and is not measured elsewhere.
TEST(KernelChoice, Avx2BeforeAvx512) {
    const ChoiceCase cases[] = {
        {"EPYC 9005 (Zen 5)", {ProcessorVendor::amd, 0x1A, 0x02}, "avx2"},
        {"EPYC 9004 (Zen 4)", {ProcessorVendor::amd, 0x19, 0x11}, "avx2"},
        {"Ice Lake server", {ProcessorVendor::intel, 0x6, 0x6A}, "avx2"},
        {"Sapphire Rapids", {ProcessorVendor::intel, 0x6, 0x8F}, "avx2"},
    };
    // avx512 stands last here, so simply taking the last entry would fail these rows.
    KernelList x86 = kernels_named({"scalar", "ssse3", "avx2", "avx512"});
    for (const ChoiceCase& entry : cases) {
        EXPECT_STREQ(x86.entries[fastest_kernel_for(x86, entry.model)].name, entry.fastest)
            << entry.processor;
    }
}

// A processor without one of the two kernels keeps the last it has.
TEST(KernelChoice, FewerKernels) {
    // A model that gets SSSE3 when both kernels are listed, so the {"scalar", "avx2"} list shows
    // that the preference gives way when ssse3 is absent.
    const ProcessorModel zen = {ProcessorVendor::amd, 0x17, 0x01};
    const std::vector<std::vector<const char*>> lists = {{"scalar"},
                                                         {"scalar", "ssse3"},
                                                         {"scalar", "avx2"},
                                                         {"scalar", "avx512"},
                                                         {"scalar", "neon"}};
    for (const std::vector<const char*>& names : lists) {
        KernelList usable = kernels_named(names);
        EXPECT_STREQ(usable.entries[fastest_kernel_for(usable, zen)].name, names.back());
    }
}

// The model comes from CPUID on x86 and from nowhere elsewhere.
TEST(ProcessorModel, OfThisProcessor) {
    // Reads the machine's own model, so the expectations have to hold on whatever runs the tests.
    ProcessorModel model = processor_model();
#if defined(__x86_64__) || defined(__i386__)
    // Every processor the tests run on, real or emulated, is Intel's, AMD's
    // or Hygon's, and every x86 with CPUID is of family 4 or later.
    EXPECT_NE(model.vendor, ProcessorVendor::unknown);
    EXPECT_GE(model.family, 4u);
#else
    // Off x86 there is no CPUID to ask, and the model must come back as unknown with zeros, which
    // matches none of the SSSE3 cases above.
    EXPECT_EQ(model.vendor, ProcessorVendor::unknown);
    EXPECT_EQ(model.family, 0u);
    EXPECT_EQ(model.model, 0u);
#endif
}

} // namespace
