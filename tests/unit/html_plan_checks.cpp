// The vector HTML planners held field by field to a scalar reference that
// reads the plan's meaning from the characters alone. Built for AVX2 (this
// file alone), called by html_plan_test.cpp only where the processor has it.

#include "html_plan_checks.h"

#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/x86/avx2_planners.h"
#include "listing/kernels/x86/sse_planner.h"
#include "listing/line_chars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Works out in scalar code what a line's HTML plan should hold and compares the vector planners'
// results with it through GoogleTest. check_grouped_planners and check_sparse_planner go through
// check_each_planned_line, which plans a whole block for each case and then hands over one line at
// a time with its reference. plan_by_hand builds that reference in this struct: both kinds of plan
// and the two sources are filled from the same 16 display characters, so one reference serves
// either check. The cases share no state, since samples and plans are made within the calls.
struct ReferencePlan {
    HtmlLinePlan grouped;
    SparseLinePlan sparse;
    bool sparse_fits; // each half holds at most one character with an entity
    unsigned char sources[2][16];
};

// The class of a display character (see ESCAPE_GROUPS), from its entity.
unsigned char class_of(char character) {
    // Class 0 is kept for characters without an entity, so escape_class_of is asked only about
    // those that have one.
    const char* entity = html_entity_for(character);
    return entity == nullptr ? 0 : escape_class_of(character);
}

// The bytes a character takes up in the HTML column: one for itself, or the whole entity in its
// place.
size_t text_length(char character) {
    const char* entity = html_entity_for(character);
    return entity == nullptr ? 1 : std::strlen(entity);
}

// Each half's source is its eight letters followed by eight of the shared bytes, the first eight
// for half 0 and the last eight for half 1. A character with an entity is replaced by the entity's
// second character, so one spelt &lt; leaves an l in its place.
void plan_sources_by_hand(const char* chars, const LineEndText& end, ReferencePlan& plan) {
    Bytes16 shared = shared_letters(end);
    for (size_t half = 0; half < 2; ++half) {
        for (size_t position = 0; position < 8; ++position) {
            char character = chars[half * 8 + position];
            const char* entity = html_entity_for(character);
            plan.sources[half][position] =
                static_cast<unsigned char>(entity == nullptr ? character : entity[1]);
            plan.sources[half][8 + position] = shared.bytes[half * 8 + position];
        }
    }
}

// Starts and lengths count from the column's start.
void plan_groups_by_hand(const char* chars, const LineEndText& end, ReferencePlan& plan) {
    size_t start = 0;
    for (size_t group = 0; group < 4; ++group) {
        // The key reads the four classes as digits in base 4, the first character's the lowest:
        // classes 0, 2, 0, 1 give 2 * 4 + 1 * 64 = 72. Classes must stay within 0 to 3 for
        // different groups to keep different keys.
        size_t key = 0;
        size_t weight = 1;
        // Stored before this group's lengths are added, so group 0 starts at 0 and each later one
        // where the group before it ends.
        plan.grouped.starts[group] = static_cast<unsigned char>(start);
        for (size_t index = 0; index < 4; ++index, weight *= 4) {
            key += class_of(chars[group * 4 + index]) * weight;
            start += text_length(chars[group * 4 + index]);
        }
        // A byte offset into the shuffles, not an entry number, hence the product with the size of
        // an entry.
        plan.grouped.entry_offsets[group] = static_cast<uint16_t>(
            (GROUP_PLACES[group] * ESCAPE_GROUP_KEYS + key) * sizeof(ESCAPE_GROUPS.shuffles[0][0]));
    }
    plan.grouped.length = static_cast<unsigned char>(start + end.length);
}

void plan_sparse_by_hand(const char* chars, const LineEndText& end, ReferencePlan& plan) {
    size_t index[2] = {};
    size_t sum[2] = {};
    size_t extra[2] = {};
    size_t entities[2] = {};
    for (size_t half = 0; half < 2; ++half) {
        for (size_t position = 0; position < 8; ++position) {
            char character = chars[half * 8 + position];
            if (html_entity_for(character) != nullptr) {
                // Assigned, not added, so with several entities in a half the last one wins, while
                // sum gathers them all. Entities of class 1 at positions 1 and 4 have the indexes
                // 4 and 13: index ends at 13 and sum at two weights plus 17.
                index[half] = 3 * position + class_of(character);
                sum[half] += SPARSE_ENTITY_WEIGHT + index[half];
                extra[half] += text_length(character) - 1;
                ++entities[half];
            }
        }
    }
    plan.sparse_fits = entities[0] <= 1 && entities[1] <= 1;
    plan.sparse.ored_index_sums = static_cast<uint16_t>(sum[0] | sum[1]);
    // The halves cross here: each entry is chosen by its own half's index, but its row by the
    // bytes the other half's entity adds. With a single entity in the line, at position 2 of the
    // first half, class 1 and four bytes long, first_entry is 7 entries and no rows, and
    // second_entry is 3 rows past the start of second.
    plan.sparse.first_entry =
        static_cast<uint16_t>(index[0] * SPARSE_ENTRY_BYTES + extra[1] * SPARSE_ROW_BYTES);
    plan.sparse.second_entry =
        static_cast<uint16_t>(offsetof(SparseEscapes, second) + index[1] * SPARSE_ENTRY_BYTES +
                              extra[0] * SPARSE_ROW_BYTES);
    plan.sparse.length = static_cast<uint16_t>(BYTES_PER_LINE + extra[0] + extra[1] + end.length);
}

// The plan of one line as its characters say it, its character column
// in its column.
ReferencePlan plan_by_hand(const unsigned char* bytes, bool raw, const LineEndText& end) {
    ReferencePlan plan{};
    char chars[16];
    for (size_t position = 0; position < 16; ++position) {
        // Entities are judged on the character shown, which depends on raw, and not on the input
        // byte.
        chars[position] = display_char(bytes[position], raw);
    }
    plan_sources_by_hand(chars, end, plan);
    plan_groups_by_hand(chars, end, plan);
    plan_sparse_by_hand(chars, end, plan);
    return plan;
}

std::vector<unsigned char> random_text(std::mt19937& random, size_t lines) {
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    for (unsigned char& byte : bytes) {
        // Keeps the low eight bits of each draw. The generator's sequence is fixed by the
        // standard, where a distribution's is not, so a seed gives the same bytes with every
        // library.
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

std::vector<unsigned char> text_of(const std::string& pattern, size_t lines) {
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    for (size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<unsigned char>(pattern[index % pattern.size()]);
    }
    return bytes;
}

// Lines of plain letters, then dense HTML, then lines that alternate, all
// in one block.
std::vector<unsigned char> changing_density(size_t lines) {
    std::vector<unsigned char> plain = text_of("plain words only ", lines);
    std::vector<unsigned char> dense = text_of("<a href=\"&\">&lt;\"&\"</a>", lines);
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    for (size_t line = 0; line < lines; ++line) {
        // With 9 lines, 0 to 2 are plain, 3 to 5 dense, then 6 and 8 dense with 7 plain between
        // them.
        bool is_dense = line >= lines / 3 && (line < 2 * lines / 3 || line % 2 == 0);
        std::memcpy(&bytes[line * BYTES_PER_LINE], &(is_dense ? dense : plain)[line * 16], 16);
    }
    return bytes;
}

struct Sample {
    const char* name;
    std::vector<unsigned char> bytes;
};

std::vector<Sample> samples() {
    std::mt19937 random(27);
    // The Latin-1 literal is split after \xe7 because a hex escape takes in every hex digit that
    // follows, and the next letter is an a.
    return {{"random bytes", random_text(random, PLAN_LINES)},
            {"HTML-dense text", text_of("<td class=\"x\">a &amp; b</td>\n", PLAN_LINES)},
            {"Latin-1 text", text_of("\xabQu\xe9 \"d\xe9j\xe0 vu\" & <\xe7"
                                     "a> \xbb caf\xe9; ",
                                     PLAN_LINES)},
            {"text whose density changes", changing_density(PLAN_LINES)}};
}

// Each planner on every sample, RAW and not, with both line ends, on a
// full block and on an odd one. A plan counts from the column's start, so
// the offset column does not change it.
template <typename CHECK> void for_each_case(CHECK check) {
    for (const Sample& sample : samples()) {
        for (bool raw : {false, true}) {
            for (LineEnd line_end : {LineEnd::lf, LineEnd::crlf}) {
                for (size_t count : {PLAN_LINES, PLAN_LINES - 1}) {
                    // Names the case in the message of any check that fails inside this scope.
                    SCOPED_TRACE(std::string(sample.name) + (raw ? ", raw" : "") +
                                 (line_end == LineEnd::crlf ? ", CR LF" : ", LF") + ", " +
                                 std::to_string(count) + " lines");
                    check(sample.bytes.data(), count, raw, line_end_text(line_end));
                }
            }
        }
    }
}

void expect_sources(const HtmlPlans& plans, size_t line, const ReferencePlan& expected) {
    for (size_t half = 0; half < 2; ++half) {
        EXPECT_EQ(0, std::memcmp(plans.sources[half][line].bytes, expected.sources[half], 16))
            << "line " << line << ", source of half " << half;
    }
}

void expect_grouped(const HtmlPlans& plans, size_t line, const ReferencePlan& expected) {
    const HtmlLinePlan& got = plans.lines[line];
    for (size_t group = 0; group < 4; ++group) {
        EXPECT_EQ(expected.grouped.entry_offsets[group], got.entry_offsets[group])
            << "line " << line << ", group " << group;
        // Widened to int so that a failure prints numbers, not characters.
        EXPECT_EQ(int{expected.grouped.starts[group]}, int{got.starts[group]})
            << "line " << line << ", group " << group;
    }
    EXPECT_EQ(int{expected.grouped.length}, int{got.length}) << "line " << line;
    expect_sources(plans, line, expected);
}

template <bool RAW>
void plan_with_avx2(const unsigned char* bytes, size_t count, const HtmlPlanConstants& constants,
                    HtmlPlans& plans, bool sparse) {
    if (sparse) {
        plan_sparse_lines_avx2<RAW>(bytes, count, constants, plans);
    } else {
        plan_html_lines_avx2<RAW>(bytes, count, constants, plans);
    }
}

void plan_block(const unsigned char* bytes, size_t count, bool raw, const LineEndText& end,
                HtmlPlans& plans, bool sparse) {
    HtmlPlanConstants constants = html_plan_constants(end);
    // RAW is a template argument of the planners, so the run-time flag picks between two
    // instantiations here.
    raw ? plan_with_avx2<true>(bytes, count, constants, plans, sparse)
        : plan_with_avx2<false>(bytes, count, constants, plans, sparse);
}

// Plans every case's block with the AVX2 planner (sparse or not), and calls
// check(plans, line, line's bytes, its reference plan, the case) for each line.
template <typename CHECK> void check_each_planned_line(bool sparse, CHECK check) {
    for_each_case([&](const unsigned char* bytes, size_t count, bool raw, const LineEndText& end) {
        HtmlPlans plans;
        plan_block(bytes, count, raw, end, plans, sparse);
        HtmlPlanConstants constants = html_plan_constants(end);
        // Stops at count, so whatever a planner leaves in the block past the lines asked for is
        // not compared.
        for (size_t line = 0; line < count; ++line) {
            const unsigned char* line_bytes = bytes + line * BYTES_PER_LINE;
            check(plans, line, line_bytes, plan_by_hand(line_bytes, raw, end), raw, constants);
        }
    });
}

} // namespace

void check_grouped_planners() {
    check_each_planned_line(
        false, [](const HtmlPlans& plans, size_t line, const unsigned char* line_bytes,
                  const ReferencePlan& expected, bool raw, const HtmlPlanConstants& constants) {
            // The single-line planner gets a block of its own, so its results cannot be hidden by
            // those of the block planner. It takes the line's own bytes but writes at the line's
            // index, which lets the same comparison serve both.
            HtmlPlans one_at_a_time;
            raw ? plan_html_line_sse<true>(line_bytes, constants, one_at_a_time, line)
                : plan_html_line_sse<false>(line_bytes, constants, one_at_a_time, line);
            expect_grouped(plans, line, expected);
            expect_grouped(one_at_a_time, line, expected);
        });
}

void check_sparse_planner() {
    check_each_planned_line(true, [](const HtmlPlans& plans, size_t line, const unsigned char*,
                                     const ReferencePlan& expected, bool,
                                     const HtmlPlanConstants&) {
        const SparseLinePlan& got = plans.sparse[line];
        EXPECT_EQ(expected.sparse.ored_index_sums, got.ored_index_sums) << "line " << line;
        // A failure here leaves only this lambda, so the rest of this line's checks are skipped
        // and the next line is still checked.
        ASSERT_EQ(expected.sparse_fits, is_sparse(got)) << "line " << line;
        // The entries by hand keep just the last entity of a half, so they are compared only when
        // neither half has more than one; the sums above and the sources below hold for crowded
        // lines too.
        if (expected.sparse_fits) {
            EXPECT_EQ(expected.sparse.first_entry, got.first_entry) << "line " << line;
            EXPECT_EQ(expected.sparse.second_entry, got.second_entry) << "line " << line;
            EXPECT_EQ(expected.sparse.length, got.length) << "line " << line;
        }
        expect_sources(plans, line, expected);
    });
}
