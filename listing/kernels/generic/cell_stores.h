#pragma once

// The hexadecimal and offset columns of lines built whole in registers (see
// whole_lines.h): the shuffles and the fixed text of every store, for
// vectors of CHUNK bytes.
//
// A line is built from its 16 bytes loaded into every lane and written by
// whole-vector stores in order along the line; each store may leave scratch
// past its end, which a later store overwrites. No narrow store writes into
// bytes a wider one has just written: the processor holds it until the wider
// one is done. The hexadecimal column splits at the space of cell 7, where
// the digits of bytes 0 to 7 give way to those of bytes 8 to 15. The low
// part is the offset column and cell bytes 0 to 22, stored at 0, CHUNK,
// ...; the high part is that space, cells 8 to 15 and what follows the cells
// (the line end, or the space before the character column), stored from its
// own start. So no store needs the digits of both halves of the line.
//
// One -C line at offset 0x12345670 in 32-byte stores: its offset column is
// ten bytes wide, one more than NARROW_OFFSET_COLUMN_WIDTH (9 for 16- and
// 32-byte stores), so its low part takes two stores (up to seven digits it
// takes one):
//
//   0         10                      33                        58 59              75 77
//   12345670  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f   |................|\n
//   [low 0: offset column, cell bytes 0-21][low 1: byte 22, then scratch .........)
//                                         [high: cell bytes 23-47 and " ", scratch)
//                                                                [chars: 16 characters,
//                                                                 line end at 16, scratch)

#include "listing/kernels/generic/byte_tables.h"
#include "listing/line_layout.h"

#include <algorithm>
#include <cstddef>

namespace {

// CHUNK bytes of a table, on a CHUNK boundary, as load_table reads them.
template <size_t SIZE> struct VectorBytes { alignas(SIZE) unsigned char bytes[SIZE]; };

constexpr size_t LOW_CELL_BYTES = 23;

// Offsets whose column fits in the first 16 bytes of the line; wider ones
// (from 2^56 on) go a line at a time.
constexpr size_t MAX_WHOLE_LINE_DIGITS = 14;
constexpr size_t MAX_WHOLE_LINE_OFFSET_COLUMN_WIDTH = MAX_WHOLE_LINE_DIGITS + OFFSET_SPACES;
constexpr size_t WHOLE_LINE_DIGIT_COUNTS = MAX_WHOLE_LINE_DIGITS - MIN_OFFSET_DIGITS + 1;

// The table rows of the low part: no offset column, then each digit count.
constexpr size_t OFFSET_COLUMN_ROWS = WHOLE_LINE_DIGIT_COUNTS + 1;

// The row of an offset column width (0 without the column).
constexpr size_t offset_column_row(size_t column_width) {
    return column_width == 0 ? 0 : column_width - MIN_OFFSET_COLUMN_WIDTH + 1;
}

constexpr size_t offset_column_width_of_row(size_t row) {
    return row == 0 ? 0 : row + MIN_OFFSET_COLUMN_WIDTH - 1;
}

// What follows the cells: a line end, or the character column's space.
enum class CellsTail : unsigned char { lf, crlf, column };
constexpr size_t CELLS_TAILS = 3;

constexpr CellsTail cells_tail(ColumnStyle style, const LineEndText& end) {
    return style != ColumnStyle::none ? CellsTail::column
           : end.length == 2          ? CellsTail::crlf
                                      : CellsTail::lf;
}

// Where cell byte c takes its digit from the digit pairs of its half of the
// line (pair p at 2p, the high nibble's digit first); ZEROING for a space.
constexpr unsigned char cell_digit_index(size_t cell_byte) {
    return cell_byte % 3 == 2 ? ZEROING
                              : static_cast<unsigned char>(cell_byte / 3 % 8 * 2 + cell_byte % 3);
}

// The shuffles and the fixed text (spaces, line ends) of every store of the
// hexadecimal column. Offset digits are not in the text: the kernel adds
// them.
template <size_t CHUNK> struct CellStores {
    // The low part's stores: LOW_STORES for the widest offset column,
    // NARROW_LOW_STORES for the narrowest (and for none). Columns up to
    // NARROW_OFFSET_COLUMN_WIDTH wide take the narrow count; wider ones take
    // one store more, where CHUNK is below 64: one 64-byte store holds the
    // low part of every width.
    static constexpr size_t LOW_STORES =
        (MAX_WHOLE_LINE_OFFSET_COLUMN_WIDTH + LOW_CELL_BYTES + CHUNK - 1) / CHUNK;
    static constexpr size_t NARROW_LOW_STORES =
        (MIN_OFFSET_COLUMN_WIDTH + LOW_CELL_BYTES + CHUNK - 1) / CHUNK;
    static constexpr size_t NARROW_OFFSET_COLUMN_WIDTH =
        std::min(NARROW_LOW_STORES * CHUNK - LOW_CELL_BYTES, MAX_WHOLE_LINE_OFFSET_COLUMN_WIDTH);
    static_assert(LOW_STORES <= NARROW_LOW_STORES + 1, "a wide offset column adds one store");
    // The high part with a two-byte line end.
    static constexpr size_t HIGH_STORES = (CELL_BYTES - LOW_CELL_BYTES + 2 + CHUNK - 1) / CHUNK;
    VectorBytes<CHUNK> low_shuffle[OFFSET_COLUMN_ROWS][LOW_STORES];
    VectorBytes<CHUNK> low_text[OFFSET_COLUMN_ROWS][LOW_STORES];
    VectorBytes<CHUNK> high_shuffle[HIGH_STORES];
    VectorBytes<CHUNK> high_text[CELLS_TAILS][HIGH_STORES];
};

template <size_t CHUNK> constexpr void fill_low_stores(CellStores<CHUNK>& stores) {
    for (size_t row = 0; row < OFFSET_COLUMN_ROWS; ++row) {
        size_t width = offset_column_width_of_row(row);
        size_t digits = row == 0 ? 0 : width - OFFSET_SPACES;
        for (size_t store = 0; store < CellStores<CHUNK>::LOW_STORES; ++store) {
            for (size_t index = 0; index < CHUNK; ++index) {
                size_t position = store * CHUNK + index;
                unsigned char shuffle = ZEROING;
                unsigned char text = 0;
                if (position >= digits && position < width) {
                    text = ' ';
                } else if (position >= width && position < width + LOW_CELL_BYTES) {
                    shuffle = cell_digit_index(position - width);
                    text = shuffle == ZEROING ? ' ' : 0;
                }
                stores.low_shuffle[row][store].bytes[index] = shuffle;
                stores.low_text[row][store].bytes[index] = text;
            }
        }
    }
}

template <size_t CHUNK> constexpr void fill_high_stores(CellStores<CHUNK>& stores) {
    const LineEndText ends[2] = {line_end_text(LineEnd::lf), line_end_text(LineEnd::crlf)};
    for (size_t store = 0; store < CellStores<CHUNK>::HIGH_STORES; ++store) {
        for (size_t index = 0; index < CHUNK; ++index) {
            size_t cell_byte = LOW_CELL_BYTES + store * CHUNK + index;
            unsigned char shuffle = ZEROING;
            unsigned char text[CELLS_TAILS] = {};
            if (cell_byte < CELL_BYTES) {
                shuffle = cell_digit_index(cell_byte);
                for (unsigned char& tail : text) {
                    tail = shuffle == ZEROING ? ' ' : 0;
                }
            } else if (cell_byte < CELL_BYTES + 2) {
                for (size_t end = 0; end < 2; ++end) {
                    text[end] = static_cast<unsigned char>(ends[end].bytes[cell_byte - CELL_BYTES]);
                }
                text[static_cast<size_t>(CellsTail::column)] = cell_byte == CELL_BYTES ? ' ' : 0;
            }
            stores.high_shuffle[store].bytes[index] = shuffle;
            for (size_t tail = 0; tail < CELLS_TAILS; ++tail) {
                stores.high_text[tail][store].bytes[index] = text[tail];
            }
        }
    }
}

template <size_t CHUNK> constexpr CellStores<CHUNK> make_cell_stores() {
    CellStores<CHUNK> stores{};
    fill_low_stores(stores);
    fill_high_stores(stores);
    return stores;
}

template <size_t CHUNK> constexpr CellStores<CHUNK> CELL_STORES = make_cell_stores<CHUNK>();

// Within a run of 16 lines whose offsets differ only in bits 4 to 7, the
// offset columns differ only in their second digit from the right, the
// sixteens digit. The kernel builds the column once for the run with that
// digit 0, and flips it for each line with one of these: its digit's bits
// against '0'. By digit count (from MIN_OFFSET_DIGITS on), then sixteens
// digit.
template <size_t CHUNK> struct DigitFlips {
    VectorBytes<CHUNK> by_digit_count[WHOLE_LINE_DIGIT_COUNTS][16];
};

template <size_t CHUNK> constexpr DigitFlips<CHUNK> make_digit_flips() {
    DigitFlips<CHUNK> flips{};
    for (size_t digits = MIN_OFFSET_DIGITS; digits <= MAX_WHOLE_LINE_DIGITS; ++digits) {
        for (size_t digit = 0; digit < 16; ++digit) {
            // The sixteens digit is the column's second from the right.
            flips.by_digit_count[digits - MIN_OFFSET_DIGITS][digit].bytes[digits - 2] =
                static_cast<unsigned char>('0' ^ HEX_DIGITS_16.bytes[digit]);
        }
    }
    return flips;
}

template <size_t CHUNK> constexpr DigitFlips<CHUNK> DIGIT_FLIPS = make_digit_flips<CHUNK>();

} // namespace
