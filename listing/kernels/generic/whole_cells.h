#pragma once

// The offset and hexadecimal columns of one line built whole (see
// cell_stores.h), from the stores of its run of lines.

#include "listing/kernels/generic/cell_stores.h"
#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"

#include <cstddef>

namespace {

// The stores of one run of lines: its offset column width's low part, and
// the high part with its tail. WIDE: the offset column is wider than
// NARROW_OFFSET_COLUMN_WIDTH, and the low part takes LOW_STORES.
template <typename W, bool WIDE> struct RunStores {
    static constexpr size_t LOW_STORES =
        WIDE ? CellStores<W::CHUNK>::LOW_STORES : CellStores<W::CHUNK>::NARROW_LOW_STORES;
    static constexpr size_t HIGH_STORES = CellStores<W::CHUNK>::HIGH_STORES;
    typename W::Vector low_shuffle[LOW_STORES];
    typename W::Vector low_text[LOW_STORES];
    typename W::Vector high_shuffle[HIGH_STORES];
    typename W::Vector high_text[HIGH_STORES];
    size_t offset_column_width;
};

// Where what follows the cells starts, from their end: the line end right
// there, or the character column after the space the high part's last
// store writes.
template <ColumnStyle STYLE>
constexpr size_t AFTER_CELLS = STYLE == ColumnStyle::none ? 0 : COLUMN_SPACES;

template <typename W, bool WIDE>
[[gnu::always_inline]] inline RunStores<W, WIDE> run_stores(size_t offset_column_width,
                                                            CellsTail tail) {
    using P = typename W::Primitives;
    constexpr const CellStores<W::CHUNK>& table = CELL_STORES<W::CHUNK>;
    RunStores<W, WIDE> stores;
    size_t row = offset_column_row(offset_column_width);
    for (size_t store = 0; store < stores.LOW_STORES; ++store) {
        stores.low_shuffle[store] = P::load_table(table.low_shuffle[row][store].bytes);
        stores.low_text[store] = P::load_table(table.low_text[row][store].bytes);
    }
    for (size_t store = 0; store < stores.HIGH_STORES; ++store) {
        stores.high_shuffle[store] = P::load_table(table.high_shuffle[store].bytes);
        stores.high_text[store] =
            P::load_table(table.high_text[static_cast<size_t>(tail)][store].bytes);
    }
    stores.offset_column_width = offset_column_width;
    return stores;
}

// The first store's fixed text with the offset digits of a run of lines
// that differ only in their sixteens digit, that digit 0.
template <typename W, bool WITH_OFFSET, bool WIDE>
[[gnu::always_inline]] inline typename W::Vector
first_store_text(const RunStores<W, WIDE>& stores, uint64_t offset, size_t digit_count) {
    if constexpr (WITH_OFFSET) {
        return W::Primitives::either(stores.low_text[0],
                                     W::offset_digit_text(offset & ~uint64_t{0xf0}, digit_count));
    } else {
        return stores.low_text[0];
    }
}

// Writes the offset and hexadecimal columns of a line and what follows the
// cells. first_text is the first store's text (see first_store_text), its
// sixteens digit 0, which flip turns into the line's own (with offsets).
template <typename W, bool WITH_OFFSET, bool WIDE>
[[gnu::always_inline]] inline void
store_whole_cells(typename W::Vector line, const RunStores<W, WIDE>& stores,
                  typename W::Vector first_text, const VectorBytes<W::CHUNK>* flip, char* out) {
    using P = typename W::Primitives;
    DigitPairs<P> pairs = digit_pairs<P>(line);
    typename W::Vector first = P::either(P::look_up(pairs.low, stores.low_shuffle[0]), first_text);
    if constexpr (WITH_OFFSET) {
        first = P::flip(first, P::load_table(flip->bytes));
    }
    P::store_vector(out, first);
    for (size_t store = 1; store < stores.LOW_STORES; ++store) {
        P::store_vector(
            out + store * W::CHUNK,
            P::either(P::look_up(pairs.low, stores.low_shuffle[store]), stores.low_text[store]));
    }
    char* high = out + stores.offset_column_width + LOW_CELL_BYTES;
    for (size_t store = 0; store < stores.HIGH_STORES; ++store) {
        P::store_vector(
            high + store * W::CHUNK,
            P::either(P::look_up(pairs.high, stores.high_shuffle[store]), stores.high_text[store]));
    }
}

} // namespace
