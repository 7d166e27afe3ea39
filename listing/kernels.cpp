/*
 * Lists the kernels that can run and selects the last; the scalar entry keeps count at least 1.
 */
#include "listing/kernels.h"

#include "listing/line_format.h"

KernelList usable_kernels() {
    KernelList list{};
    list.entries[list.count++] = {"scalar", format_lines_scalar};
    return list;
}

LinesKernel select_lines_kernel() {
    KernelList list = usable_kernels();
    return list.entries[list.count - 1].kernel;
}
