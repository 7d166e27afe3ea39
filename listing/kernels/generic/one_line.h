#pragma once

// The line loop a line at a time, for kernels whose vectors hold one line
// (see OneLineOps), and the choice of layout made once outside every line
// loop. Every writer here takes the out where its text starts and returns
// where the next text goes; a column's writer takes the column's start and
// returns the line's end.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The column styles, ColumnStyle's values 0 on.
constexpr size_t COLUMN_STYLES = static_cast<size_t>(ColumnStyle::html_raw) + 1;

// Writes the line end after a line's text, the way of the kernels that go a
// line at a time (see SOURCE_LINE_END_BYTE for the others); its two bytes
// are always stored.
[[gnu::always_inline]] inline char* store_line_end(const LineEndText& end, char* out) {
    std::memcpy(out, end.bytes, 2);
    return out + end.length;
}

// The digit count of the offset column from an offset on, and the offset at
// which it next grows.
struct OffsetDigitRun {
    size_t digit_count;
    uint64_t wider_from; // 0 when no offset is wider
};

inline OffsetDigitRun offset_digit_run(uint64_t offset) {
    size_t digits = offset_digit_count(offset);
    return {digits, digits < 16 ? uint64_t{1} << (digits * 4) : 0};
}

// How many of line_count lines from offset on start below run.wider_from,
// so that their offsets share its digit count: one at least.
inline size_t lines_of_digit_run(const OffsetDigitRun& run, uint64_t offset, size_t line_count) {
    if (run.wider_from == 0) {
        return line_count;
    }
    uint64_t same_width = (run.wider_from - offset + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    return same_width < line_count ? static_cast<size_t>(same_width) : line_count;
}

// Writes the 16 characters and the line end.
template <OneLineOps L>
[[gnu::always_inline]] inline char* store_plain_column(typename L::Vector chars,
                                                       const LineEndText& end, char* column) {
    L::store_vector(column, chars);
    return store_line_end(end, column + BYTES_PER_LINE);
}

// Writes the characters with their entities and the line end.
template <OneLineOps L>
inline char* store_escaped_column(typename L::Vector chars, typename L::Vector bits,
                                  const LineEndText& end, char* column) {
    using P = typename L::Primitives;
    typename L::Vector letters = with_own_letters<P>(chars, bits);
    typename L::Vector first_half = L::half_line_source(letters, 0);
    typename L::Vector second_half = L::half_line_source(letters, 1);
    const typename L::Vector sources[4] = {first_half, first_half, second_half, second_half};
    KeyedGroups groups = KeyedGroups::without_line_end(L::group_keys(bits), column);
    return store_line_end(end, store_four_groups<L>(sources, groups));
}

// Writes what follows the cells, from their end: the line end alone, or the
// space and the character column. Returns the line's end.
template <OneLineOps L, ColumnStyle STYLE>
[[gnu::always_inline]] inline char* store_after_cells(typename L::Vector bytes,
                                                      const LineEndText& end, char* cells_end) {
    using P = typename L::Primitives;
    if constexpr (STYLE == ColumnStyle::none) {
        return store_line_end(end, cells_end);
    } else {
        *cells_end = ' ';
        char* column = cells_end + COLUMN_SPACES;
        typename L::Vector chars = display_chars<P, is_raw(STYLE)>(bytes);
        if constexpr (is_html(STYLE)) {
            if (typename L::Vector bits = entity_bits<P>(chars); L::has_entities(bits)) {
                return store_escaped_column<L>(chars, bits, end, column);
            }
        }
        return store_plain_column<L>(chars, end, column);
    }
}

// Full lines one at a time from offset on. The lines go in runs that share
// one offset digit count, so the line loop itself neither checks the width
// nor calls out, and keeps its constants in registers.
template <OneLineOps L, bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline char* store_lines(const unsigned char* bytes, size_t line_count,
                                                uint64_t offset, const LineEndText& end,
                                                char* out) {
    while (line_count > 0) {
        OffsetDigitRun digits = offset_digit_run(offset);
        size_t run = WITH_OFFSET ? lines_of_digit_run(digits, offset, line_count) : line_count;
        for (size_t line = 0; line < run; ++line) {
            if constexpr (WITH_OFFSET) {
                out = L::store_offset(offset, digits.digit_count, out);
            }
            typename L::Vector line_bytes = L::load_line(bytes);
            L::store_cells(line_bytes, out);
            out = store_after_cells<L, STYLE>(line_bytes, end, out + CELL_BYTES);
            bytes += BYTES_PER_LINE;
            offset += BYTES_PER_LINE;
        }
        line_count -= run;
    }
    return out;
}

// Calls LINES::run<WITH_OFFSET, STYLE> for the layout, so no choice of
// layout is made inside the line loop; returns the end of what it wrote.
template <typename LINES, bool WITH_OFFSET, size_t... STYLES>
char* run_for_column(ColumnStyle column, const unsigned char* bytes, size_t line_count,
                     uint64_t first_offset, const LineEndText& end, char* out,
                     std::index_sequence<STYLES...>) {
    char* written = out;
    ((column == static_cast<ColumnStyle>(STYLES) &&
      (written = LINES::template run<WITH_OFFSET, static_cast<ColumnStyle>(STYLES)>(
           bytes, line_count, first_offset, end, out))) ||
     ...);
    return written;
}

template <typename LINES>
size_t dispatch_lines(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                      const LineLayout& layout, char* out) {
    const LineEndText end = line_end_text(layout.line_end);
    constexpr auto styles = std::make_index_sequence<COLUMN_STYLES>();
    char* written = layout.with_offset
                        ? run_for_column<LINES, true>(layout.column, bytes, line_count,
                                                      first_offset, end, out, styles)
                        : run_for_column<LINES, false>(layout.column, bytes, line_count,
                                                       first_offset, end, out, styles);
    return static_cast<size_t>(written - out);
}

// Lines one at a time through L, for dispatch_lines.
template <OneLineOps L> struct OneLineAtATime {
    template <bool WITH_OFFSET, ColumnStyle STYLE>
    static char* run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                     const LineEndText& end, char* out) {
        return store_lines<L, WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
    }
};

} // namespace
