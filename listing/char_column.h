#pragma once

#include "listing/line_layout.h"

#include <cstddef>

// Appends the character column of one line of count bytes (0 to 16): the
// padding cells that line up a short last line, a space, and the column
// text in the given style (not none). Returns the bytes appended.
size_t append_char_column(const unsigned char* bytes, size_t count, ColumnStyle style, char* out);
