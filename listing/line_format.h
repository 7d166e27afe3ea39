#pragma once

#include "cli/display_options.h"

#include <cstddef>
#include <cstdint>

// The portable line formatter: the reference every other kernel must match.

// Formats one line of count bytes (1 to 16) at offset, line feed included;
// a line of fewer than 16 bytes is the last one and is padded to line up.
// A count of 0 gives the single line of an empty input.
size_t format_line(const unsigned char* bytes, size_t count, uint64_t offset,
                   const DisplayOptions& options, char* out);

// The scalar kernel: line_count full lines, the same text as format_line
// gives line by line, through wider copies and lookup tables.
size_t format_lines_scalar(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const DisplayOptions& options, char* out);

// Appends the offset column ("%06x  " for any 64-bit offset).
size_t append_offset(uint64_t offset, char* out);
