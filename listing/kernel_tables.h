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
