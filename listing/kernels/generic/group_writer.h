#pragma once

// The four-group writer: a line's character column with its entities, four
// characters at a time through the group tables (see ESCAPE_GROUPS), so
// that no branch depends on where the entities fall. Written once for every
// kernel; where the groups go comes from their keys (a line at a time) or
// from a line's plan (see html_plan.h).

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/kernel_tables.h"

#include <cstddef>
#include <cstdint>

namespace {

// The longest text one group's entry stores: four "&quot;" and a line end.
constexpr size_t MAX_GROUP_STORE = 32;

// Where the four groups of a line go, from the writer's out: each group's
// table entry and the start of its text, and the end of the last group's
// stored text (with the line end where its place writes one).
struct GroupTexts {
    const unsigned char* entries[4];
    size_t starts[4];
    size_t end;
};

// The groups of a line from their keys (see GroupKeys): places 0, 1, 0 and
// last_place, the last storing line_end_stored bytes more than its text.
[[gnu::always_inline]] inline GroupTexts groups_of_keys(uint32_t keys, size_t last_place,
                                                        size_t line_end_stored) {
    GroupTexts groups;
    size_t start = 0;
    for (size_t group = 0; group < 4; ++group) {
        unsigned key = (keys >> (group * 8)) & 0xff;
        groups.entries[group] = ESCAPE_GROUPS.shuffles[group == 3 ? last_place : group % 2][key];
        groups.starts[group] = start;
        start += ESCAPE_GROUPS.length[key];
    }
    groups.end = start + line_end_stored;
    return groups;
}

// Writes the four groups, each from its source vector: one store of CHUNK
// bytes, and a second where the group stores more; the bytes past a group's
// text are scratch that the next group overwrites. Returns out + end.
template <GroupStores G>
[[gnu::always_inline]] inline char* store_four_groups(const typename G::Vector (&sources)[4],
                                                      const GroupTexts& groups, char* out) {
    for (size_t group = 0; group < 4; ++group) {
        char* text = out + groups.starts[group];
        const unsigned char* entry = groups.entries[group];
        G::store_vector(text, G::look_up(sources[group], G::load_table(entry)));
        if constexpr (G::CHUNK < MAX_GROUP_STORE) {
            size_t end = group < 3 ? groups.starts[group + 1] : groups.end;
            if (end - groups.starts[group] > G::CHUNK) {
                G::store_vector(text + G::CHUNK,
                                G::look_up(sources[group], G::load_table(entry + G::CHUNK)));
            }
        }
    }
    return out + groups.end;
}

} // namespace
