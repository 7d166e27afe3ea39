/*
 * Builds one line from left to right, each step advancing next by what it wrote, so the return
 * value is the distance from out.
 */
#include "listing/line_format.h"

#include "listing/char_column.h"
#include "listing/kernels/kernel_scalar.h"
#include "listing/kernels/kernel_tables.h"

#include <cstring>

size_t format_line(const unsigned char* bytes, size_t count, uint64_t offset,
                   const LineLayout& layout, char* out) {
    char* next = out;
    // The line of an empty input gets no offset.
    if (count > 0 && layout.with_offset) {
        next += append_offset(offset, next);
    }
    for (size_t position = 0; position < count; ++position) {
        // Leaves out the cell's spare fourth byte, so nothing is stored past the cell.
        std::memcpy(next, HEX_CELLS.cells[bytes[position]], 3);
        next += 3;
    }
    if (layout.column != ColumnStyle::none) {
        next += append_char_column(bytes, count, layout.column, next);
    }
    const LineEndText end = line_end_text(layout.line_end);
    std::memcpy(next, end.bytes, end.length);
    next += end.length;
    return static_cast<size_t>(next - out);
}
