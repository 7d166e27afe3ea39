#pragma once

#include "listing/line_layout.h"
#include "platform/processor_features.h"

#include <cstddef>

struct NamedKernel {
    const char* name;
    LinesKernel kernel;
};

constexpr size_t MAX_KERNELS = 8;

struct KernelList {
    NamedKernel entries[MAX_KERNELS];
    size_t count;
};

// Every kernel this build holds that this CPU can run, the scalar
// reference first and the fastest last.
KernelList usable_kernels();

// Which of usable (as usable_kernels() lists them) runs fastest on
// processor: the last, save on a processor where an earlier one is known to
// beat it. An index into usable.
size_t fastest_kernel_for(const KernelList& usable, ProcessorModel processor);

// The fastest usable kernel on this processor; asked once per run.
LinesKernel select_lines_kernel();
