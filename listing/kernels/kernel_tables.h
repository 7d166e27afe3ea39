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
// the group's place takes the group's text from a source vector holding
// that half line's eight characters in bytes 0 to 7 and ESCAPE_LETTERS in
// bytes 8 to 15 (see generic/html_column.h, which draws one line): the
// first or the second group of a half line, or the last group of a line,
// whose entry writes the line end after its text.
constexpr size_t ESCAPE_GROUP_KEYS = 4 * 4 * 4 * 4;
enum GroupPlace : size_t { FIRST_OF_HALF = 0, SECOND_OF_HALF = 1, LAST_OF_LINE = 2 };
constexpr size_t ESCAPE_GROUP_PLACES = LAST_OF_LINE + 1;

// Where the line end travels. Its bytes are line_end_text's (two always
// stored, a 0 after LF that the next line overwrites, and its length
// counted); where a vector store ends the line they go in it, never in a
// store of their own:
//   - no character column: the fixed text of the hexadecimal column's last
//     store, right after the cells (generic/cell_stores.h, by CellsTail);
//   - a column without entities: right after its 16 characters, in their
//     store (the kernels' chars_line_end and store_chars_column);
//   - HTML: byte SOURCE_LINE_END_BYTE of each half line's source vector,
//     the first byte in the first half's and the second in the second's
//     (shared_letters); the last group's entry takes them from
//     LAST_GROUP_LINE_END_BYTES of its source, which is the second half's
//     with the first byte put in byte 0 (with_line_end), and a sparse
//     line's two entries each take byte 15 of its own (SPARSE_ESCAPES);
//   - a line at a time (generic/one_line.h): store_line_end, after the
//     column, and the SSSE3 plain column's store_chars_column likewise.
constexpr size_t SOURCE_LINE_END_BYTE = 15;
constexpr unsigned char LAST_GROUP_LINE_END_BYTES[2] = {0, SOURCE_LINE_END_BYTE};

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
// half's source vector (as ESCAPE_GROUPS has it), one from the second's. An
// entry is chosen by its half's index and by the other half's added
// characters; kernel_tables.cpp says how, where it builds them.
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
