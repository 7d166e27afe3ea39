#pragma once

// What the vector kernels share whatever their instruction set: the byte
// tables their shuffles look up, the offset column's width, and the line
// loop. Everything sits in an unnamed namespace, so each kernel file that
// includes it gets its own copy compiled for its own instruction set, and
// none can reach the baseline code through the linker.

#include "listing/kernels/kernel_tables.h"
#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Bytes16 {
    alignas(16) unsigned char bytes[16];
};

// A shuffle index that yields 0: the high bit for x86, out of range for
// ARM's table lookups.
constexpr unsigned char ZEROING = 0x80;

// Puts the last digit_count of an offset's 16 digits first, most
// significant first. Digit pairs come least significant byte first, high
// nibble first within each pair.
constexpr Bytes16 offset_order(size_t digit_count) {
    Bytes16 order{};
    for (size_t index = 0; index < 16; ++index) {
        order.bytes[index] = ZEROING;
        if (index < digit_count) {
            size_t nibble = digit_count - 1 - index; // 0 is the least significant
            order.bytes[index] = static_cast<unsigned char>((nibble / 2) * 2 + (nibble % 2 == 0));
        }
    }
    return order;
}

struct OffsetOrders {
    Bytes16 by_digit_count[17];
};

constexpr OffsetOrders make_offset_orders() {
    OffsetOrders orders{};
    for (size_t digits = 0; digits <= 16; ++digits) {
        orders.by_digit_count[digits] = offset_order(digits);
    }
    return orders;
}

constexpr Bytes16 HEX_DIGITS_16 = {
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};
constexpr OffsetOrders OFFSET_ORDERS = make_offset_orders();

// A table from each entity bit (1, 2, 4 or 8, see ENTITY_CHARACTERS) to
// value(its character).
template <typename Value> constexpr Bytes16 by_entity_bit(Value value) {
    Bytes16 table{};
    for (int bit = 0; bit < 4; ++bit) {
        table.bytes[1 << bit] = value(ENTITY_CHARACTERS[bit]);
    }
    return table;
}

// Each character's bit, by its high and by its low nibble: the two agree on
// a bit only for the character that has both nibbles.
constexpr Bytes16 entity_bits_by_nibble(bool high) {
    Bytes16 bits{};
    for (int bit = 0; bit < 4; ++bit) {
        auto character = static_cast<unsigned char>(ENTITY_CHARACTERS[bit]);
        bits.bytes[high ? character >> 4 : character & 15] |= static_cast<unsigned char>(1 << bit);
    }
    return bits;
}

constexpr Bytes16 ENTITY_BITS_BY_HIGH_NIBBLE = entity_bits_by_nibble(true);
constexpr Bytes16 ENTITY_BITS_BY_LOW_NIBBLE = entity_bits_by_nibble(false);

// By entity bit: the class (see ESCAPE_GROUPS); what turns the character
// into the second letter of its entity; and the characters its entity adds.
constexpr Bytes16 CLASS_OF_BIT = by_entity_bit(escape_class_of);
constexpr Bytes16 OWN_LETTER_OF_BIT = by_entity_bit([](char character) {
    return static_cast<unsigned char>(character ^ html_entity_for(character)[1]);
});
constexpr Bytes16 EXTRA_OF_BIT = by_entity_bit([](char character) {
    return static_cast<unsigned char>(std::char_traits<char>::length(html_entity_for(character)) -
                                      1);
});

// Writes the line end; its two bytes are always stored.
[[gnu::always_inline]] inline size_t store_line_end(const LineEndText& end, char* out) {
    std::memcpy(out, end.bytes, 2);
    return end.length;
}

// The offset column's width for the lines from offset on, and the offset at
// which it next grows.
struct OffsetWidth {
    size_t digit_count;
    uint64_t wider_from; // 0 when no offset is wider
};

inline OffsetWidth offset_width(uint64_t offset) {
    size_t digits = offset_digit_count(offset);
    return {digits, digits < 16 ? uint64_t{1} << (digits * 4) : 0};
}

// The line code below runs on any 128-bit instruction set through OPS, a
// struct of static functions that each kernel file defines for its own:
//   Vector                           a vector of 16 bytes
//   load_line(bytes)                 16 bytes from anywhere
//   load_table(bytes)                16 bytes from a 16-byte boundary
//   store_vector(out, vector)        16 bytes to anywhere
//   look_up(table, indices)          table[index] for each byte, 0 for ZEROING
//   store_offset(offset, digit_count, out)   the offset column; its length
//   store_cells(line, out)           the 48 characters of the cells
//   display_chars(line, raw)         the display character of each byte
//   entity_bits(chars)               each character's entity bit, or 0
//   has_entities(bits)               whether any bit is set
//   group_keys(bits)                 the four group keys, one per byte
//   with_own_letters(chars, bits)    second letters of entities in place
//   half_line_source(letters, half)  the source vector of half a line

// Writes " ", the 16 characters and the line end.
template <typename OPS>
[[gnu::always_inline]] inline size_t store_plain_column(typename OPS::Vector chars,
                                                        const LineEndText& end, char* out) {
    out[0] = ' ';
    OPS::store_vector(out + 1, chars);
    return 17 + store_line_end(end, out + 17);
}

// Writes the text of a group of length bytes from its table entry; 16 or 32
// bytes are stored, the bytes past length being scratch. Most groups hold
// at most two entities and fit in one store.
template <typename OPS>
[[gnu::always_inline]] inline void store_group_text(typename OPS::Vector source,
                                                    const unsigned char* order, size_t length,
                                                    char* out) {
    OPS::store_vector(out, OPS::look_up(source, OPS::load_table(order)));
    if (length > 16) {
        OPS::store_vector(out + 16, OPS::look_up(source, OPS::load_table(order + 16)));
    }
}

// Writes the escaped text of group GROUP of a line.
template <typename OPS, int GROUP>
[[gnu::always_inline]] inline char* store_escaped_group(typename OPS::Vector source, uint32_t keys,
                                                        char* out) {
    unsigned key = (keys >> (GROUP * 8)) & 0xff;
    size_t length = ESCAPE_GROUPS.length[key];
    store_group_text<OPS>(source, ESCAPE_GROUPS.order[GROUP % 2][key], length, out);
    return out + length;
}

// Writes " ", the characters with their entities, and the line end, four
// characters at a time through the group table: no branch depends on
// where the entities fall.
template <typename OPS>
inline size_t store_escaped_column(typename OPS::Vector chars, typename OPS::Vector bits,
                                   const LineEndText& end, char* out) {
    uint32_t keys = OPS::group_keys(bits);
    typename OPS::Vector letters = OPS::with_own_letters(chars, bits);
    typename OPS::Vector first_half = OPS::half_line_source(letters, 0);
    typename OPS::Vector second_half = OPS::half_line_source(letters, 1);
    char* next = out;
    *next++ = ' ';
    next = store_escaped_group<OPS, 0>(first_half, keys, next);
    next = store_escaped_group<OPS, 1>(first_half, keys, next);
    next = store_escaped_group<OPS, 2>(second_half, keys, next);
    next = store_escaped_group<OPS, 3>(second_half, keys, next);
    next += store_line_end(end, next);
    return static_cast<size_t>(next - out);
}

template <typename OPS, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_column(typename OPS::Vector bytes,
                                                  const LineEndText& end, char* out) {
    if constexpr (STYLE == ColumnStyle::none) {
        return store_line_end(end, out);
    } else {
        typename OPS::Vector chars = OPS::display_chars(bytes, is_raw(STYLE));
        if constexpr (is_html(STYLE)) {
            if (typename OPS::Vector bits = OPS::entity_bits(chars); OPS::has_entities(bits)) {
                return store_escaped_column<OPS>(chars, bits, end, out);
            }
        }
        return store_plain_column<OPS>(chars, end, out);
    }
}

// One full line at offset, its offset column digit_count digits wide.
template <typename OPS, bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_line_of_width(const unsigned char* bytes,
                                                         uint64_t offset, size_t digit_count,
                                                         const LineEndText& end, char* out) {
    char* next = out;
    if constexpr (WITH_OFFSET) {
        next += OPS::store_offset(offset, digit_count, next);
    }
    typename OPS::Vector line = OPS::load_line(bytes);
    OPS::store_cells(line, next);
    next += 48;
    next += store_column<OPS, STYLE>(line, end, next);
    return static_cast<size_t>(next - out);
}

// How many of line_count lines from offset on start below width.wider_from,
// so that their offsets share width: one at least.
inline size_t lines_of_width(const OffsetWidth& width, uint64_t offset, size_t line_count) {
    if (width.wider_from == 0) {
        return line_count;
    }
    uint64_t same_width = (width.wider_from - offset + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    return same_width < line_count ? static_cast<size_t>(same_width) : line_count;
}

// Full lines one at a time from offset on; returns the bytes written. The
// lines go in runs that share one offset width, so the line loop itself
// neither checks the width nor calls out, and keeps its constants in
// registers.
template <typename OPS, bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_lines(const unsigned char* bytes, size_t line_count,
                                                 uint64_t offset, const LineEndText& end,
                                                 char* out) {
    char* next = out;
    while (line_count > 0) {
        OffsetWidth width = offset_width(offset);
        size_t run = WITH_OFFSET ? lines_of_width(width, offset, line_count) : line_count;
        for (size_t line = 0; line < run; ++line) {
            next += store_line_of_width<OPS, WITH_OFFSET, STYLE>(bytes, offset, width.digit_count,
                                                                 end, next);
            bytes += BYTES_PER_LINE;
            offset += BYTES_PER_LINE;
        }
        line_count -= run;
    }
    return static_cast<size_t>(next - out);
}

// Calls LINES<WITH_OFFSET, STYLE>::run for the layout, so no choice of
// layout is made inside the line loop.
template <template <bool, ColumnStyle> class LINES>
size_t dispatch_lines(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                      const LineLayout& layout, char* out) {
    const LineEndText end = line_end_text(layout.line_end);
    auto run = [&]<bool WITH_OFFSET>() {
        switch (layout.column) {
        case ColumnStyle::none:
            return LINES<WITH_OFFSET, ColumnStyle::none>::run(bytes, line_count, first_offset, end,
                                                              out);
        case ColumnStyle::plain:
            return LINES<WITH_OFFSET, ColumnStyle::plain>::run(bytes, line_count, first_offset, end,
                                                               out);
        case ColumnStyle::raw:
            return LINES<WITH_OFFSET, ColumnStyle::raw>::run(bytes, line_count, first_offset, end,
                                                             out);
        case ColumnStyle::html:
            return LINES<WITH_OFFSET, ColumnStyle::html>::run(bytes, line_count, first_offset, end,
                                                              out);
        case ColumnStyle::html_raw:
            return LINES<WITH_OFFSET, ColumnStyle::html_raw>::run(bytes, line_count, first_offset,
                                                                  end, out);
        }
        return size_t{0};
    };
    return layout.with_offset ? run.template operator()<true>() : run.template operator()<false>();
}

// Lines one at a time through OPS, for dispatch_lines.
template <typename OPS> struct OneLineAtATime {
    template <bool WITH_OFFSET, ColumnStyle STYLE> struct Lines {
        static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                          const LineEndText& end, char* out) {
            return store_lines<OPS, WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
        }
    };
};

} // namespace
