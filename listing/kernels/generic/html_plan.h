#pragma once

// HTML lines planned a block at a time before any of them is written: where
// each group of four characters goes and which table entry writes it come
// from plain loads, not from lookups of the groups before it. The plan's
// layout is written here once; the vector planners fill it with whole-vector
// stores, and the offsetof checks beside their shuffle constants hold them
// to it.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/group_writer.h"
#include "listing/kernels/kernel_tables.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

namespace {

// The lines of one plan block.
constexpr size_t PLAN_LINES = 64;
static_assert(PLAN_LINES % (MAX_CHUNK / BYTES_PER_LINE) == 0,
              "the widest vector plans whole lanes");

// The plan of one line the groups' way.
struct HtmlLinePlan {
    uint16_t entry_offsets[4]; // of each group's entry, in bytes from ESCAPE_GROUPS.shuffles
    unsigned char starts[4];   // where each group's text starts in the line
    unsigned char unused[3];
    unsigned char length; // the whole line's, line end included
};
static_assert(sizeof(HtmlLinePlan) == 16);

// The bytes of one group's entry in the group tables.
constexpr size_t GROUP_ENTRY_BYTES = sizeof(ESCAPE_GROUPS.shuffles[0][0]);

// The group tables: place 0 and 1 as ESCAPE_GROUPS has them, and the last
// group of a line, which also writes the line end from bytes 15 and 0 of
// its source (see with_line_end).
constexpr size_t LAST_GROUP_PLACE = 2;

// The place of each group of a line in the group tables.
constexpr size_t GROUP_PLACES[4] = {0, 1, 0, LAST_GROUP_PLACE};

// The plan of a line each of whose halves holds at most one character with
// an entity (see SPARSE_ESCAPES).
struct SparseLinePlan {
    uint16_t first_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t length;      // the whole line's, line end included
    // The halves' index sums ORed: SPARSE_CROWDED or more where a half holds
    // more than one character with an entity, and the line takes the
    // groups' way.
    uint16_t ored_index_sums;
    uint16_t unused;
    uint16_t second_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t unused_too[3];
};
static_assert(sizeof(SparseLinePlan) == 16);

// A planner stores whole vectors into each array, a lane a line: each
// starts on a MAX_CHUNK boundary.
struct HtmlPlans {
    alignas(MAX_CHUNK) HtmlLinePlan lines[PLAN_LINES];
    alignas(MAX_CHUNK) SparseLinePlan sparse[PLAN_LINES];
    // By half line, then line: the source vectors (see ESCAPE_GROUPS). Byte
    // 15 holds the line end's first byte in the first half's, its second
    // byte in the second half's.
    alignas(MAX_CHUNK) Bytes16 sources[2][PLAN_LINES];
};

// The shared letters with the line end's bytes in their free bytes, so that
// the source vectors of a line's halves carry them in byte 15.
constexpr Bytes16 shared_letters(const LineEndText& end) {
    Bytes16 shared{};
    for (size_t index = 0; index < 16; ++index) {
        shared.bytes[index] = ESCAPE_LETTERS.bytes[index];
    }
    shared.bytes[7] = static_cast<unsigned char>(end.bytes[0]);
    shared.bytes[15] = static_cast<unsigned char>(end.bytes[1]);
    return shared;
}

// What every planned line of a run shares: the group starts of a line
// without entities, its length, and the shared letters.
struct HtmlPlanConstants {
    uint32_t starts;        // of the groups, by byte
    uint32_t length;        // in byte 3
    uint16_t sparse_length; // of a sparse line (see SparseLinePlan)
    Bytes16 shared;         // see shared_letters
};

// By byte, the start of each group of a line without entities: the
// column's start plus four characters a group before it.
constexpr uint32_t IN_EVERY_BYTE = 0x01010101;
constexpr uint32_t GROUP_OFFSETS = 0x0c080400;

inline HtmlPlanConstants html_plan_constants(size_t offset_column_width, const LineEndText& end) {
    auto column = static_cast<uint32_t>(offset_column_width + CELL_BYTES + 1);
    auto length = static_cast<uint32_t>(column + BYTES_PER_LINE + end.length);
    return {column * IN_EVERY_BYTE + GROUP_OFFSETS, length << 24, static_cast<uint16_t>(length),
            shared_letters(end)};
}

// The entry offsets each group adds to its key times GROUP_ENTRY_BYTES, in
// 16-bit halves: groups 0 and 1, then 2 and 3.
constexpr uint32_t group_entry_bases(size_t first_group) {
    auto base = [](size_t group) {
        return static_cast<uint32_t>(GROUP_PLACES[group] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES);
    };
    return base(first_group) | base(first_group + 1) << 16;
}
constexpr uint32_t GROUP_ENTRY_BASES[2] = {group_entry_bases(0), group_entry_bases(2)};

// The groups of a planned line, where line is the line's start.
struct PlannedGroups {
    const HtmlLinePlan& plan;
    char* line;
};

[[gnu::always_inline]] inline GroupText group_text(const PlannedGroups& groups, size_t group) {
    const HtmlLinePlan& plan = groups.plan;
    size_t end = group < 3 ? plan.starts[group + 1] : plan.length;
    return {&ESCAPE_GROUPS.shuffles[0][0][0] + plan.entry_offsets[group],
            groups.line + plan.starts[group], end - plan.starts[group]};
}

// The line's end, its line end included.
[[gnu::always_inline]] inline char* groups_end(const PlannedGroups& groups) {
    return groups.line + groups.plan.length;
}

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

// The operations that plan a block of HTML lines (RAW or not).
template <typename W>
concept HtmlPlanners = requires(const unsigned char* bytes, size_t count,
                                const HtmlPlanConstants& constants, HtmlPlans& plans) {
    // Plans count lines (at most PLAN_LINES) the groups' way, sources too.
    W::template plan_html_lines<false>(bytes, count, constants, plans);
    // Plans one line the groups' way, sources too.
    W::template plan_html_line<false>(bytes, constants, plans, count);
};

} // namespace
