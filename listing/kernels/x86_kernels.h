#pragma once

#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

// Line kernels for x86 instruction-set extensions. Each lives in its own
// file compiled for its extension; call one only after the CPU has been
// found to support it.
size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const LineLayout& layout, char* out);
size_t format_lines_avx2(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out);
