#include "listing/kernels/kernels.h"

#include "listing/kernels/kernel_scalar.h"

// The build compiles the kernels of its target processor and names them.
#if defined(BYTESIGHT_KERNELS_X86)
#include "listing/kernels/x86_kernels.h"
#elif defined(BYTESIGHT_KERNELS_AARCH64)
#include "listing/kernels/arm_kernels.h"
#elif defined(BYTESIGHT_KERNELS_ARM)
#include "listing/kernels/arm_kernels.h"
#include "platform/processor_features.h"
#endif

KernelList usable_kernels() {
    KernelList list{};
    list.entries[list.count++] = {"scalar", format_lines_scalar};
#if defined(BYTESIGHT_KERNELS_X86)
    // The CPU's own word, asked once: the extensions and, for AVX2, whether
    // the operating system saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        list.entries[list.count++] = {"ssse3", format_lines_ssse3};
    }
    if (__builtin_cpu_supports("avx2")) {
        list.entries[list.count++] = {"avx2", format_lines_avx2};
    }
#elif defined(BYTESIGHT_KERNELS_AARCH64)
    list.entries[list.count++] = {"neon", format_lines_neon};
#elif defined(BYTESIGHT_KERNELS_ARM)
    // Debian's armhf baseline (ARMv7 with VFPv3-D16) and armel's do not
    // promise NEON.
    if (processor_has_neon()) {
        list.entries[list.count++] = {"neon", format_lines_neon_armv7};
    }
#endif
    return list;
}

LinesKernel select_lines_kernel() {
    KernelList list = usable_kernels();
    return list.entries[list.count - 1].kernel;
}
