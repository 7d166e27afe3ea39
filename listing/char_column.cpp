/*
 * Builds the column in a stack buffer, escapes it for the HTML styles, and copies it out by
 * length, so out gets no terminator.
 */
#include "listing/char_column.h"

#include "listing/html_escape.h"
#include "listing/line_chars.h"

#include <cstring>

size_t append_char_column(const unsigned char* bytes, size_t count, ColumnStyle style, char* out) {
    char* next = out;
    // An empty input has no cells to stand in for; a short line has.
    if (count > 0 && count < BYTES_PER_LINE) {
        // Each missing byte leaves three characters: a line of 10 bytes gets (16 - 10) * 3 = 18
        // spaces.
        size_t padding = (BYTES_PER_LINE - count) * 3;
        std::memset(next, ' ', padding);
        next += padding;
    }
    *next++ = ' ';

    // The extra zero byte ends the text for escape_html_entities even when count is 16.
    char line_chars[BYTES_PER_LINE + 1] = {};
    for (size_t position = 0; position < count; ++position) {
        line_chars[position] = display_char(bytes[position], is_raw(style));
    }
    const char* column_text = line_chars;
    size_t text_length = count;
    char escaped_chars[ESCAPED_CAPACITY] = {};
    if (is_html(style)) {
        column_text = escape_html_entities(escaped_chars, line_chars);
        text_length = std::strlen(escaped_chars);
    }
    std::memcpy(next, column_text, text_length);
    next += text_length;
    return static_cast<size_t>(next - out);
}
