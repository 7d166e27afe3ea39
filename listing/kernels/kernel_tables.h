#pragma once

#include "listing/line_chars.h"

#include <cstddef>
#include <cstdint>

// Tables shared by the line kernels. Plain data, so every kernel file can
// use them whatever instructions it was compiled for.

// "xx " for every byte value, so a cell is one copy, not a conversion. The
// spare fourth byte lets a kernel copy each cell as one 4-byte word; the
// next cell overwrites it.
struct HexCells {
    char cells[256][4];
};
extern const HexCells HEX_CELLS;

// The display character of every byte, with high bytes as "." or as
// themselves.
struct DisplayChars {
    char chars[256];
};
extern const DisplayChars PLAIN_CHARS;
extern const DisplayChars RAW_CHARS;

// The column text of one display character: itself, or its HTML entity.
// Eight bytes so a kernel copies a whole cell at once and then advances by
// length; the bytes past length are scratch that the next cell overwrites.
struct EntityCell {
    char text[7];
    unsigned char length;
};
struct EntityTable {
    EntityCell cells[256];
};
extern const EntityTable ENTITY_TABLE;

// The digits an offset column needs: MIN_OFFSET_DIGITS at least, more as
// the offset grows.
constexpr size_t MIN_OFFSET_DIGITS = 6;
size_t offset_digit_count(uint64_t offset);

// HTML escaping of four display characters at once with one byte shuffle.
// The kernels first put the second letter of each entity in the place of
// its character ("q" for ", "a" for &, "l" for <, "g" for >), so that what
// is left of an entity depends only on its class: 0 for a character that
// stays, 1 for ", 2 for &, 3 for < and >. A group's key is the sum of
// class * 4^position over its four characters. The entry for a key and for
// the group's place in its half line takes the group's text from a source
// vector holding that half line's eight characters in bytes 0 to 7 and
// ESCAPE_LETTERS in bytes 8 to 15. A third place is the last group of a
// line followed by the line end, for kernels whose source has the line
// end's first byte in byte 0 and its second in byte 15.
constexpr size_t ESCAPE_GROUP_KEYS = 4 * 4 * 4 * 4;
constexpr size_t ESCAPE_GROUP_PLACES = 3;
constexpr unsigned char LINE_END_SOURCE_BYTES[2] = {0, 15};

// The character of each class.
constexpr char ESCAPE_CLASS_CHARACTERS[4] = {'\0', '"', '&', '<'};

constexpr bool same_but_second(const char* first, const char* second) {
    for (size_t index = 0; first[index] != '\0' || second[index] != '\0'; ++index) {
        if (index != 1 && first[index] != second[index]) {
            return false;
        }
    }
    return true;
}

// The class of a character with an entity: that of the class character whose
// entity differs from its own at most in the second letter; 0 when none does.
constexpr unsigned char escape_class_of(char character) {
    for (unsigned char escape_class = 1; escape_class < 4; ++escape_class) {
        if (same_but_second(html_entity_for(ESCAPE_CLASS_CHARACTERS[escape_class]),
                            html_entity_for(character))) {
            return escape_class;
        }
    }
    return 0;
}

// The characters that have entities, in the order of the bits that mark them
// in the kernels (bit 0 for ", bit 3 for >).
constexpr char ENTITY_CHARACTERS[4] = {'"', '&', '<', '>'};
static_assert(
    [] {
        for (char character : ENTITY_CHARACTERS) {
            if (escape_class_of(character) == 0) {
                return false;
            }
        }
        return true;
    }(),
    "every character with an entity has a class");

// The bytes of one group's or sparse half's entry, each on a boundary of
// its size: a kernel loads one whole in a vector of up to this many bytes
// (the longest, four "&quot;" and a line end, takes 26).
constexpr size_t ESCAPE_ENTRY_BYTES = 32;

struct EscapeGroups {
    // 0x80: a byte not wanted.
    alignas(ESCAPE_ENTRY_BYTES) unsigned char shuffles[ESCAPE_GROUP_PLACES][ESCAPE_GROUP_KEYS]
                                                      [ESCAPE_ENTRY_BYTES];
    unsigned char length[ESCAPE_GROUP_KEYS]; // 4 to 24, the line end not counted
};
extern const EscapeGroups ESCAPE_GROUPS;

// HTML escaping of a line each of whose halves holds at most one character
// with an entity, in two shuffles whose results are ORed: one from the first
// half's source vector (as ESCAPE_GROUPS has it), one from the second's. A
// half's index is 0 for no entity, else 3 * position + class (1 to 24). The
// first half's entry writes its text and then, past both halves' texts,
// byte 15 of its source; the second half's writes its text after the first
// half's and then byte 15 of its source: a kernel puts the line end there.
// Each entry is chosen by the other half's added characters as well: first
// by the second half's, second by the first half's. A row of added
// characters is 32 indexes long, 1024 bytes, so an entry's offset tells
// them: a half with more than one entity adds 6 or more.
constexpr size_t SPARSE_HALF_INDEXES = 25;
constexpr size_t SPARSE_ROW_INDEXES = 32;
constexpr size_t MAX_SPARSE_EXTRA = 5; // the added characters of "&quot;"

struct SparseEscapes {
    alignas(ESCAPE_ENTRY_BYTES) unsigned char first[MAX_SPARSE_EXTRA + 1][SPARSE_ROW_INDEXES]
                                                   [ESCAPE_ENTRY_BYTES];
    alignas(ESCAPE_ENTRY_BYTES) unsigned char second[MAX_SPARSE_EXTRA + 1][SPARSE_ROW_INDEXES]
                                                    [ESCAPE_ENTRY_BYTES];
};
extern const SparseEscapes SPARSE_ESCAPES;

// The letters the entities share, in both halves; byte 7 of each half is
// free for a kernel's own use.
struct EscapeLetters {
    alignas(16) unsigned char bytes[16];
};
extern const EscapeLetters ESCAPE_LETTERS;
