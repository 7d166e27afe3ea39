#pragma once

#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

// Formats one line of count bytes (1 to 16) at offset, line end included,
// a byte at a time; a line of fewer than 16 bytes is the last one and is
// padded to line up. A count of 0 gives the single line of an empty input.
// The engine writes the last line with it, and the tests hold every kernel
// to it.
size_t format_line(const unsigned char* bytes, size_t count, uint64_t offset,
                   const LineLayout& layout, char* out);
