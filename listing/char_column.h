#pragma once

#include "cli/display_options.h"

#include <cstddef>

// The character that stands for a byte in the character column: printable
// ASCII as itself, high bytes as themselves under raw_chars, all else ".".
// The classes of the "C" locale, fixed here so no locale can change them.
constexpr char display_char(unsigned char byte, const DisplayOptions& options) {
    bool printable = byte >= 0x20 && byte <= 0x7e;
    return printable || (byte >= 0x80 && options.raw_chars) ? static_cast<char>(byte) : '.';
}

// Appends the character column of one line of count bytes (0 to 16): the
// padding cells that line up a short last line, a space, and the column
// text, escaped when html_entities is set. Returns the bytes appended.
size_t append_char_column(const unsigned char* bytes, size_t count, const DisplayOptions& options,
                          char* out);
