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

// HTML escaping of four display characters at once with two byte shuffles.
// A group's key is the sum of class * 5^position over its four characters,
// with class 0 for a character that stays and 1 to 4 for ", &, < and >.
// The entry for a key takes the group's text from a source vector that holds
// the four characters in bytes 0 to 3 and ESCAPE_LETTERS in the others.
constexpr size_t ESCAPE_GROUP_KEYS = 5 * 5 * 5 * 5;

struct EscapeGroups {
    alignas(16) unsigned char order[ESCAPE_GROUP_KEYS][32]; // 0x80: a byte not wanted
    unsigned char length[ESCAPE_GROUP_KEYS];                // 4 to 24
};
extern const EscapeGroups ESCAPE_GROUPS;

struct EscapeLetters {
    alignas(16) unsigned char bytes[16];
};
extern const EscapeLetters ESCAPE_LETTERS;
