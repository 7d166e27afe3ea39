#pragma once

#include <cstddef>
#include <cstdint>

// Tables shared by the line kernels. Plain data, so every kernel file can
// use them whatever instructions it was compiled for.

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

// The digits an offset column needs: six at least, more as the offset grows.
size_t offset_digit_count(uint64_t offset);

// HTML escaping of four display characters at once with one byte shuffle.
// The kernels first put the second letter of each entity in the place of
// its character ("q" for ", "a" for &, "l" for <, "g" for >), so that what
// is left of an entity depends only on its class: 0 for a character that
// stays, 1 for ", 2 for &, 3 for < and >. A group's key is the sum of
// class * 4^position over its four characters. The entry for a key and for
// the group's place in its half line takes the group's text from a source
// vector holding that half line's eight characters in bytes 0 to 7 and
// ESCAPE_LETTERS in bytes 8 to 15.
constexpr size_t ESCAPE_GROUP_KEYS = 4 * 4 * 4 * 4;

struct EscapeGroups {
    alignas(32) unsigned char order[2][ESCAPE_GROUP_KEYS][32]; // 0x80: a byte not wanted
    unsigned char length[ESCAPE_GROUP_KEYS];                   // 4 to 24
};
extern const EscapeGroups ESCAPE_GROUPS;

// The letters the entities share, in both halves.
struct EscapeLetters {
    alignas(16) unsigned char bytes[16];
};
extern const EscapeLetters ESCAPE_LETTERS;
