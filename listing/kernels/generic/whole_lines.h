#pragma once

// The line loop of the kernels that build lines whole in registers (see
// cell_stores.h and WholeLineOps): runs of one offset digit count, then
// blocks of PLAN_LINES lines (planned ahead for HTML), then runs of at most
// 16 lines that share their offset digits but the sixteens digit. Every
// writer takes the out where its text starts and returns where the next
// text goes.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_plan.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/sparse_html.h"
#include "listing/kernels/generic/whole_cells.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// What the character column of a run's lines needs, and how its HTML way
// goes from block to block.
template <typename W> struct ColumnState {
    typename W::Vector chars_line_end;          // as W::store_chars_column takes it
    typename W::GroupOps::Vector html_line_end; // as GroupOps::with_line_end takes it
    size_t line_end_length;
    HtmlPlans* plans;
    HtmlPlanConstants plan_constants;
    typename W::Vector shared; // the shared letters in every lane (see shared_letters)
    SparseChoice choice;
};

// A kernel that writes each HTML line on its own.
template <typename W>
concept PerLineHtml = requires(typename W::Vector line, const ColumnState<W>& column, char* out) {
    // Writes the column's characters with their entities and the line end.
    { W::template store_html_column<false>(line, column, out) } -> std::same_as<char*>;
};

// Writes the character column of planned line plan_line (see html_plan.h)
// through the four-group writer; out is the line's start.
template <typename W>
[[gnu::always_inline]] inline char* store_planned_column(const ColumnState<W>& column,
                                                         size_t plan_line, char* out) {
    using G = typename W::GroupOps;
    const HtmlPlans& plans = *column.plans;
    typename G::Vector first_half = G::lanes_of(plans.sources[0][plan_line]);
    typename G::Vector second_half = G::lanes_of(plans.sources[1][plan_line]);
    const typename G::Vector sources[4] = {first_half, first_half, second_half,
                                           G::with_line_end(second_half, column.html_line_end)};
    return store_four_groups<G>(sources, PlannedGroups{plans.lines[plan_line], out});
}

// Writes what follows the cells of a line: the line end alone, or the
// character column. SPARSE: the line's block is planned the sparse way.
template <typename W, ColumnStyle STYLE, bool SPARSE>
[[gnu::always_inline]] inline char*
store_whole_column(const unsigned char* bytes, typename W::Vector line, ColumnState<W>& column,
                   size_t plan_line, char* out, size_t cells_end) {
    if constexpr (STYLE == ColumnStyle::none) {
        return out + cells_end + column.line_end_length;
    } else if constexpr (is_html(STYLE) && W::HTML_WAY == HtmlWay::per_line) {
        return W::template store_html_column<is_raw(STYLE)>(line, column, out + cells_end + 1);
    } else if constexpr (is_html(STYLE)) {
        if constexpr (SPARSE) {
            const SparseLinePlan& plan = column.plans->sparse[plan_line];
            if (is_sparse(plan)) [[likely]] {
                using P = typename W::Primitives;
                store_sparse_column<P>(plan, P::lanes_of(column.plans->sources[0][plan_line]),
                                       P::lanes_of(column.plans->sources[1][plan_line]),
                                       out + cells_end + 1);
                return out + plan.length;
            }
            ++column.choice.grouped_lines;
            W::template plan_html_line<is_raw(STYLE)>(bytes, column.plan_constants, *column.plans,
                                                      plan_line);
        }
        return store_planned_column<W>(column, plan_line, out);
    } else {
        W::store_chars_column(display_chars<typename W::Primitives, is_raw(STYLE)>(line),
                              column.chars_line_end, out + cells_end + 1);
        return out + cells_end + 1 + BYTES_PER_LINE + column.line_end_length;
    }
}

// The digit flips of a run's digit count, by sixteens digit (see DigitFlips).
template <typename W> using Flips = const VectorBytes<W::CHUNK>*;

// Up to 16 lines from offset on whose offsets differ only in their
// sixteens digit, lines plan_line on of their block; flip holds the flips
// from the first line's sixteens digit on. Moves bytes past the lines.
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE, bool SPARSE>
[[gnu::always_inline]] inline char*
store_sixteens_run(const unsigned char*& bytes, size_t line_count, uint64_t offset,
                   size_t digit_count, const RunStores<W, WIDE>& stores, Flips<W> flip,
                   ColumnState<W>& column, size_t plan_line, char* out) {
    typename W::Vector first_text = first_store_text<W, WITH_OFFSET>(stores, offset, digit_count);
    size_t cells_end = stores.offset_column_width + CELL_BYTES;
    for (size_t line = 0; line < line_count; ++line) {
        typename W::Vector line_bytes = W::Primitives::load_line(bytes);
        store_whole_cells<W, WITH_OFFSET>(line_bytes, stores, first_text, flip[line], out);
        out = store_whole_column<W, STYLE, SPARSE>(bytes, line_bytes, column, plan_line + line, out,
                                                   cells_end);
        bytes += BYTES_PER_LINE;
    }
    return out;
}

// Plans a block of HTML lines the way the column's choice says.
template <typename W, ColumnStyle STYLE>
[[gnu::always_inline]] inline void plan_block(const unsigned char* bytes, size_t block,
                                              ColumnState<W>& column) {
    column.choice.grouped_lines = 0;
    if constexpr (W::HTML_WAY == HtmlWay::sparse) {
        if (column.choice.sparse) {
            W::template plan_sparse_lines<is_raw(STYLE)>(bytes, block, column.plan_constants,
                                                         *column.plans);
            return;
        }
    }
    W::template plan_html_lines<is_raw(STYLE)>(bytes, block, column.plan_constants, *column.plans);
}

// The lines of one block, in runs that share their offset digits but the
// sixteens digit. Moves bytes and offset past the block.
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE>
[[gnu::always_inline]] inline char*
store_block(const unsigned char*& bytes, size_t block, uint64_t& offset, size_t digit_count,
            const RunStores<W, WIDE>& stores, Flips<W> flips, ColumnState<W>& column, char* out) {
    constexpr bool SPARSE = is_html(STYLE) && W::HTML_WAY == HtmlWay::sparse;
    for (size_t plan_line = 0; plan_line < block;) {
        size_t sixteens_digit = WITH_OFFSET ? (offset >> 4) & 15 : 0;
        size_t same_digits =
            WITH_OFFSET ? std::min(block - plan_line, 16 - sixteens_digit) : block - plan_line;
        if (SPARSE && column.choice.sparse) {
            out = store_sixteens_run<W, WITH_OFFSET, WIDE, STYLE, SPARSE>(
                bytes, same_digits, offset, digit_count, stores, flips + sixteens_digit, column,
                plan_line, out);
        } else {
            out = store_sixteens_run<W, WITH_OFFSET, WIDE, STYLE, false>(
                bytes, same_digits, offset, digit_count, stores, flips + sixteens_digit, column,
                plan_line, out);
        }
        plan_line += same_digits;
        offset += same_digits * BYTES_PER_LINE;
    }
    return out;
}

// Lines from offset on, all of whose offsets are digit_count digits wide
// (or without the column).
template <typename W, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE>
inline char* store_whole_run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                             size_t digit_count, const LineEndText& end, char* out) {
    constexpr bool PLANNED = is_html(STYLE) && W::HTML_WAY != HtmlWay::per_line;
    size_t offset_column_width = WITH_OFFSET ? digit_count + OFFSET_SPACES : 0;
    RunStores<W, WIDE> stores = run_stores<W, WIDE>(offset_column_width, cells_tail(STYLE, end));
    Flips<W> flips =
        DIGIT_FLIPS<W::CHUNK>.by_digit_count[WITH_OFFSET ? digit_count - MIN_OFFSET_DIGITS : 0];
    HtmlPlans plans;
    ColumnState<W> column{W::chars_line_end(end),
                          W::GroupOps::html_line_end(end),
                          end.length,
                          &plans,
                          html_plan_constants(offset_column_width, end),
                          {},
                          {W::HTML_WAY == HtmlWay::sparse, 0, 0}};
    column.shared = W::Primitives::lanes_of(column.plan_constants.shared);
    while (line_count > 0) {
        size_t block = is_html(STYLE) ? std::min(line_count, PLAN_LINES) : line_count;
        if constexpr (PLANNED) {
            plan_block<W, STYLE>(bytes, block, column);
        }
        out = store_block<W, WITH_OFFSET, WIDE, STYLE>(bytes, block, offset, digit_count, stores,
                                                       flips, column, out);
        line_count -= block;
        if constexpr (is_html(STYLE) && W::HTML_WAY == HtmlWay::sparse) {
            choose_next_block_way(column.choice, block);
        }
    }
    return out;
}

// Full lines built whole, the widest offsets a line at a time through
// W::LineOps; for dispatch_lines.
template <WholeLineOps W> struct WholeLines {
    template <bool WITH_OFFSET, ColumnStyle STYLE>
    static char* run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                     const LineEndText& end, char* out) {
        while (line_count > 0) {
            OffsetDigitRun digits = offset_digit_run(offset);
            size_t run = WITH_OFFSET ? lines_of_digit_run(digits, offset, line_count) : line_count;
            if (!WITH_OFFSET || digits.digit_count + OFFSET_SPACES <= NARROW_OFFSET_COLUMN_WIDTH) {
                out = store_whole_run<W, WITH_OFFSET, false, STYLE>(bytes, run, offset,
                                                                    digits.digit_count, end, out);
            } else if (digits.digit_count <= MAX_WHOLE_LINE_DIGITS) {
                out = store_whole_run<W, WITH_OFFSET, true, STYLE>(bytes, run, offset,
                                                                   digits.digit_count, end, out);
            } else {
                out = store_lines<typename W::LineOps, WITH_OFFSET, STYLE>(bytes, run, offset, end,
                                                                           out);
            }
            bytes += run * BYTES_PER_LINE;
            offset += run * BYTES_PER_LINE;
            line_count -= run;
        }
        return out;
    }
};

} // namespace
