#pragma once

// The searched HTML column: a line's characters copied run by run between
// its entities, each run in one 16-byte store from the run's start, each
// entity as one 8-byte word of ENTITY_TABLE; each store's bytes past its
// text are scratch that the next one overwrites. A line costs two stores an
// entity and one more, with a branch a line on whether it has any and a
// loop over them, and no group tables.
//
//   characters  a " b & c . . . . . . . . . . .     (16, from the line)
//   marks       0 1 0 1 0 0 0 0 0 0 0 0 0 0 0 0     (search_marks)
//   stores      [a . . . 16 bytes . . . . . .]
//                 [&quot;_]                          (8 bytes, length in byte 7)
//                       [b & c . . . . . . . . .]   (from character 2 on)
//                         [&amp;__]
//                             [c . . . . . . . . .][line end]
//
// Written once over a 16-byte instruction set's primitives (see
// SearchPrimitives); the kernels call it for a line whose entity bits are
// not all zero.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/kernel_tables.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The primitives the searched column needs besides VectorPrimitives': the
// marks of a vector's nonzero bytes, bit n for byte n.
template <typename P>
concept SearchPrimitives = VectorPrimitives<P> && P::CHUNK == 16 &&
                           requires(typename P::Vector vector) {
    { P::nonzero_bits(vector) } -> std::same_as<uint32_t>;
};

// Loaded at a run's start, the shuffle that brings the characters from
// there on to bytes 0 on; past the line, zeros.
struct RunShuffles {
    alignas(16) unsigned char bytes[32];
};
constexpr RunShuffles make_run_shuffles() {
    RunShuffles shuffles{};
    for (size_t index = 0; index < 32; ++index) {
        shuffles.bytes[index] =
            index < BYTES_PER_LINE ? static_cast<unsigned char>(index) : ZEROING;
    }
    return shuffles;
}
constexpr RunShuffles RUN_SHUFFLES = make_run_shuffles();

// The byte of an ENTITY_TABLE cell that holds its length, read from the
// cell as one little-endian word.
constexpr unsigned CELL_LENGTH_SHIFT = 8 * offsetof(EntityCell, length);
static_assert(sizeof(EntityCell) == sizeof(uint64_t) && offsetof(EntityCell, length) == 7);

typedef uint64_t unaligned_cell __attribute__((aligned(1), may_alias));

// The entity marks of a line: bit n where its character n has an entity.
template <SearchPrimitives P>
[[gnu::always_inline]] inline uint32_t search_marks(typename P::Vector line) {
    return P::nonzero_bits(entity_bits<P>(line));
}

// A searched block goes the planned groups' way next when more than one
// line in SEARCHED_GIVE_UP_SHARE of it is crowded (see SearchedHtml): text
// with entities in most lines, as HTML is, goes faster planned.
constexpr size_t SEARCHED_GIVE_UP_SHARE = 2;

// Whether marks holds at most `most` marks: clearing its lowest that many
// times leaves none. No popcount: the SSSE3 kernel's processors may lack it.
[[gnu::always_inline]] inline bool has_at_most(uint32_t marks, int most) {
    for (int mark = 0; mark < most; ++mark) {
        marks &= marks - 1;
    }
    return marks == 0;
}

// Writes the characters of a line with marks (not 0) and the line end's two
// bytes from out, the column's start; chars are its display characters,
// bytes its bytes (the characters with entities are themselves). Returns
// the line's end, its line end included.
template <SearchPrimitives P>
[[gnu::always_inline]] inline char* store_searched_column(const unsigned char* bytes,
                                                          typename P::Vector chars, uint32_t marks,
                                                          const LineEndText& end, char* out) {
    size_t start = 0; // of the run not yet written
    do {
        auto at = static_cast<size_t>(__builtin_ctz(marks));
        P::store_vector(out, P::look_up(chars, P::load_line(RUN_SHUFFLES.bytes + start)));
        out += at - start;
        uint64_t cell;
        std::memcpy(&cell, &ENTITY_TABLE.cells[bytes[at]], sizeof(cell));
        *reinterpret_cast<volatile unaligned_cell*>(out) = cell;
        out += cell >> CELL_LENGTH_SHIFT;
        start = at + 1;
        marks &= marks - 1;
    } while (marks != 0);
    P::store_vector(out, P::look_up(chars, P::load_line(RUN_SHUFFLES.bytes + start)));
    out += BYTES_PER_LINE - start;
    std::memcpy(out, end.bytes, 2);
    return out + end.length;
}

} // namespace
