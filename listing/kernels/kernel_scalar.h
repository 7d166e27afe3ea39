#pragma once

#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

// The portable kernel, built everywhere: the reference every other kernel
// must match byte for byte.
size_t format_lines_scalar(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const LineLayout& layout, char* out);

// Appends the offset column ("%06x  " for any 64-bit offset).
size_t append_offset(uint64_t offset, char* out);
