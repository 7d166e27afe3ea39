/*
 * Builds listing lines by table lookup: optional offset, hexadecimal cells, optional character
 * column, line end. One write pointer runs through all the lines, and its distance from out is the
 * result. Fixed-size copies can run past that pointer, so out needs room beyond the returned
 * length.
 */
#include "listing/kernels/kernel_scalar.h"

#include "listing/kernels/kernel_tables.h"

#include <cstring>

size_t append_offset(uint64_t offset, char* out) {
    size_t digits = offset_digit_count(offset);
    for (size_t index = 0; index < digits; ++index) {
        // Fills from the right: for 0x1a2b3c, index 0 puts c in place 5.
        out[digits - 1 - index] = HEX_CELLS.cells[(offset >> (index * 4)) & 15][1];
    }
    out[digits] = ' ';
    out[digits + 1] = ' ';
    return digits + 2;
}

size_t format_lines_scalar(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const LineLayout& layout, char* out) {
    const char* display = is_raw(layout.column) ? RAW_CHARS.chars : PLAIN_CHARS.chars;
    const LineEndText end = line_end_text(layout.line_end);
    char* next = out;
    for (size_t line = 0; line < line_count; ++line) {
        const unsigned char* line_bytes = bytes + line * BYTES_PER_LINE;
        if (layout.with_offset) {
            // The width can change between lines: 0xfffff0 takes six digits, the following
            // 0x1000000 seven.
            next += append_offset(first_offset + line * BYTES_PER_LINE, next);
        }
        for (size_t position = 0; position < BYTES_PER_LINE; ++position) {
            // Cells are three bytes apart, so the next write covers the fourth.
            std::memcpy(next + position * 3, HEX_CELLS.cells[line_bytes[position]], 4);
        }
        next += BYTES_PER_LINE * 3;
        if (layout.column != ColumnStyle::none) {
            *next++ = ' ';
            if (is_html(layout.column)) {
                for (size_t position = 0; position < BYTES_PER_LINE; ++position) {
                    // Unsigned, because a raw high byte in a signed char would give a negative
                    // index.
                    unsigned char shown = static_cast<unsigned char>(display[line_bytes[position]]);
                    const EntityCell& cell = ENTITY_TABLE.cells[shown];
                    // Copies eight bytes whatever the length; the next store overwrites the
                    // surplus.
                    std::memcpy(next, &cell, 8);
                    next += cell.length;
                }
            } else {
                for (size_t position = 0; position < BYTES_PER_LINE; ++position) {
                    next[position] = display[line_bytes[position]];
                }
                next += BYTES_PER_LINE;
            }
        }
        std::memcpy(next, end.bytes, 2);
        next += end.length;
    }
    return static_cast<size_t>(next - out);
}
