#pragma once

#include "listing/line_layout.h"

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

// The fastest usable kernel; asked once per run.
LinesKernel select_lines_kernel();
