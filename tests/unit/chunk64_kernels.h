#pragma once

// Line kernels of 64-byte vectors that the tests alone run, so that the
// generic line code is held at the CHUNK an AVX-512 kernel takes: built
// from pairs of AVX2 vectors (chunk64_kernels.cpp, compiled for AVX2 on its
// own), they run wherever AVX2 does. Never in the kernel registry, so the
// program cannot pick one; call them only where the processor has AVX2.

#include "listing/line_layout.h"

// Lines built whole, HTML planned a block at a time four lines a vector.
LinesKernelFunction format_lines_chunk64_planned;
// Lines built whole, HTML a line at a time.
LinesKernelFunction format_lines_chunk64_per_line;
// Every layout through the line loop a line at a time.
LinesKernelFunction format_lines_chunk64_one_line;
