#pragma once

// One line of 16 bytes formatted with 128-bit SSSE3 operations, for the x86
// kernel files. Everything here sits in an unnamed namespace, so each file
// that includes it gets its own copy compiled for its own instruction set,
// and none can reach the baseline code through the linker.

#include "listing/kernels/kernel_tables.h"
#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tmmintrin.h>

namespace {

struct Bytes16 {
    alignas(16) unsigned char bytes[16];
};

constexpr unsigned char ZEROING = 0x80; // a shuffle index that yields 0

// The 48 characters of the hexadecimal column come from two vectors of
// digit pairs (DigitPairs below): low holds cells 0 to 7, high 8 to 15. Part
// 0, 1 or 2 is the column's bytes 0-15, 16-31 or 32-47; each takes its
// digits from one or both sources and gets the cell spaces added.
constexpr Bytes16 cell_gather(int part, int source) {
    Bytes16 gather{};
    for (int index = 0; index < 16; ++index) {
        int position = part * 16 + index;
        int cell = position / 3;
        int digit = position % 3;
        bool wanted = digit != 2 && cell / 8 == source;
        gather.bytes[index] = wanted ? static_cast<unsigned char>((cell % 8) * 2 + digit) : ZEROING;
    }
    return gather;
}

constexpr Bytes16 cell_spaces(int part) {
    Bytes16 spaces{};
    for (int index = 0; index < 16; ++index) {
        spaces.bytes[index] = (part * 16 + index) % 3 == 2 ? ' ' : 0;
    }
    return spaces;
}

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
constexpr Bytes16 CELL_GATHER[3][2] = {{cell_gather(0, 0), cell_gather(0, 1)},
                                       {cell_gather(1, 0), cell_gather(1, 1)},
                                       {cell_gather(2, 0), cell_gather(2, 1)}};
constexpr Bytes16 CELL_SPACES[3] = {cell_spaces(0), cell_spaces(1), cell_spaces(2)};
constexpr OffsetOrders OFFSET_ORDERS = make_offset_orders();

[[gnu::always_inline]] inline __m128i load16(const Bytes16& table) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.bytes));
}

[[gnu::always_inline]] inline void store16(char* out, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// The hexadecimal digits of every nibble, as digit pairs (high, low) in
// byte order.
struct DigitPairs {
    __m128i low;  // bytes 0 to 7
    __m128i high; // bytes 8 to 15
};

[[gnu::always_inline]] inline DigitPairs digit_pairs(__m128i bytes) {
    const __m128i nibble_mask = _mm_set1_epi8(0x0f);
    const __m128i digits = load16(HEX_DIGITS_16);
    __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble_mask);
    __m128i low_nibbles = _mm_and_si128(bytes, nibble_mask);
    __m128i high_digits = _mm_shuffle_epi8(digits, high_nibbles);
    __m128i low_digits = _mm_shuffle_epi8(digits, low_nibbles);
    return {_mm_unpacklo_epi8(high_digits, low_digits), _mm_unpackhi_epi8(high_digits, low_digits)};
}

// Writes the 48 characters of the hexadecimal column.
[[gnu::always_inline]] inline void store_cells(__m128i bytes, char* out) {
    DigitPairs pairs = digit_pairs(bytes);
    __m128i part0 = _mm_or_si128(_mm_shuffle_epi8(pairs.low, load16(CELL_GATHER[0][0])),
                                 load16(CELL_SPACES[0]));
    __m128i part1 =
        _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pairs.low, load16(CELL_GATHER[1][0])),
                                  _mm_shuffle_epi8(pairs.high, load16(CELL_GATHER[1][1]))),
                     load16(CELL_SPACES[1]));
    __m128i part2 = _mm_or_si128(_mm_shuffle_epi8(pairs.high, load16(CELL_GATHER[2][1])),
                                 load16(CELL_SPACES[2]));
    store16(out, part0);
    store16(out + 16, part1);
    store16(out + 32, part2);
}

// The offset in the low 64 bits of a vector, from its two 32-bit halves: a
// 32-bit program holds it in two registers, and a 64-bit load of their copy
// in memory would wait many cycles for both stores to land.
[[gnu::always_inline]] inline __m128i offset_vector(uint64_t offset) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(offset & 0xffffffffu)),
                              _mm_cvtsi32_si128(static_cast<int>(offset >> 32)));
}

// Writes the offset column: digit_count digits and two spaces. Stores 16
// bytes, so up to 8 bytes past the column are scratch for the next store.
[[gnu::always_inline]] inline size_t store_offset(uint64_t offset, size_t digit_count, char* out) {
    DigitPairs pairs = digit_pairs(offset_vector(offset));
    store16(out, _mm_shuffle_epi8(pairs.low, load16(OFFSET_ORDERS.by_digit_count[digit_count])));
    std::memcpy(out + digit_count, "  ", 2);
    return digit_count + 2;
}

// The display characters of a line: printable ASCII as itself, high bytes
// as themselves when raw, everything else ".".
[[gnu::always_inline]] inline __m128i display_chars(__m128i bytes, bool raw) {
    // Bytes 0x20 to 0x7e land on -128 to -34 once shifted by 0x60, so one
    // signed comparison finds them.
    __m128i printable =
        _mm_cmpgt_epi8(_mm_set1_epi8(-33), _mm_add_epi8(bytes, _mm_set1_epi8(0x60)));
    __m128i kept =
        raw ? _mm_or_si128(printable, _mm_cmplt_epi8(bytes, _mm_setzero_si128())) : printable;
    return _mm_or_si128(_mm_and_si128(kept, bytes), _mm_andnot_si128(kept, _mm_set1_epi8('.')));
}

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

// Marks each character that has an entity with its bit, the others with 0.
[[gnu::always_inline]] inline __m128i entity_bits(__m128i chars) {
    const __m128i nibble_mask = _mm_set1_epi8(0x0f);
    __m128i high_bits = _mm_shuffle_epi8(load16(ENTITY_BITS_BY_HIGH_NIBBLE),
                                         _mm_and_si128(_mm_srli_epi16(chars, 4), nibble_mask));
    __m128i low_bits =
        _mm_shuffle_epi8(load16(ENTITY_BITS_BY_LOW_NIBBLE), _mm_and_si128(chars, nibble_mask));
    return _mm_and_si128(high_bits, low_bits);
}

[[gnu::always_inline]] inline bool has_entities(__m128i bits) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xffff;
}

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

// Byte 0 of each 32-bit key, gathered into the low 32 bits.
constexpr Bytes16 KEY_BYTES = {{0, 4, 8, 12, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING}};

// The four group keys of a line, one in each byte.
[[gnu::always_inline]] inline uint32_t group_keys(__m128i bits) {
    __m128i classes = _mm_shuffle_epi8(load16(CLASS_OF_BIT), bits);
    // class0 + 4 class1 in each 16-bit pair, then + 16 times the next pair.
    __m128i pair_keys = _mm_maddubs_epi16(classes, _mm_set1_epi16(0x0401));
    __m128i keys = _mm_madd_epi16(pair_keys, _mm_set1_epi32(0x00100001));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(keys, load16(KEY_BYTES))));
}

[[gnu::always_inline]] inline __m128i with_own_letters(__m128i chars, __m128i bits) {
    return _mm_xor_si128(chars, _mm_shuffle_epi8(load16(OWN_LETTER_OF_BIT), bits));
}

// Writes the line end; its two bytes are always stored.
[[gnu::always_inline]] inline size_t store_line_end(const LineEndText& end, char* out) {
    std::memcpy(out, end.bytes, 2);
    return end.length;
}

// Writes " ", the 16 characters and the line end.
[[gnu::always_inline]] inline size_t store_plain_column(__m128i chars, const LineEndText& end,
                                                        char* out) {
    out[0] = ' ';
    store16(out + 1, chars);
    return 17 + store_line_end(end, out + 17);
}

// The source vector of half a line (see ESCAPE_GROUPS).
template <int HALF> [[gnu::always_inline]] inline __m128i half_line_source(__m128i letters) {
    __m128i shared = _mm_load_si128(reinterpret_cast<const __m128i*>(ESCAPE_LETTERS.bytes));
    return HALF == 0 ? _mm_unpacklo_epi64(letters, shared) : _mm_unpackhi_epi64(letters, shared);
}

// Writes the text of a group of length bytes from its table entry; 16 or 32
// bytes are stored, the bytes past length being scratch. Most groups hold
// at most two entities and fit in one store.
[[gnu::always_inline]] inline void store_group_text(__m128i source, const unsigned char* order,
                                                    size_t length, char* out) {
    store16(out, _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(order))));
    if (length > 16) {
        store16(
            out + 16,
            _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(order + 16))));
    }
}

// Writes the escaped text of group GROUP of a line.
template <int GROUP>
[[gnu::always_inline]] inline char* store_escaped_group(__m128i source, uint32_t keys, char* out) {
    unsigned key = (keys >> (GROUP * 8)) & 0xff;
    size_t length = ESCAPE_GROUPS.length[key];
    store_group_text(source, ESCAPE_GROUPS.order[GROUP % 2][key], length, out);
    return out + length;
}

// Writes " ", the characters with their entities, and the line end, four
// characters at a time through the group table: no branch depends on
// where the entities fall.
inline size_t store_escaped_column(__m128i chars, __m128i bits, const LineEndText& end, char* out) {
    uint32_t keys = group_keys(bits);
    __m128i letters = with_own_letters(chars, bits);
    __m128i first_half = half_line_source<0>(letters);
    __m128i second_half = half_line_source<1>(letters);
    char* next = out;
    *next++ = ' ';
    next = store_escaped_group<0>(first_half, keys, next);
    next = store_escaped_group<1>(first_half, keys, next);
    next = store_escaped_group<2>(second_half, keys, next);
    next = store_escaped_group<3>(second_half, keys, next);
    next += store_line_end(end, next);
    return static_cast<size_t>(next - out);
}

template <ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_column(__m128i bytes, const LineEndText& end,
                                                  char* out) {
    if constexpr (STYLE == ColumnStyle::none) {
        return store_line_end(end, out);
    } else {
        __m128i chars = display_chars(bytes, is_raw(STYLE));
        if constexpr (is_html(STYLE)) {
            if (__m128i bits = entity_bits(chars); has_entities(bits)) {
                return store_escaped_column(chars, bits, end, out);
            }
        }
        return store_plain_column(chars, end, out);
    }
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

[[gnu::always_inline]] inline bool needs_wider(const OffsetWidth& width, uint64_t offset) {
    return width.wider_from != 0 && offset >= width.wider_from;
}

// One full line at offset; width is brought up to date first.
template <bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_line(const unsigned char* bytes, uint64_t offset,
                                                OffsetWidth& width, const LineEndText& end,
                                                char* out) {
    char* next = out;
    if constexpr (WITH_OFFSET) {
        if (needs_wider(width, offset)) {
            width = offset_width(offset);
        }
        next += store_offset(offset, width.digit_count, next);
    }
    __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    store_cells(line, next);
    next += 48;
    next += store_column<STYLE>(line, end, next);
    return static_cast<size_t>(next - out);
}

// Full lines one at a time from offset on; returns the bytes written.
template <bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_lines(const unsigned char* bytes, size_t line_count,
                                                 uint64_t offset, const LineEndText& end,
                                                 char* out) {
    OffsetWidth width = offset_width(offset);
    char* next = out;
    for (size_t line = 0; line < line_count; ++line) {
        next += store_line<WITH_OFFSET, STYLE>(bytes, offset, width, end, next);
        bytes += BYTES_PER_LINE;
        offset += BYTES_PER_LINE;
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

} // namespace
