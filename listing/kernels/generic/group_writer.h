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

// One group's text: its table entry, where it goes, and how many bytes
// its entry stores there.
struct GroupText {
    const unsigned char* entry;
    char* text;
    size_t stored;
};

// The groups of a line from their keys (see GroupKeys), one after another
// from next: places 0, 1, 0 and last_place, the last storing
// line_end_stored bytes more than its text.
struct KeyedGroups {
    uint32_t keys;
    size_t last_place;
    size_t line_end_stored;
    char* next; // where the next group's text goes
};

// Group `group`'s text, worked out as it is written so that no group waits
// for the lengths of those after it.
[[gnu::always_inline]] inline GroupText group_text(KeyedGroups& groups, size_t group) {
    unsigned key = (groups.keys >> (group * 8)) & 0xff;
    size_t length = ESCAPE_GROUPS.length[key];
    GroupText text{ESCAPE_GROUPS.shuffles[group == 3 ? groups.last_place : group % 2][key],
                   groups.next, group == 3 ? length + groups.line_end_stored : length};
    groups.next += length;
    return text;
}

// Where the groups' text ends, the line end not counted.
[[gnu::always_inline]] inline char* groups_end(const KeyedGroups& groups) {
    return groups.next;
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

} // namespace
