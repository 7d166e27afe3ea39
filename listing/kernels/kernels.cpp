#include "listing/kernels/kernels.h"

#include "listing/kernels/kernel_scalar.h"
#include "platform/processor_features.h"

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

LinesKernel select_lines_kernel() {
    KernelList list = usable_kernels();
    return list.entries[list.count - 1].kernel;
}
