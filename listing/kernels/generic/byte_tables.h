#pragma once

// The 16-byte tables the vector kernels' shuffles look up, built at compile
// time. Everything in listing/kernels/generic/ and the primitives files sits
// in an unnamed namespace, so each kernel file that includes them gets its
// own copy compiled for its own instruction set, and none can reach the
// baseline code through the linker.

#include "listing/kernels/kernel_tables.h"
#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <string>

namespace {

// A 16-byte table. Every load of one is aligned: x86 loads it with an
// aligned load, NEON from its address.
struct Bytes16 {
    alignas(16) unsigned char bytes[16];
};

// A shuffle entry that yields 0: the high bit for x86, out of range for
// ARM's table lookups.
constexpr unsigned char ZEROING = 0x80;

// The offset column: at least MIN_OFFSET_DIGITS digits, then two spaces.
constexpr size_t OFFSET_SPACES = 2;
constexpr size_t MIN_OFFSET_COLUMN_WIDTH = MIN_OFFSET_DIGITS + OFFSET_SPACES;

// The hexadecimal column: two digits and a space a byte; then, before a
// character column, one space more.
constexpr size_t CELL_BYTES = BYTES_PER_LINE * 3;
constexpr size_t COLUMN_SPACES = 1;

// Puts the last digit_count of an offset's 16 digits first, most
// significant first. Digit pairs come least significant byte first, high
// nibble first within each pair.
constexpr Bytes16 offset_shuffle(size_t digit_count) {
    Bytes16 shuffle{};
    for (size_t index = 0; index < 16; ++index) {
        shuffle.bytes[index] = ZEROING;
        if (index < digit_count) {
            size_t nibble = digit_count - 1 - index; // 0 is the least significant
            shuffle.bytes[index] = static_cast<unsigned char>((nibble / 2) * 2 + (nibble % 2 == 0));
        }
    }
    return shuffle;
}

struct OffsetShuffles {
    Bytes16 by_digit_count[17];
};

constexpr OffsetShuffles make_offset_shuffles() {
    OffsetShuffles shuffles{};
    for (size_t digits = 0; digits <= 16; ++digits) {
        shuffles.by_digit_count[digits] = offset_shuffle(digits);
    }
    return shuffles;
}

constexpr Bytes16 HEX_DIGITS_16 = {
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};
constexpr OffsetShuffles OFFSET_SHUFFLES = make_offset_shuffles();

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

constexpr unsigned char own_letter_flip(char character) {
    return static_cast<unsigned char>(character ^ html_entity_for(character)[1]);
}

constexpr unsigned char added_characters(char character) {
    return static_cast<unsigned char>(std::char_traits<char>::length(html_entity_for(character)) -
                                      1);
}

// By entity bit: the class (see ESCAPE_GROUPS); what turns the character
// into the second letter of its entity; and the characters its entity adds.
constexpr Bytes16 CLASS_OF_BIT = by_entity_bit(escape_class_of);
constexpr Bytes16 OWN_LETTER_OF_BIT = by_entity_bit(own_letter_flip);
constexpr Bytes16 EXTRA_OF_BIT = by_entity_bit(added_characters);

} // namespace
