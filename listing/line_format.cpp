#include "listing/line_format.h"

#include "listing/char_column.h"
#include "listing/kernel_tables.h"
#include "listing/listing.h"

#include <array>
#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// "xx " for every byte value, so a cell is one copy, not a conversion. The
// spare fourth byte lets the kernel copy each cell as one 4-byte word; the
// next cell overwrites it.
constexpr std::array<std::array<char, 4>, 256> make_cells() {
    std::array<std::array<char, 4>, 256> cells{};
    for (size_t value = 0; value < 256; ++value) {
        cells[value] = {HEX_DIGITS[value >> 4], HEX_DIGITS[value & 15], ' ', ' '};
    }
    return cells;
}

// The display character of every byte, with high bytes as "." or as
// themselves.
constexpr std::array<char, 256> make_display_chars(bool raw) {
    DisplayOptions options;
    options.raw_chars = raw;
    std::array<char, 256> chars{};
    for (size_t value = 0; value < 256; ++value) {
        chars[value] = display_char(static_cast<unsigned char>(value), options);
    }
    return chars;
}

constexpr auto HEX_CELLS = make_cells();
constexpr auto PLAIN_CHARS = make_display_chars(false);
constexpr auto RAW_CHARS = make_display_chars(true);

} // namespace

size_t append_offset(uint64_t offset, char* out) {
    size_t digits = offset_digit_count(offset);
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
    const char* display = options.raw_chars ? RAW_CHARS.data() : PLAIN_CHARS.data();
    char* next = out;
    for (size_t line = 0; line < line_count; ++line) {
        const unsigned char* line_bytes = bytes + line * BYTES_PER_LINE;
        if (!options.omit_offset) {
            next += append_offset(first_offset + line * BYTES_PER_LINE, next);
        }
        for (size_t position = 0; position < BYTES_PER_LINE; ++position) {
            std::memcpy(next + position * 3, HEX_CELLS[line_bytes[position]].data(), 4);
        }
        next += BYTES_PER_LINE * 3;
        if (options.char_column) {
            *next++ = ' ';
            if (options.html_entities) {
                for (size_t position = 0; position < BYTES_PER_LINE; ++position) {
                    unsigned char shown = static_cast<unsigned char>(display[line_bytes[position]]);
                    const EntityCell& cell = ENTITY_TABLE.cells[shown];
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
        *next++ = '\n';
    }
    return static_cast<size_t>(next - out);
}
