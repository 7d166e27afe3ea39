#include "listing/line_format.h"

#include "listing/char_column.h"
#include "listing/listing.h"

#include <array>
#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// "xx " for every byte value, so a cell is one copy, not a conversion.
constexpr std::array<std::array<char, 3>, 256> make_cells() {
    std::array<std::array<char, 3>, 256> cells{};
    for (size_t value = 0; value < 256; ++value) {
        cells[value] = {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 15], ' '};
    }
    return cells;
}

constexpr auto HEX_CELLS = make_cells();

} // namespace

size_t append_offset(uint64_t offset, char* out) {
    size_t digits = 6;
    while (digits < 16 && (offset >> (digits * 4)) != 0) {
        ++digits;
    }
    for (size_t index = 0; index < digits; ++index) {
        out[digits - 1 - index] = HEX_DIGITS[(offset >> (index * 4)) & 15];
    }
    out[digits] = ' ';
    out[digits + 1] = ' ';
    return digits + 2;
}

size_t format_line(const unsigned char* bytes, size_t count, uint64_t offset,
                   const DisplayOptions& options, char* out) {
    char* next = out;
    if (count > 0 && !options.omit_offset) {
        next += append_offset(offset, next);
    }
    for (size_t position = 0; position < count; ++position) {
        std::memcpy(next, HEX_CELLS[bytes[position]].data(), 3);
        next += 3;
    }
    if (options.char_column) {
        next += append_char_column(bytes, count, options, next);
    }
    *next++ = '\n';
    return static_cast<size_t>(next - out);
}

size_t format_lines_scalar(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const DisplayOptions& options, char* out) {
    char* next = out;
    for (size_t line = 0; line < line_count; ++line) {
        next += format_line(bytes + line * BYTES_PER_LINE, BYTES_PER_LINE,
                            first_offset + line * BYTES_PER_LINE, options, next);
    }
    return static_cast<size_t>(next - out);
}
