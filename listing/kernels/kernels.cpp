#include "listing/kernels/kernels.h"

#include "listing/kernels/kernel_scalar.h"

#ifdef BYTESIGHT_X86_KERNELS
#include "listing/kernels/x86_kernels.h"
#endif

KernelList usable_kernels() {
    KernelList list{};
    list.entries[list.count++] = {"scalar", format_lines_scalar};
#ifdef BYTESIGHT_X86_KERNELS
    // The CPU's own word, asked once: the extensions and, for AVX2, whether
    // the operating system saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) {
        list.entries[list.count++] = {"ssse3", format_lines_ssse3};
    }
    if (__builtin_cpu_supports("avx2")) {
        list.entries[list.count++] = {"avx2", format_lines_avx2};
    }
#endif
    return list;
}

LinesKernel select_lines_kernel() {
    KernelList list = usable_kernels();
    return list.entries[list.count - 1].kernel;
}
