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
#include "listing/kernels/generic/searched_html.h"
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
    LineEndText end{}; // for the searched column (see searched_html.h)
};

// Whether a run's HTML blocks take a lighter way than the planned groups
// while the text allows (see SparseChoice).
constexpr bool tries_lighter_way(HtmlWay way) {
    return way == HtmlWay::sparse || way == HtmlWay::searched;
}

// A kernel that writes each HTML line on its own.
template <typename W>
concept PerLineHtml = requires(const unsigned char* bytes, typename W::Vector line,
                               const ColumnState<W>& column, char* out) {
    // Writes the column's characters with their entities and the line end
    // from out, the column's start, of the line whose bytes are bytes (and
    // line); returns the line's end.
    { W::template store_html_column<false>(bytes, line, column, out) } -> std::same_as<char*>;
};

// A kernel that searches the HTML lines with few entities (see
// searched_html.h).
template <typename W>
concept SearchedHtml = requires(const unsigned char* bytes, typename W::Vector line, uint32_t marks,
                                const ColumnState<W>& column, char* out) {
    // The line's entity marks, bit n for character n.
    { W::html_marks(line) } -> std::same_as<uint32_t>;
    // Writes the column of the line with those marks from out, the
    // column's start; returns the line's end.
    // A line with more than SEARCHED_MOST_ENTITIES entities counts as
    // crowded, for the next block's way.
    {
        W::template store_searched_html<false>(bytes, line, marks, column, out)
        } -> std::same_as<char*>;
    requires W::SEARCHED_MOST_ENTITIES >= 0;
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
        return W::template store_html_column<is_raw(STYLE)>(bytes, line, column,
                                                            out + cells_end + 1);
    } else if constexpr (is_html(STYLE)) {
        if constexpr (SPARSE && W::HTML_WAY == HtmlWay::searched) {
            // Every line of a searched block is searched; those crowded with
            // entities are counted, for the next block's way.
            uint32_t marks = W::html_marks(line);
            column.choice.grouped_lines += !has_at_most(marks, W::SEARCHED_MOST_ENTITIES);
            return W::template store_searched_html<is_raw(STYLE)>(bytes, line, marks, column,
                                                                  out + cells_end + 1);
        } else if constexpr (SPARSE) {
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
    } else if constexpr (W::HTML_WAY == HtmlWay::searched) {
        if (column.choice.sparse) {
            return; // each line is searched, or planned alone, as it is written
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
    constexpr bool SPARSE = is_html(STYLE) && tries_lighter_way(W::HTML_WAY);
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
                          {tries_lighter_way(W::HTML_WAY), 0, 0}};
    column.shared = W::Primitives::lanes_of(column.plan_constants.shared);
    column.end = end;
    while (line_count > 0) {
        size_t block = is_html(STYLE) ? std::min(line_count, PLAN_LINES) : line_count;
        if constexpr (PLANNED) {
            plan_block<W, STYLE>(bytes, block, column);
        }
        out = store_block<W, WITH_OFFSET, WIDE, STYLE>(bytes, block, offset, digit_count, stores,
                                                       flips, column, out);
        line_count -= block;
        if constexpr (is_html(STYLE) && tries_lighter_way(W::HTML_WAY)) {
            choose_next_block_way(column.choice, block,
                                  W::HTML_WAY == HtmlWay::searched ? SEARCHED_GIVE_UP_SHARE
                                                                   : SPARSE_GIVE_UP_SHARE);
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
