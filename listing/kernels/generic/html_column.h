#pragma once

// The HTML column (-H) of the vector kernels, written once over any
// instruction set: the source vectors every way builds, the four-group
// writer, the plans of a block of lines, and the sparse way. Every writer
// here takes the column's start (after the cells and the space that parts
// them) and returns the line's end, its line end included.
//
// One -H line, LF, of the 16 bytes "if (a<b) return;", whose column starts
// at c:
//
//   c          c+11     c+19
//   if (a&lt;b) return;\n
//
// Every way first builds two source vectors, one a half line (plan_sources,
// or SSSE3's column a line at a time): bytes 0 to 7 the half's display
// characters, each one with an entity holding its entity's second letter
// ("l" for "<", with_own_letters); bytes 8 to 14 the letters the entities
// share (ESCAPE_LETTERS); byte 15 (SOURCE_LINE_END_BYTE) the line end's
// first byte in the first half's, its second (0 after LF) in the second
// half's (shared_letters):
//
//   source byte   0 1 2 3 4 5 6 7   8 9 10 11 12 13 14  15
//   half 0        i f   ( a l b )   & ;  u  o  t  m  p  \n
//   half 1          r e t u r n ;   & ;  u  o  t  m  p  \0
//
// The groups' way, a line at a time (SSSE3) or planned (HtmlLinePlan):
// four groups of four characters, each stored from its half's source
// through the ESCAPE_GROUPS entry of its key (its characters' classes) and
// its place. The last group's source gets the line end's first byte in
// byte 0, a byte of group 2's (with_line_end); its entry, of the place
// LAST_OF_LINE, writes the group's text and then source bytes 0 and 15:
//
//   group 0   half 0, FIRST_OF_HALF    "if ("             at c
//   group 1   half 0, SECOND_OF_HALF   "a&lt;b)"          at c + 4
//   group 2   half 1, FIRST_OF_HALF    " ret"             at c + 11
//   group 3   half 1, LAST_OF_LINE     "urn;" "\n" "\0"   at c + 15, the line end at c + 19
//
// The sparse way (SparseLinePlan), where each half holds at most one
// character with an entity: one 32-byte store, the OR of two shuffles
// through SPARSE_ESCAPES. The first half's entry (index 3 * 5 + 3 for a "<",
// class 3, at 5; row 0 for the second half's added characters) writes
// "if (a&lt;b)" at c and its source byte 15 past both halves' texts, at
// c + 19; the second half's (index 0, no entity; row 3 for the first half's
// three) writes " return;" at c + 11 and its byte 15 at c + 20.
//
// A line without entities is its characters and the line end in one store
// (the kernel's store_chars_column), as the plain column is.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/kernel_tables.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

namespace {

// ---- The source vectors

// The shared letters with the line end's bytes in the free byte of each
// half, so that the source vector of half h carries line end byte h in
// SOURCE_LINE_END_BYTE.
constexpr Bytes16 shared_letters(const LineEndText& end) {
    constexpr size_t HALF = BYTES_PER_LINE / 2;
    constexpr size_t FREE_BYTE = SOURCE_LINE_END_BYTE - HALF; // of each half of ESCAPE_LETTERS
    Bytes16 shared{};
    for (size_t index = 0; index < 16; ++index) {
        shared.bytes[index] = ESCAPE_LETTERS.bytes[index];
    }
    shared.bytes[FREE_BYTE] = static_cast<unsigned char>(end.bytes[0]);
    shared.bytes[HALF + FREE_BYTE] = static_cast<unsigned char>(end.bytes[1]);
    return shared;
}

// ---- The four-group writer: four characters at a time through the group
// tables (ESCAPE_GROUPS), so that no branch depends on where the entities
// fall. Where the groups go comes from their keys (a line at a time) or
// from a line's plan.

// The longest text one group's entry stores: four "&quot;" and a line end.
constexpr size_t MAX_GROUP_STORE = 32;

// The place (GroupPlace) of each group of a line whose last group writes
// the line end.
constexpr size_t GROUP_PLACES[4] = {FIRST_OF_HALF, SECOND_OF_HALF, FIRST_OF_HALF, LAST_OF_LINE};

// The bytes of one group's entry in the group tables.
constexpr size_t GROUP_ENTRY_BYTES = sizeof(ESCAPE_GROUPS.shuffles[0][0]);

// One group's text: its table entry, where it goes, and how many bytes
// its entry stores there.
struct GroupText {
    const unsigned char* entry;
    char* text;
    size_t stored;
};

// The groups of a line from their keys (see GroupKeys), one after another
// from next. With a line end, the last group takes the place LAST_OF_LINE
// and stores line_end_length bytes more than its text; without, the line
// end is written after the groups.
struct KeyedGroups {
    uint32_t keys;
    size_t last_place;
    size_t line_end_length;
    char* next; // where the next group's text goes

    static KeyedGroups with_line_end(uint32_t keys, size_t line_end_length, char* column) {
        return {keys, LAST_OF_LINE, line_end_length, column};
    }
    static KeyedGroups without_line_end(uint32_t keys, char* column) {
        return {keys, SECOND_OF_HALF, 0, column};
    }
};

// The bits of each group's key in GroupKeys.
constexpr unsigned GROUP_KEY_BITS = 8;
constexpr unsigned GROUP_KEY_MASK = (1u << GROUP_KEY_BITS) - 1;

// Group `group`'s text, worked out as it is written so that no group waits
// for the lengths of those after it.
[[gnu::always_inline]] inline GroupText group_text(KeyedGroups& groups, size_t group) {
    unsigned key = (groups.keys >> (group * GROUP_KEY_BITS)) & GROUP_KEY_MASK;
    size_t length = ESCAPE_GROUPS.length[key];
    bool last = group == 3;
    GroupText text{ESCAPE_GROUPS.shuffles[last ? groups.last_place : GROUP_PLACES[group]][key],
                   groups.next, last ? length + groups.line_end_length : length};
    groups.next += length;
    return text;
}

// The line's end, its line end included where the last group writes it.
[[gnu::always_inline]] inline char* groups_end(const KeyedGroups& groups) {
    return groups.next + groups.line_end_length;
}

// The plan of one line the groups' way, filled by the vector planners with
// whole-vector stores (the offsetof checks beside their shuffle constants
// hold them to it).
struct HtmlLinePlan {
    uint16_t entry_offsets[4]; // of each group's entry, in bytes from ESCAPE_GROUPS.shuffles
    unsigned char starts[4];   // where each group's text starts in the column
    unsigned char unused[3];
    unsigned char length; // the column's, line end included
};
static_assert(sizeof(HtmlLinePlan) == 16);

// The groups of a planned line, where column is the column's start.
struct PlannedGroups {
    const HtmlLinePlan& plan;
    char* column;
};

[[gnu::always_inline]] inline GroupText group_text(const PlannedGroups& groups, size_t group) {
    const HtmlLinePlan& plan = groups.plan;
    size_t end = group < 3 ? plan.starts[group + 1] : plan.length;
    return {&ESCAPE_GROUPS.shuffles[0][0][0] + plan.entry_offsets[group],
            groups.column + plan.starts[group], end - plan.starts[group]};
}

[[gnu::always_inline]] inline char* groups_end(const PlannedGroups& groups) {
    return groups.column + groups.plan.length;
}

// Writes the four groups, each from its source vector: one store of CHUNK
// bytes, and a second where the group stores more; the bytes past a group's
// text are scratch that the next group overwrites. GROUPS says where each
// goes (see group_text); returns groups_end.
template <GroupStores G, typename GROUPS>
[[gnu::always_inline]] inline char* store_four_groups(const typename G::Vector (&sources)[4],
                                                      GROUPS groups) {
    for (size_t group = 0; group < 4; ++group) {
        GroupText text = group_text(groups, group);
        G::store_vector(text.text, G::look_up(sources[group], G::load_table(text.entry)));
        if constexpr (G::CHUNK < MAX_GROUP_STORE) {
            if (text.stored > G::CHUNK) {
                G::store_vector(text.text + G::CHUNK,
                                G::look_up(sources[group], G::load_table(text.entry + G::CHUNK)));
            }
        }
    }
    return groups_end(groups);
}

// ---- The plans of a block of lines, made before any of them is written:
// where each group goes and which entry writes it come from plain loads,
// not from the lengths of the groups before it.

// The lines of one plan block.
constexpr size_t PLAN_LINES = 64;
static_assert(PLAN_LINES % (MAX_CHUNK / BYTES_PER_LINE) == 0,
              "the widest vector plans whole lanes");

// The plan of a line each of whose halves holds at most one character with
// an entity (see SPARSE_ESCAPES and store_sparse_column).
struct SparseLinePlan {
    uint16_t first_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t length;      // the column's, line end included
    // The halves' index sums ORed: SPARSE_CROWDED or more where a half holds
    // more than one character with an entity, and the line takes the
    // groups' way.
    uint16_t ored_index_sums;
    uint16_t unused;
    uint16_t second_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t unused_too[3];
};
static_assert(sizeof(SparseLinePlan) == 16);

struct HtmlPlans {
    // A planner stores whole vectors into each array, a lane a line: each
    // starts on a MAX_CHUNK boundary.
    alignas(MAX_CHUNK) HtmlLinePlan lines[PLAN_LINES];
    alignas(MAX_CHUNK) SparseLinePlan sparse[PLAN_LINES];
    // By half line, then line: the source vectors.
    alignas(MAX_CHUNK) Bytes16 sources[2][PLAN_LINES];
};

// What every planned line of a run shares: the group starts of a line
// without entities, its length, and the shared letters.
struct HtmlPlanConstants {
    uint32_t starts;        // of the groups, by byte
    uint32_t length;        // in the byte of HtmlLinePlan::length within its 32-bit word
    uint16_t sparse_length; // of a sparse line (see SparseLinePlan)
    Bytes16 shared;         // see shared_letters
};

// By byte, the start of each group of a line without entities in the
// column: four characters a group before it.
constexpr uint32_t GROUP_OFFSETS = 0x0c080400;
// HtmlLinePlan::length is the top byte of the plan's last 32-bit word.
constexpr unsigned PLAN_LENGTH_SHIFT = 8 * (offsetof(HtmlLinePlan, length) % 4);

inline HtmlPlanConstants html_plan_constants(const LineEndText& end) {
    auto length = static_cast<uint32_t>(BYTES_PER_LINE + end.length);
    return {GROUP_OFFSETS, length << PLAN_LENGTH_SHIFT, static_cast<uint16_t>(length),
            shared_letters(end)};
}

// The entry offsets each group adds to its key times GROUP_ENTRY_BYTES, in
// the 16-bit halves of a 32-bit word: groups 0 and 1, then 2 and 3.
constexpr unsigned SECOND_HALF_WORD_SHIFT = 16;
constexpr uint32_t group_entry_bases(size_t first_group) {
    auto base = [](size_t group) {
        return static_cast<uint32_t>(GROUP_PLACES[group] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES);
    };
    return base(first_group) | base(first_group + 1) << SECOND_HALF_WORD_SHIFT;
}
constexpr uint32_t GROUP_ENTRY_BASES[2] = {group_entry_bases(0), group_entry_bases(2)};

// Stores the source vectors of the lines in `lines`, one a lane from line
// on, and returns their entity bits: the start of every planner.
template <VectorPrimitives P, bool RAW>
[[gnu::always_inline]] inline typename P::Vector plan_sources(typename P::Vector lines, size_t line,
                                                              const HtmlPlanConstants& constants,
                                                              HtmlPlans& plans) {
    typename P::Vector bits = entity_bits<P>(lines);
    typename P::Vector letters = with_own_letters<P>(display_chars<P, RAW>(lines), bits);
    typename P::Vector shared = P::lanes_of(constants.shared);
    P::store_table(plans.sources[0][line].bytes, P::low_halves(letters, shared));
    P::store_table(plans.sources[1][line].bytes, P::high_halves(letters, shared));
    return bits;
}

// The operations that plan a block of HTML lines the groups' way (RAW or
// not): the planned way needs them, and the sparse way for its crowded lines.
template <typename W>
concept HtmlPlanners = requires(const unsigned char* bytes, size_t count,
                                const HtmlPlanConstants& constants, HtmlPlans& plans) {
    // Plans count lines (at most PLAN_LINES) the groups' way, sources too.
    W::template plan_html_lines<false>(bytes, count, constants, plans);
    // Plans one line the groups' way, sources too.
    W::template plan_html_line<false>(bytes, constants, plans, count);
};

// ---- The sparse way: a line each of whose halves holds at most one
// character with an entity, in one 32-byte store from two shuffles
// (SPARSE_ESCAPES, whose encoding kernel_tables.cpp explains where it builds
// it). Text where that often fails goes the groups' way instead, and is
// tried the sparse way again now and then.

// A half line's index sum weights each character with an entity by
// SPARSE_ENTITY_WEIGHT + 3 * position + class, the others by 0: the sum is
// the half's index (below SPARSE_ENTITY_WEIGHT) plus SPARSE_ENTITY_WEIGHT
// where it holds one such character, and SPARSE_CROWDED or more where it
// holds more.
constexpr unsigned SPARSE_ENTITY_WEIGHT = 64;
constexpr unsigned SPARSE_CROWDED = 2 * SPARSE_ENTITY_WEIGHT;
constexpr unsigned SPARSE_INDEX_MASK = SPARSE_ENTITY_WEIGHT - 1;
static_assert(SPARSE_HALF_INDEXES <= SPARSE_ENTITY_WEIGHT);

// The bytes of one sparse entry, and of one row of them (the entries of one
// count of the other half's added characters).
constexpr unsigned SPARSE_ENTRY_BYTES = sizeof(SPARSE_ESCAPES.first[0][0]);
constexpr unsigned SPARSE_ROW_BYTES = sizeof(SPARSE_ESCAPES.first[0]);
static_assert(SPARSE_ROW_BYTES == SPARSE_ROW_INDEXES * SPARSE_ENTRY_BYTES);

// A sparse block goes the groups' way next when more than one line in
// SPARSE_GIVE_UP_SHARE of it took the groups' way; after that, one block in
// SPARSE_RETRY_BLOCKS is tried the sparse way again.
constexpr size_t SPARSE_GIVE_UP_SHARE = 8;
constexpr size_t SPARSE_RETRY_BLOCKS = 32;

// Whether the next block goes the sparse way, from how this one went and
// how many blocks of the run went the groups' way.
struct SparseChoice {
    bool sparse;           // this block's plans are sparse
    size_t grouped_lines;  // of a sparse block, the lines that took the groups' way
    size_t grouped_blocks; // of the run, the blocks that went the groups' way
};

[[gnu::always_inline]] inline void choose_next_block_way(SparseChoice& choice, size_t block_lines) {
    choice.sparse = choice.sparse ? choice.grouped_lines <= block_lines / SPARSE_GIVE_UP_SHARE
                                  : ++choice.grouped_blocks % SPARSE_RETRY_BLOCKS == 0;
}

// Whether a sparse plan's line can be written the sparse way.
[[gnu::always_inline]] inline bool is_sparse(const SparseLinePlan& plan) {
    return plan.ored_index_sums < SPARSE_CROWDED;
}

// Writes the column of a sparse planned line in one store of 32 bytes, from
// its halves' source vectors in both lanes; returns the line's end.
template <VectorPrimitives P>
[[gnu::always_inline]] inline char*
store_sparse_column(const SparseLinePlan& plan, typename P::Vector first_half,
                    typename P::Vector second_half, char* column) {
    static_assert(P::CHUNK == ESCAPE_ENTRY_BYTES,
                  "the sparse way needs 32-byte vectors: it writes a line's column in one "
                  "store from two 32-byte SPARSE_ESCAPES entries; a kernel of other vectors "
                  "takes HtmlWay::planned or HtmlWay::per_line");
    const unsigned char* entries = &SPARSE_ESCAPES.first[0][0][0];
    typename P::Vector first = P::look_up(first_half, P::load_table(entries + plan.first_entry));
    typename P::Vector second = P::look_up(second_half, P::load_table(entries + plan.second_entry));
    P::store_vector(column, P::either(first, second));
    return column + plan.length;
}

// The operations that plan a block the sparse way.
template <typename W>
concept SparsePlanner = requires(const unsigned char* bytes, size_t count,
                                 const HtmlPlanConstants& constants, HtmlPlans& plans) {
    // Plans count lines (at most PLAN_LINES) the sparse way, sources too.
    W::template plan_sparse_lines<false>(bytes, count, constants, plans);
};

} // namespace
