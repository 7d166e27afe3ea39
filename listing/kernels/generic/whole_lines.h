#pragma once

// The line loop of the kernels that build lines whole in registers (see
// cell_stores.h and WholeLineOps): runs of one offset digit count, then
// blocks of PLAN_LINES lines (planned ahead for HTML), then runs of at most
// 16 lines that share their offset digits but the sixteens digit. Every
// writer takes the out where its text starts and returns where the next
// text goes; a column's writer takes the column's start and returns the
// line's end.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/whole_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// What the character column of a run's lines needs: the line end as its
// stores take it, and what each HTML way keeps from line to line.
template <typename W> struct ColumnState {
    typename W::Vector chars_line_end; // as W::store_chars_column takes it
    size_t line_end_length;
    // The groups' way, a line at a time or planned: the line end as
    // HtmlGroups::with_line_end takes it.
    typename W::HtmlGroups::Vector html_line_end;
    // HtmlWay::per_line: the shared letters in every lane (see
    // shared_letters).
    struct PerLine {
        typename W::Vector shared;
    } per_line;
    // HtmlWay::planned and sparse: the block's plans, and what every plan
    // of the run shares.
    struct Planned {
        HtmlPlans* plans;
        HtmlPlanConstants constants;
    } planned;
    // HtmlWay::sparse: whether this block goes the sparse way.
    SparseChoice sparse;
};

// A kernel that writes each HTML line on its own.
template <typename W>
concept PerLineHtml = requires(typename W::Vector line, const ColumnState<W>& column, char* out) {
    // Writes the column's characters with their entities and the line end
    // from the column's start; returns the line's end.
    { W::template store_html_column<false>(line, column, out) } -> std::same_as<char*>;
};

// The operations the kernel's HTML_WAY needs.
template <typename W>
concept HtmlWayOps = (W::HTML_WAY == HtmlWay::per_line && PerLineHtml<W>) ||
                     (W::HTML_WAY == HtmlWay::planned && HtmlPlanners<W>) ||
                     (W::HTML_WAY == HtmlWay::sparse && HtmlPlanners<W> && SparsePlanner<W>);

// Writes the column of planned line plan_line (see HtmlLinePlan) through the
// four-group writer, the last group's source carrying the line end.
template <typename W>
[[gnu::always_inline]] inline char* store_planned_column(const ColumnState<W>& column,
                                                         size_t plan_line, char* start) {
    using G = typename W::HtmlGroups;
    const HtmlPlans& plans = *column.planned.plans;
    typename G::Vector first_half = G::lanes_of(plans.sources[0][plan_line]);
    typename G::Vector second_half = G::lanes_of(plans.sources[1][plan_line]);
    const typename G::Vector sources[4] = {first_half, first_half, second_half,
                                           G::with_line_end(second_half, column.html_line_end)};
    return store_four_groups<G>(sources, PlannedGroups{plans.lines[plan_line], start});
}

// Writes what follows the cells of a line, from the column's start (see
// AFTER_CELLS): nothing more without a character column, whose
// line end the cells' stores wrote, else the character column.
template <typename W, ColumnStyle STYLE>
[[gnu::always_inline]] inline char* store_whole_column(typename W::Vector line,
                                                       const ColumnState<W>& column,
                                                       size_t plan_line, char* start) {
    if constexpr (STYLE == ColumnStyle::none) {
        return start + column.line_end_length;
    } else if constexpr (is_html(STYLE) && W::HTML_WAY == HtmlWay::per_line) {
        return W::template store_html_column<is_raw(STYLE)>(line, column, start);
    } else if constexpr (is_html(STYLE)) {
        return store_planned_column<W>(column, plan_line, start);
    } else {
        W::store_chars_column(display_chars<typename W::Primitives, is_raw(STYLE)>(line),
                              column.chars_line_end, start);
        return start + BYTES_PER_LINE + column.line_end_length;
    }
}

// A line of a block planned the sparse way: the sparse way where its plan
// allows, else planned again the groups' way, and counted for the choice of
// the next block's way.
template <typename W, ColumnStyle STYLE>
[[gnu::always_inline]] inline char* store_sparse_block_line(const unsigned char* bytes,
                                                            ColumnState<W>& column,
                                                            size_t plan_line, char* start) {
    using P = typename W::Primitives;
    HtmlPlans& plans = *column.planned.plans;
    const SparseLinePlan& plan = plans.sparse[plan_line];
    if (is_sparse(plan)) [[likely]] {
        return store_sparse_column<P>(plan, P::lanes_of(plans.sources[0][plan_line]),
                                      P::lanes_of(plans.sources[1][plan_line]), start);
    }
    ++column.sparse.grouped_lines;
    W::template plan_html_line<is_raw(STYLE)>(bytes, column.planned.constants, plans, plan_line);
    return store_planned_column<W>(column, plan_line, start);
}

// The digit flips of a run's digit count, by sixteens digit (see
// DigitFlips).
template <typename W> using Flips = const VectorBytes<W::CHUNK>*;

// Up to 16 lines from offset on whose offsets differ only in their
// sixteens digit, lines plan_line on of their block; with offsets, flip
// holds the flips from the first line's sixteens digit on (without, the
// run may be longer than the table, and no flip is read). SPARSE: the
// block is planned the sparse way. Moves bytes past the lines.
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE, bool SPARSE>
[[gnu::always_inline]] inline char*
store_sixteens_run(const unsigned char*& bytes, size_t line_count, uint64_t offset,
                   size_t digit_count, const RunStores<W, WIDE>& stores, Flips<W> flip,
                   ColumnState<W>& column, size_t plan_line, char* out) {
    typename W::Vector first_text = first_store_text<W, WITH_OFFSET>(stores, offset, digit_count);
    size_t cells_end = stores.offset_column_width + CELL_BYTES;
    for (size_t line = 0; line < line_count; ++line) {
        typename W::Vector line_bytes = W::Primitives::load_line(bytes);
        store_whole_cells<W, WITH_OFFSET>(line_bytes, stores, first_text,
                                          WITH_OFFSET ? flip + line : flip, out);
        char* start = out + cells_end + AFTER_CELLS<STYLE>;
        if constexpr (SPARSE) {
            out = store_sparse_block_line<W, STYLE>(bytes, column, plan_line + line, start);
        } else {
            out = store_whole_column<W, STYLE>(line_bytes, column, plan_line + line, start);
        }
        bytes += BYTES_PER_LINE;
    }
    return out;
}

// The lines of one block, in runs that share their offset digits but the
// sixteens digit. Moves bytes and offset past the block.
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE>
[[gnu::always_inline]] inline char*
store_block(const unsigned char*& bytes, size_t block, uint64_t& offset, size_t digit_count,
            const RunStores<W, WIDE>& stores, Flips<W> flips, ColumnState<W>& column, char* out) {
    constexpr bool SPARSE = is_html(STYLE) && W::HTML_WAY == HtmlWay::sparse;
    for (size_t plan_line = 0; plan_line < block;) {
        size_t same_digits =
            WITH_OFFSET ? std::min(block - plan_line, DIGIT_FLIP_COUNT - sixteens_digit(offset))
                        : block - plan_line;
        Flips<W> flip = WITH_OFFSET ? flips + sixteens_digit(offset) : flips;
        if (SPARSE && column.sparse.sparse) {
            out = store_sixteens_run<W, WITH_OFFSET, WIDE, STYLE, SPARSE>(
                bytes, same_digits, offset, digit_count, stores, flip, column, plan_line, out);
        } else {
            out = store_sixteens_run<W, WITH_OFFSET, WIDE, STYLE, false>(
                bytes, same_digits, offset, digit_count, stores, flip, column, plan_line, out);
        }
        plan_line += same_digits;
        offset += same_digits * BYTES_PER_LINE;
    }
    return out;
}

// Lines from offset on, all of whose offsets are digit_count digits wide
// (or without the column). A block of HTML lines is planned, where the way
// plans, before any of its lines is written.
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE>
inline char* store_whole_run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                             size_t digit_count, const LineEndText& end, char* out) {
    constexpr bool PLANNED = is_html(STYLE) && W::HTML_WAY != HtmlWay::per_line;
    constexpr bool SPARSE = is_html(STYLE) && W::HTML_WAY == HtmlWay::sparse;
    size_t offset_column_width = WITH_OFFSET ? digit_count + OFFSET_SPACES : 0;
    RunStores<W, WIDE> stores = run_stores<W, WIDE>(offset_column_width, cells_tail(STYLE, end));
    Flips<W> flips =
        DIGIT_FLIPS<W::CHUNK>.by_digit_count[WITH_OFFSET ? digit_count - MIN_OFFSET_DIGITS : 0];
    HtmlPlans plans;
    ColumnState<W> column{.chars_line_end = W::chars_line_end(end),
                          .line_end_length = end.length,
                          .html_line_end = W::HtmlGroups::html_line_end(end),
                          .per_line = {},
                          .planned = {.plans = &plans, .constants = html_plan_constants(end)},
                          .sparse = {.sparse = SPARSE, .grouped_lines = 0, .grouped_blocks = 0}};
    column.per_line.shared = W::Primitives::lanes_of(column.planned.constants.shared);
    while (line_count > 0) {
        size_t block = is_html(STYLE) ? std::min(line_count, PLAN_LINES) : line_count;
        if constexpr (PLANNED) {
            column.sparse.grouped_lines = 0;
            bool sparse_block = false;
            if constexpr (SPARSE) {
                sparse_block = column.sparse.sparse;
                if (sparse_block) {
                    W::template plan_sparse_lines<is_raw(STYLE)>(bytes, block,
                                                                 column.planned.constants, plans);
                }
            }
            if (!sparse_block) {
                W::template plan_html_lines<is_raw(STYLE)>(bytes, block, column.planned.constants,
                                                           plans);
            }
        }
        out = store_block<W, WITH_OFFSET, WIDE, STYLE>(bytes, block, offset, digit_count, stores,
                                                       flips, column, out);
        line_count -= block;
        if constexpr (SPARSE) {
            choose_next_block_way(column.sparse, block);
        }
    }
    return out;
}

// Full lines built whole, the widest offsets a line at a time through
// W::WideOffsetLineOps; for dispatch_lines.
template <WholeLineOps W>
requires HtmlWayOps<W>
struct WholeLines {
    template <bool WITH_OFFSET, ColumnStyle STYLE>
    static char* run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                     const LineEndText& end, char* out) {
        while (line_count > 0) {
            OffsetDigitRun digits = offset_digit_run(offset);
            size_t run = WITH_OFFSET ? lines_of_digit_run(digits, offset, line_count) : line_count;
            if (!WITH_OFFSET || digits.digit_count + OFFSET_SPACES <=
                                    CellStores<W::CHUNK>::NARROW_OFFSET_COLUMN_WIDTH) {
                out = store_whole_run<W, WITH_OFFSET, false, STYLE>(bytes, run, offset,
                                                                    digits.digit_count, end, out);
            } else if (digits.digit_count <= MAX_WHOLE_LINE_DIGITS) {
                out = store_whole_run<W, WITH_OFFSET, true, STYLE>(bytes, run, offset,
                                                                   digits.digit_count, end, out);
            } else {
                out = store_lines<typename W::WideOffsetLineOps, WITH_OFFSET, STYLE>(
                    bytes, run, offset, end, out);
            }
            bytes += run * BYTES_PER_LINE;
            offset += run * BYTES_PER_LINE;
            line_count -= run;
        }
        return out;
    }
};

} // namespace
