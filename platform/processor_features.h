#pragma once

#include <cstdint>
#include <string_view>

// The instruction-set extensions a line kernel may need beyond its
// processor's baseline.
// avx512 stands for AVX2 with AVX-512 F, BW, VL, VBMI and VBMI2.
enum class ProcessorFeature : unsigned char { ssse3, avx2, avx512, neon };

// Whether the processor the program runs on has feature, asked of the
// processor or of the operating system; false where neither can tell, and
// for another processor's feature.
bool processor_has(ProcessorFeature feature);

// What an x86 processor and its operating system say of its features: the
// words of CPUID leaf 1 (ECX) and leaf 7 (EBX and ECX), and XCR0, the register
// state the operating system saves, which is 0 where the processor does not
// let it be read (no OSXSAVE, as on Windows XP).
struct CpuidFeatureWords {
    std::uint32_t leaf1_ecx;
    std::uint32_t leaf7_ebx;
    std::uint32_t leaf7_ecx;
    std::uint64_t xcr0;
};

// Whether those words give feature; false for another processor's feature.
bool cpuid_words_have(ProcessorFeature feature, const CpuidFeatureWords& words);

// Who made an x86 processor, by the name CPUID gives it.
enum class ProcessorVendor : unsigned char { unknown, intel, amd, hygon };

// An x86 processor's vendor with its family and model as they are
// displayed: the base fields with CPUID's extended ones added.
struct ProcessorModel {
    ProcessorVendor vendor;
    unsigned family;
    unsigned model;
};

// The model that CPUID's vendor name (leaf 0: EBX, EDX and ECX, 12
// characters) and signature (leaf 1: EAX) give.
ProcessorModel model_from_cpuid(std::string_view vendor_name, std::uint32_t signature);

// The model of the processor the program runs on; an unknown vendor and
// family and model 0 where it has no CPUID (every processor but x86).
ProcessorModel processor_model();
