#include "listing/kernels/kernels.h"

#include "listing/kernels/kernel_scalar.h"
#include "platform/processor_features.h"

#include <cstring>

// The build hands over its kernel registry (cmake/kernels.cmake) for the
// target processor as KERNEL_ROW(name, entry point, feature) rows, the
// fastest last; each entry point is defined in its kernel's own file.
#define KERNEL_ROW(name, entry_point, feature) LinesKernelFunction entry_point;
BYTESIGHT_KERNEL_ROWS
#undef KERNEL_ROW

KernelList usable_kernels() {
    KernelList list{};
    list.entries[list.count++] = {"scalar", format_lines_scalar};
#define KERNEL_ROW(name, entry_point, feature)                                                     \
    if (processor_has(ProcessorFeature::feature) && list.count < MAX_KERNELS) {                    \
        list.entries[list.count++] = {#name, entry_point};                                         \
    }
    BYTESIGHT_KERNEL_ROWS
#undef KERNEL_ROW
    return list;
}

namespace {

// Zen and Zen+ split every 256-bit operation in two, and there the SSSE3
// kernel beats the AVX2 one in every layout but -H of HTML text.
// kernels_bench on one core of an AMD EPYC 7001 (family 17h, model 01h),
// two runs, GiB/s:
//   layout                  SSSE3        AVX2
//   -C, random bytes        2.81 - 2.95  2.30 - 2.50
//   default, random bytes   3.75 - 4.18  3.65 - 3.87
//   -H, random bytes        1.80 - 1.90  1.24 - 1.32
//   -H, HTML text           0.94 - 1.05  1.09 - 1.12
// AVX2 wins only that last layout, by 4 to 19 %, so SSSE3 runs every layout
// there. That bench listed one block again and again, and SSSE3 then wrote
// -H with a branch on whether a line has entities, which the processor
// learnt there and cannot on fresh input; its -H figures above are likely
// too high, and the choice of -H there wants measuring again. These cores are AMD's family 17h
// below model 30h (Zen 2 starts at 31h and runs 256 bits at full width) and Hygon's family 18h.
bool splits_256_bit_operations(ProcessorModel processor) {
    switch (processor.vendor) {
    case ProcessorVendor::amd:
        return processor.family == 0x17 && processor.model < 0x30;
    case ProcessorVendor::hygon:
        return processor.family == 0x18;
    case ProcessorVendor::intel:
    case ProcessorVendor::unknown:
        return false;
    }
    return false;
}

// The place of the kernel of that registry name in list, or list.count.
size_t place_of(const KernelList& list, const char* name) {
    for (size_t index = 0; index < list.count; ++index) {
        if (std::strcmp(list.entries[index].name, name) == 0) {
            return index;
        }
    }
    return list.count;
}

} // namespace

size_t fastest_kernel_for(const KernelList& usable, ProcessorModel processor) {
    size_t fastest = usable.count - 1;
    // The AVX-512 kernel loses to the AVX2 one where it was measured, on
    // Zen 5 (AMD EPYC, family 1Ah model 02h): kernels_bench on one core,
    // best of nine interleaved rounds, GiB/s, LF, random bytes:
    //   layout      AVX2    AVX-512
    //   default     18.29   16.64
    //   -C          14.35   12.14
    //   -O -C       16.26   12.07
    //   -H           5.59    4.74
    // and on HTML-dense and Latin-1 text -H within 2 % of each other (AVX2
    // has since written its HTML groups in 32-byte stores, 4 to 5 % faster
    // there; the AVX-512 kernel's are 16 bytes). Not measured further; a
    // likely cause is that its 64-byte stores start anywhere in a cache
    // line, so nearly every one writes two. Zen 4,
    // which splits 512-bit operations in two, and Intel's AVX-512 cores are
    // not measured. So AVX2 runs wherever both do, and the AVX-512 kernel
    // is there for a processor where it measures faster.
    if (std::strcmp(usable.entries[fastest].name, "avx512") == 0) {
        size_t avx2 = place_of(usable, "avx2");
        if (avx2 < usable.count) {
            fastest = avx2;
        }
    }
    if (splits_256_bit_operations(processor) &&
        std::strcmp(usable.entries[fastest].name, "avx2") == 0) {
        size_t ssse3 = place_of(usable, "ssse3");
        if (ssse3 < usable.count) {
            fastest = ssse3;
        }
    }
    return fastest;
}

LinesKernel select_lines_kernel() {
    KernelList list = usable_kernels();
    return list.entries[fastest_kernel_for(list, processor_model())].kernel;
}
