#pragma once

// What the vector kernels share whatever their instruction set: the byte
// tables their shuffles look up, the offset column's width, and the line
// loop. Everything sits in an unnamed namespace, so each kernel file that
// includes it gets its own copy compiled for its own instruction set, and
// none can reach the baseline code through the linker.

#include "listing/kernels/kernel_tables.h"
#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Bytes16 {
    alignas(16) unsigned char bytes[16];
};

// A shuffle index that yields 0: the high bit for x86, out of range for
// ARM's table lookups.
constexpr unsigned char ZEROING = 0x80;

// Puts the last digit_count of an offset's 16 digits first, most
// significant first. Digit pairs come least significant byte first, high
// nibble first within each pair.
constexpr Bytes16 offset_order(size_t digit_count) {
    Bytes16 order{};
    for (size_t index = 0; index < 16; ++index) {
        order.bytes[index] = ZEROING;
        if (index < digit_count) {
            size_t nibble = digit_count - 1 - index; // 0 is the least significant
            order.bytes[index] = static_cast<unsigned char>((nibble / 2) * 2 + (nibble % 2 == 0));
        }
    }
    return order;
}

struct OffsetOrders {
    Bytes16 by_digit_count[17];
};

constexpr OffsetOrders make_offset_orders() {
    OffsetOrders orders{};
    for (size_t digits = 0; digits <= 16; ++digits) {
        orders.by_digit_count[digits] = offset_order(digits);
    }
    return orders;
}

constexpr Bytes16 HEX_DIGITS_16 = {
    {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'}};
constexpr OffsetOrders OFFSET_ORDERS = make_offset_orders();

// A table from each entity bit (1, 2, 4 or 8, see ENTITY_CHARACTERS) to
// value(its character).
template <typename Value> constexpr Bytes16 by_entity_bit(Value value) {
    Bytes16 table{};
    for (int bit = 0; bit < 4; ++bit) {
        table.bytes[1 << bit] = value(ENTITY_CHARACTERS[bit]);
    }
    return table;
}

// Each character's bit, by its high and by its low nibble: the two agree on
// a bit only for the character that has both nibbles.
constexpr Bytes16 entity_bits_by_nibble(bool high) {
    Bytes16 bits{};
    for (int bit = 0; bit < 4; ++bit) {
        auto character = static_cast<unsigned char>(ENTITY_CHARACTERS[bit]);
        bits.bytes[high ? character >> 4 : character & 15] |= static_cast<unsigned char>(1 << bit);
    }
    return bits;
}

constexpr Bytes16 ENTITY_BITS_BY_HIGH_NIBBLE = entity_bits_by_nibble(true);
constexpr Bytes16 ENTITY_BITS_BY_LOW_NIBBLE = entity_bits_by_nibble(false);

// By entity bit: the class (see ESCAPE_GROUPS); what turns the character
// into the second letter of its entity; and the characters its entity adds.
constexpr Bytes16 CLASS_OF_BIT = by_entity_bit(escape_class_of);
constexpr Bytes16 OWN_LETTER_OF_BIT = by_entity_bit([](char character) {
    return static_cast<unsigned char>(character ^ html_entity_for(character)[1]);
});
constexpr Bytes16 EXTRA_OF_BIT = by_entity_bit([](char character) {
    return static_cast<unsigned char>(std::char_traits<char>::length(html_entity_for(character)) -
                                      1);
});

// Writes the line end; its two bytes are always stored.
[[gnu::always_inline]] inline size_t store_line_end(const LineEndText& end, char* out) {
    std::memcpy(out, end.bytes, 2);
    return end.length;
}

// The offset column's width for the lines from offset on, and the offset at
// which it next grows.
struct OffsetWidth {
    size_t digit_count;
    uint64_t wider_from; // 0 when no offset is wider
};

inline OffsetWidth offset_width(uint64_t offset) {
    size_t digits = offset_digit_count(offset);
    return {digits, digits < 16 ? uint64_t{1} << (digits * 4) : 0};
}

// The line code below runs on any 128-bit instruction set through OPS, a
// struct of static functions that each kernel file defines for its own:
//   Vector                           a vector of 16 bytes
//   load_line(bytes)                 16 bytes from anywhere
//   load_table(bytes)                16 bytes from a 16-byte boundary
//   store_vector(out, vector)        16 bytes to anywhere
//   look_up(table, indices)          table[index] for each byte, 0 for ZEROING
//   store_offset(offset, digit_count, out)   the offset column; its length
//   store_cells(line, out)           the 48 characters of the cells
//   display_chars(line, raw)         the display character of each byte
//   entity_bits(chars)               each character's entity bit, or 0
//   has_entities(bits)               whether any bit is set
//   group_keys(bits)                 the four group keys, one per byte
//   with_own_letters(chars, bits)    second letters of entities in place
//   half_line_source(letters, half)  the source vector of half a line

// Writes " ", the 16 characters and the line end.
template <typename OPS>
[[gnu::always_inline]] inline size_t store_plain_column(typename OPS::Vector chars,
                                                        const LineEndText& end, char* out) {
    out[0] = ' ';
    OPS::store_vector(out + 1, chars);
    return 17 + store_line_end(end, out + 17);
}

// Writes the text of a group of length bytes from its table entry; 16 or 32
// bytes are stored, the bytes past length being scratch. Most groups hold
// at most two entities and fit in one store.
template <typename OPS>
[[gnu::always_inline]] inline void store_group_text(typename OPS::Vector source,
                                                    const unsigned char* order, size_t length,
                                                    char* out) {
    OPS::store_vector(out, OPS::look_up(source, OPS::load_table(order)));
    if (length > 16) {
        OPS::store_vector(out + 16, OPS::look_up(source, OPS::load_table(order + 16)));
    }
}

// Writes the escaped text of group GROUP of a line.
template <typename OPS, int GROUP>
[[gnu::always_inline]] inline char* store_escaped_group(typename OPS::Vector source, uint32_t keys,
                                                        char* out) {
    unsigned key = (keys >> (GROUP * 8)) & 0xff;
    size_t length = ESCAPE_GROUPS.length[key];
    store_group_text<OPS>(source, ESCAPE_GROUPS.order[GROUP % 2][key], length, out);
    return out + length;
}

// Writes " ", the characters with their entities, and the line end, four
// characters at a time through the group table: no branch depends on
// where the entities fall.
template <typename OPS>
inline size_t store_escaped_column(typename OPS::Vector chars, typename OPS::Vector bits,
                                   const LineEndText& end, char* out) {
    uint32_t keys = OPS::group_keys(bits);
    typename OPS::Vector letters = OPS::with_own_letters(chars, bits);
    typename OPS::Vector first_half = OPS::half_line_source(letters, 0);
    typename OPS::Vector second_half = OPS::half_line_source(letters, 1);
    char* next = out;
    *next++ = ' ';
    next = store_escaped_group<OPS, 0>(first_half, keys, next);
    next = store_escaped_group<OPS, 1>(first_half, keys, next);
    next = store_escaped_group<OPS, 2>(second_half, keys, next);
    next = store_escaped_group<OPS, 3>(second_half, keys, next);
    next += store_line_end(end, next);
    return static_cast<size_t>(next - out);
}

template <typename OPS, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_column(typename OPS::Vector bytes,
                                                  const LineEndText& end, char* out) {
    if constexpr (STYLE == ColumnStyle::none) {
        return store_line_end(end, out);
    } else {
        typename OPS::Vector chars = OPS::display_chars(bytes, is_raw(STYLE));
        if constexpr (is_html(STYLE)) {
            if (typename OPS::Vector bits = OPS::entity_bits(chars); OPS::has_entities(bits)) {
                return store_escaped_column<OPS>(chars, bits, end, out);
            }
        }
        return store_plain_column<OPS>(chars, end, out);
    }
}

// One full line at offset, its offset column digit_count digits wide.
template <typename OPS, bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_line_of_width(const unsigned char* bytes,
                                                         uint64_t offset, size_t digit_count,
                                                         const LineEndText& end, char* out) {
    char* next = out;
    if constexpr (WITH_OFFSET) {
        next += OPS::store_offset(offset, digit_count, next);
    }
    typename OPS::Vector line = OPS::load_line(bytes);
    OPS::store_cells(line, next);
    next += 48;
    next += store_column<OPS, STYLE>(line, end, next);
    return static_cast<size_t>(next - out);
}

// How many of line_count lines from offset on start below width.wider_from,
// so that their offsets share width: one at least.
inline size_t lines_of_width(const OffsetWidth& width, uint64_t offset, size_t line_count) {
    if (width.wider_from == 0) {
        return line_count;
    }
    uint64_t same_width = (width.wider_from - offset + BYTES_PER_LINE - 1) / BYTES_PER_LINE;
    return same_width < line_count ? static_cast<size_t>(same_width) : line_count;
}

// Full lines one at a time from offset on; returns the bytes written. The
// lines go in runs that share one offset width, so the line loop itself
// neither checks the width nor calls out, and keeps its constants in
// registers.
template <typename OPS, bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_lines(const unsigned char* bytes, size_t line_count,
                                                 uint64_t offset, const LineEndText& end,
                                                 char* out) {
    char* next = out;
    while (line_count > 0) {
        OffsetWidth width = offset_width(offset);
        size_t run = WITH_OFFSET ? lines_of_width(width, offset, line_count) : line_count;
        for (size_t line = 0; line < run; ++line) {
            next += store_line_of_width<OPS, WITH_OFFSET, STYLE>(bytes, offset, width.digit_count,
                                                                 end, next);
            bytes += BYTES_PER_LINE;
            offset += BYTES_PER_LINE;
        }
        line_count -= run;
    }
    return static_cast<size_t>(next - out);
}

// Calls LINES<WITH_OFFSET, STYLE>::run for the layout, so no choice of
// layout is made inside the line loop.
template <template <bool, ColumnStyle> class LINES>
size_t dispatch_lines(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                      const LineLayout& layout, char* out) {
    const LineEndText end = line_end_text(layout.line_end);
    auto run = [&]<bool WITH_OFFSET>() {
        switch (layout.column) {
        case ColumnStyle::none:
            return LINES<WITH_OFFSET, ColumnStyle::none>::run(bytes, line_count, first_offset, end,
                                                              out);
        case ColumnStyle::plain:
            return LINES<WITH_OFFSET, ColumnStyle::plain>::run(bytes, line_count, first_offset, end,
                                                               out);
        case ColumnStyle::raw:
            return LINES<WITH_OFFSET, ColumnStyle::raw>::run(bytes, line_count, first_offset, end,
                                                             out);
        case ColumnStyle::html:
            return LINES<WITH_OFFSET, ColumnStyle::html>::run(bytes, line_count, first_offset, end,
                                                              out);
        case ColumnStyle::html_raw:
            return LINES<WITH_OFFSET, ColumnStyle::html_raw>::run(bytes, line_count, first_offset,
                                                                  end, out);
        }
        return size_t{0};
    };
    return layout.with_offset ? run.template operator()<true>() : run.template operator()<false>();
}

// Lines one at a time through OPS, for dispatch_lines.
template <typename OPS> struct OneLineAtATime {
    template <bool WITH_OFFSET, ColumnStyle STYLE> struct Lines {
        static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                          const LineEndText& end, char* out) {
            return store_lines<OPS, WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
        }
    };
};

// ---- Lines built whole in registers ----
//
// Where a kernel has whole-vector stores of CHUNK bytes (16 or 32) and byte
// shuffles within each 16-byte lane, a line is built in registers from its
// 16 bytes loaded into every lane, and written by whole-vector stores in
// order along the line; each store may leave scratch past its end, which a
// later store overwrites. No narrow store writes into bytes a wider one
// has just written: the processor holds it until the wider one is done.
//
// The hexadecimal column splits at the space of cell 7, where the digits
// of bytes 0 to 7 give way to those of bytes 8 to 15. The low part is the
// offset column and cell bytes 0 to 22, stored at 0, CHUNK, ...; the high
// part is that space, cells 8 to 15 and what follows the cells (the line
// end, or the space before the character column), stored from its own
// start. So no store needs the digits of both halves of the line.

template <size_t SIZE> struct VectorBytes {
    alignas(SIZE < 32 ? 16 : 32) unsigned char bytes[SIZE];
};

constexpr size_t LOW_CELL_BYTES = 23;
constexpr size_t CELL_BYTES = BYTES_PER_LINE * 3;

// Offsets whose column fits in the first 16 bytes of the line; wider ones
// (from 2^56 on) go a line at a time.
constexpr size_t MAX_WHOLE_LINE_DIGITS = 14;

// The offset column's width: 0 without it, else its digits and two spaces.
// The table rows: no offset column, then 6 to 14 digits.
constexpr size_t OFFSET_WIDTH_ROWS = MAX_WHOLE_LINE_DIGITS - 6 + 2;

constexpr size_t offset_width_row(size_t offset_width) {
    return offset_width == 0 ? 0 : offset_width - 7;
}

// Offsets up to this width leave the low part within 32 bytes.
constexpr size_t NARROW_OFFSET_WIDTH = 32 - LOW_CELL_BYTES;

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

// The shuffle orders and the fixed text (spaces, line ends) of every store
// of the hexadecimal column, for vectors of CHUNK bytes. Offset digits are
// not in the text: the kernel adds them.
template <size_t CHUNK> struct CellStores {
    // Enough for the widest offset column.
    static constexpr size_t LOW_STORES = (16 + LOW_CELL_BYTES + CHUNK - 1) / CHUNK;
    static constexpr size_t NARROW_LOW_STORES = (NARROW_OFFSET_WIDTH + LOW_CELL_BYTES) / CHUNK;
    // The high part with a two-byte line end.
    static constexpr size_t HIGH_STORES = (CELL_BYTES - LOW_CELL_BYTES + 2 + CHUNK - 1) / CHUNK;
    VectorBytes<CHUNK> low_order[OFFSET_WIDTH_ROWS][LOW_STORES];
    VectorBytes<CHUNK> low_text[OFFSET_WIDTH_ROWS][LOW_STORES];
    VectorBytes<CHUNK> high_order[HIGH_STORES];
    VectorBytes<CHUNK> high_text[CELLS_TAILS][HIGH_STORES];
};

template <size_t CHUNK> constexpr CellStores<CHUNK> make_cell_stores() {
    using Stores = CellStores<CHUNK>;
    Stores stores{};
    for (size_t row = 0; row < OFFSET_WIDTH_ROWS; ++row) {
        size_t width = row == 0 ? 0 : row + 7;
        size_t digits = row == 0 ? 0 : width - 2;
        for (size_t store = 0; store < Stores::LOW_STORES; ++store) {
            for (size_t index = 0; index < CHUNK; ++index) {
                size_t position = store * CHUNK + index;
                unsigned char order = ZEROING;
                unsigned char text = 0;
                if (position >= digits && position < width) {
                    text = ' ';
                } else if (position >= width && position < width + LOW_CELL_BYTES) {
                    order = cell_digit_index(position - width);
                    text = order == ZEROING ? ' ' : 0;
                }
                stores.low_order[row][store].bytes[index] = order;
                stores.low_text[row][store].bytes[index] = text;
            }
        }
    }
    const LineEndText ends[2] = {line_end_text(LineEnd::lf), line_end_text(LineEnd::crlf)};
    for (size_t store = 0; store < Stores::HIGH_STORES; ++store) {
        for (size_t index = 0; index < CHUNK; ++index) {
            size_t cell_byte = LOW_CELL_BYTES + store * CHUNK + index;
            unsigned char order = ZEROING;
            unsigned char text[CELLS_TAILS] = {};
            if (cell_byte < CELL_BYTES) {
                order = cell_digit_index(cell_byte);
                for (unsigned char& tail : text) {
                    tail = order == ZEROING ? ' ' : 0;
                }
            } else if (cell_byte < CELL_BYTES + 2) {
                for (size_t end = 0; end < 2; ++end) {
                    text[end] = static_cast<unsigned char>(ends[end].bytes[cell_byte - CELL_BYTES]);
                }
                text[static_cast<size_t>(CellsTail::column)] = cell_byte == CELL_BYTES ? ' ' : 0;
            }
            stores.high_order[store].bytes[index] = order;
            for (size_t tail = 0; tail < CELLS_TAILS; ++tail) {
                stores.high_text[tail][store].bytes[index] = text[tail];
            }
        }
    }
    return stores;
}

template <size_t CHUNK> constexpr CellStores<CHUNK> CELL_STORES = make_cell_stores<CHUNK>();

// Within a run of 16 lines whose offsets differ only in bits 4 to 7, the
// offset columns differ only in their second digit from the right. The
// kernel builds the column once for the run with that digit 0, and flips it
// for each line with one of these: its digit's bits against '0'. By digit
// count (6 to MAX_WHOLE_LINE_DIGITS), then line.
template <size_t CHUNK> struct DigitFlips {
    VectorBytes<CHUNK> by_line[MAX_WHOLE_LINE_DIGITS - 5][16];
};

template <size_t CHUNK> constexpr DigitFlips<CHUNK> make_digit_flips() {
    DigitFlips<CHUNK> flips{};
    for (size_t digits = 6; digits <= MAX_WHOLE_LINE_DIGITS; ++digits) {
        for (size_t line = 0; line < 16; ++line) {
            flips.by_line[digits - 6][line].bytes[digits - 2] =
                static_cast<unsigned char>('0' ^ HEX_DIGITS_16.bytes[line]);
        }
    }
    return flips;
}

template <size_t CHUNK> constexpr DigitFlips<CHUNK> DIGIT_FLIPS = make_digit_flips<CHUNK>();

// HTML lines are planned a block at a time before any of them is written:
// where each group of four characters goes and which table entry writes it
// come from plain loads, not from lookups of the groups before it.
constexpr size_t PLAN_LINES = 64;

// The plan of one line.
struct HtmlLinePlan {
    uint16_t entry_offsets[4]; // of each group's entry, in bytes from ESCAPE_GROUPS.order
    unsigned char starts[4];   // where each group's text starts in the line
    unsigned char unused[3];
    unsigned char length; // the whole line's, line end included
};
static_assert(sizeof(HtmlLinePlan) == 16);

// The group tables: place 0 and 1 as ESCAPE_GROUPS has them, and the last
// group of a line, which also writes the line end from bytes 15 and 0 of
// its source (see line_end_source).
constexpr size_t LAST_GROUP_PLACE = 2;

// The plan of a line each of whose halves holds at most one character with
// an entity (see SPARSE_ESCAPES), as 16-bit words.
struct SparseLinePlan {
    uint16_t first_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t length;      // the whole line's, line end included
    // The halves' index sums ORed: 128 or more where a half holds more than
    // one character with an entity, and the line takes the groups' way.
    uint16_t halves;
    uint16_t unused;
    uint16_t second_entry; // in bytes from SPARSE_ESCAPES.first
    uint16_t unused_too[3];
};
static_assert(sizeof(SparseLinePlan) == 16);

struct HtmlPlans {
    alignas(32) HtmlLinePlan lines[PLAN_LINES];
    alignas(32) SparseLinePlan sparse[PLAN_LINES];
    // By half line, then line: the source vectors (see ESCAPE_GROUPS). Byte
    // 15 holds the line end's first byte in the first half's, its second
    // byte in the second half's.
    alignas(32) unsigned char sources[2][PLAN_LINES][16];
};

// The shared letters with the line end's bytes in their free bytes, so that
// the source vectors of a line's halves carry them in byte 15.
constexpr VectorBytes<16> shared_letters(const LineEndText& end) {
    VectorBytes<16> shared{};
    for (size_t index = 0; index < 16; ++index) {
        shared.bytes[index] = ESCAPE_LETTERS.bytes[index];
    }
    shared.bytes[7] = static_cast<unsigned char>(end.bytes[0]);
    shared.bytes[15] = static_cast<unsigned char>(end.bytes[1]);
    return shared;
}

// The fixed parts of a planned line: the group entry of each place, the
// start of the character column's text, and the length of a line without
// entities.
struct HtmlPlanConstants {
    uint32_t starts;        // of the groups, by byte
    uint32_t length;        // in byte 3
    uint16_t sparse_length; // of a sparse line (see SparseLinePlan)
    VectorBytes<16> shared; // see shared_letters
};

inline HtmlPlanConstants html_plan_constants(size_t offset_width, const LineEndText& end) {
    auto column = static_cast<uint32_t>(offset_width + CELL_BYTES + 1);
    auto length = static_cast<uint32_t>(column + BYTES_PER_LINE + end.length);
    return {column * 0x01010101u + 0x0c080400u, length << 24, static_cast<uint16_t>(length),
            shared_letters(end)};
}

// The table entry offsets each group adds to 32 times its key (in 16-bit
// halves: groups 0 and 1, then 2 and 3).
constexpr uint32_t GROUP_ENTRY_BASES[2] = {
    1u * ESCAPE_GROUP_KEYS * 32 << 16,
    static_cast<uint32_t>(LAST_GROUP_PLACE* ESCAPE_GROUP_KEYS * 32) << 16};

// Writes the character column of planned line `line` from the plan: four
// groups, each one store of GROUPS::CHUNK bytes (and a second where CHUNK is
// 16 and the group's text is longer).
template <typename GROUPS>
[[gnu::always_inline]] inline size_t store_planned_line_column(const HtmlPlans& plans, size_t line,
                                                               typename GROUPS::Vector line_end,
                                                               char* out) {
    using OPS = GROUPS;
    const HtmlLinePlan& plan = plans.lines[line];
    typename OPS::Vector first_half = OPS::load_source(plans.sources[0][line]);
    typename OPS::Vector second_half = OPS::load_source(plans.sources[1][line]);
    typename OPS::Vector sources[4] = {first_half, first_half, second_half,
                                       OPS::with_line_end(second_half, line_end)};
    const auto* entries = &ESCAPE_GROUPS.order[0][0][0];
    for (size_t group = 0; group < 4; ++group) {
        const unsigned char* entry = entries + plan.entry_offsets[group];
        char* text = out + plan.starts[group];
        OPS::store_vector(text, OPS::look_up(sources[group], OPS::load_table(entry)));
        if constexpr (OPS::CHUNK < 2 * 16) {
            size_t end = group < 3 ? plan.starts[group + 1] : plan.length;
            if (end - plan.starts[group] > OPS::CHUNK) {
                OPS::store_vector(
                    text + OPS::CHUNK,
                    OPS::look_up(sources[group], OPS::load_table(entry + OPS::CHUNK)));
            }
        }
    }
    return plan.length;
}

// Writes the character column of a sparse planned line (see SPARSE_ESCAPES)
// in one store of 32 bytes, from its halves' source vectors in both lanes.
template <typename OPS>
[[gnu::always_inline]] inline void
store_sparse_line_column(const SparseLinePlan& plan, typename OPS::Vector first_half,
                         typename OPS::Vector second_half, char* out) {
    const unsigned char* entries = &SPARSE_ESCAPES.first[0][0][0];
    typename OPS::Vector first =
        OPS::look_up(first_half, OPS::load_table(entries + plan.first_entry));
    typename OPS::Vector second =
        OPS::look_up(second_half, OPS::load_table(entries + plan.second_entry));
    OPS::store_vector(out, OPS::either(first, second));
}

// The stores of one run of lines: its offset width's low part, and the high
// part with its tail.
template <typename OPS, bool WIDE> struct RunStores {
    static constexpr size_t LOW_STORES = CellStores<OPS::CHUNK>::NARROW_LOW_STORES + (WIDE ? 1 : 0);
    static constexpr size_t HIGH_STORES = CellStores<OPS::CHUNK>::HIGH_STORES;
    typename OPS::Vector low_order[LOW_STORES];
    typename OPS::Vector low_text[LOW_STORES];
    typename OPS::Vector high_order[HIGH_STORES];
    typename OPS::Vector high_text[HIGH_STORES];
    size_t offset_width;
};

template <typename OPS, bool WIDE>
[[gnu::always_inline]] inline RunStores<OPS, WIDE> run_stores(size_t offset_width, CellsTail tail) {
    constexpr const CellStores<OPS::CHUNK>& table = CELL_STORES<OPS::CHUNK>;
    RunStores<OPS, WIDE> stores;
    size_t row = offset_width_row(offset_width);
    for (size_t store = 0; store < stores.LOW_STORES; ++store) {
        stores.low_order[store] = OPS::load_table(table.low_order[row][store].bytes);
        stores.low_text[store] = OPS::load_table(table.low_text[row][store].bytes);
    }
    for (size_t store = 0; store < stores.HIGH_STORES; ++store) {
        stores.high_order[store] = OPS::load_table(table.high_order[store].bytes);
        stores.high_text[store] =
            OPS::load_table(table.high_text[static_cast<size_t>(tail)][store].bytes);
    }
    stores.offset_width = offset_width;
    return stores;
}

// The column's fixed parts for a run. Planned HTML lines are written
// through OPS::GroupOps.
template <typename OPS> struct ColumnParts {
    typename OPS::Vector chars_line_end;          // as OPS::store_chars_column takes it
    typename OPS::GroupOps::Vector html_line_end; // as GroupOps::with_line_end takes it
    size_t line_end_length;
    HtmlPlans* plans;
    HtmlPlanConstants plan_constants;
    typename OPS::Vector shared; // the shared letters in every lane (see shared_letters)
    bool sparse;                 // the block's plans are sparse (see SPARSE_ESCAPES)
    size_t grouped_lines;        // of a sparse block, the lines that took the groups' way
};

// One full line. first_text is the first store's fixed text with this run's
// offset digits, flip the bits that turn its digit into this line's. SPARSE:
// the line's block is planned the sparse way.
template <typename OPS, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE, bool SPARSE>
[[gnu::always_inline]] inline size_t
store_whole_line(const unsigned char* bytes, const RunStores<OPS, WIDE>& stores,
                 typename OPS::Vector first_text, const VectorBytes<OPS::CHUNK>& flip,
                 ColumnParts<OPS>& column, size_t planned, char* out) {
    using Vector = typename OPS::Vector;
    Vector line = OPS::load_line(bytes);
    auto pairs = OPS::digit_pairs(line);
    Vector first = OPS::either(OPS::look_up(pairs.low, stores.low_order[0]), first_text);
    if constexpr (WITH_OFFSET) {
        first = OPS::flip(first, OPS::load_table(flip.bytes));
    }
    OPS::store_vector(out, first);
    for (size_t store = 1; store < stores.LOW_STORES; ++store) {
        OPS::store_vector(
            out + store * OPS::CHUNK,
            OPS::either(OPS::look_up(pairs.low, stores.low_order[store]), stores.low_text[store]));
    }
    char* high = out + stores.offset_width + LOW_CELL_BYTES;
    for (size_t store = 0; store < stores.HIGH_STORES; ++store) {
        OPS::store_vector(high + store * OPS::CHUNK,
                          OPS::either(OPS::look_up(pairs.high, stores.high_order[store]),
                                      stores.high_text[store]));
    }
    size_t cells_end = stores.offset_width + CELL_BYTES;
    if constexpr (STYLE == ColumnStyle::none) {
        return cells_end + column.line_end_length;
    } else if constexpr (is_html(STYLE) && !OPS::PLANNED_HTML) {
        return cells_end + 1 +
               OPS::template store_html_column<is_raw(STYLE)>(line, column, out + cells_end + 1);
    } else if constexpr (is_html(STYLE)) {
        if constexpr (SPARSE) {
            const SparseLinePlan& plan = column.plans->sparse[planned];
            if (plan.halves < 128) [[likely]] {
                store_sparse_line_column<OPS>(
                    plan, OPS::load_source(column.plans->sources[0][planned]),
                    OPS::load_source(column.plans->sources[1][planned]), out + cells_end + 1);
                return plan.length;
            }
            ++column.grouped_lines;
            OPS::template plan_html_line<is_raw(STYLE)>(bytes, column.plan_constants, *column.plans,
                                                        planned);
        }
        return store_planned_line_column<typename OPS::GroupOps>(*column.plans, planned,
                                                                 column.html_line_end, out);
    } else {
        OPS::store_chars_column(OPS::display_chars(line, is_raw(STYLE)), column.chars_line_end,
                                out + cells_end + 1);
        return cells_end + 1 + BYTES_PER_LINE + column.line_end_length;
    }
}

// Lines from offset on, all of whose offsets are digit_count digits wide
// (or without the column).
template <typename OPS, bool WITH_OFFSET, bool WIDE, ColumnStyle STYLE>
inline char* store_whole_run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                             size_t digit_count, const LineEndText& end, char* next) {
    size_t offset_width = WITH_OFFSET ? digit_count + 2 : 0;
    RunStores<OPS, WIDE> stores = run_stores<OPS, WIDE>(offset_width, cells_tail(STYLE, end));
    const VectorBytes<OPS::CHUNK>* flips =
        DIGIT_FLIPS<OPS::CHUNK>.by_line[WITH_OFFSET ? digit_count - 6 : 0];
    HtmlPlans plans;
    ColumnParts<OPS> column{OPS::chars_line_end(end),
                            OPS::GroupOps::html_line_end(end),
                            end.length,
                            &plans,
                            html_plan_constants(offset_width, end),
                            {},
                            OPS::SPARSE_LINES,
                            0};
    column.shared = OPS::load_source(column.plan_constants.shared.bytes);
    size_t grouped_blocks = 0;
    while (line_count > 0) {
        size_t block = is_html(STYLE) ? std::min(line_count, PLAN_LINES) : line_count;
        if constexpr (is_html(STYLE) && OPS::PLANNED_HTML) {
            bool sparse = false;
            if constexpr (OPS::SPARSE_LINES) {
                if (column.sparse) {
                    OPS::template plan_sparse_lines<is_raw(STYLE)>(bytes, block,
                                                                   column.plan_constants, plans);
                    sparse = true;
                }
            }
            if (!sparse) {
                OPS::template plan_html_lines<is_raw(STYLE)>(bytes, block, column.plan_constants,
                                                             plans);
            }
            column.grouped_lines = 0;
        }
        for (size_t planned = 0; planned < block;) {
            // A run of lines whose offsets differ only in their second digit.
            size_t first_digit = WITH_OFFSET ? (offset >> 4) & 15 : 0;
            size_t same_digits =
                WITH_OFFSET ? std::min(block - planned, 16 - first_digit) : block - planned;
            typename OPS::Vector first_text = stores.low_text[0];
            if constexpr (WITH_OFFSET) {
                first_text = OPS::either(first_text,
                                         OPS::offset_digits(offset & ~uint64_t{0xf0}, digit_count));
            }
            const VectorBytes<OPS::CHUNK>* flip = flips + first_digit;
            auto store_same_digits = [&]<bool SPARSE>() {
                for (size_t line = 0; line < same_digits; ++line) {
                    next += store_whole_line<OPS, WITH_OFFSET, WIDE, STYLE, SPARSE>(
                        bytes, stores, first_text, flip[line], column, planned + line, next);
                    bytes += BYTES_PER_LINE;
                }
            };
            if (is_html(STYLE) && OPS::SPARSE_LINES && column.sparse) {
                store_same_digits.template operator()<is_html(STYLE) && OPS::SPARSE_LINES>();
            } else {
                store_same_digits.template operator()<false>();
            }
            planned += same_digits;
            offset += same_digits * BYTES_PER_LINE;
        }
        line_count -= block;
        if constexpr (is_html(STYLE) && OPS::SPARSE_LINES) {
            // Text whose halves often hold more entities than one goes the
            // groups' way, and is tried the sparse way again now and then.
            column.sparse =
                column.sparse ? column.grouped_lines <= block / 8 : ++grouped_blocks % 32 == 0;
        }
    }
    return next;
}

// Full lines built whole (see above), the widest offsets a line at a time
// through OPS::LineOps.
template <typename OPS, bool WITH_OFFSET, ColumnStyle STYLE>
inline size_t store_whole_lines(const unsigned char* bytes, size_t line_count, uint64_t offset,
                                const LineEndText& end, char* out) {
    char* next = out;
    while (line_count > 0) {
        OffsetWidth width = offset_width(offset);
        size_t run = WITH_OFFSET ? lines_of_width(width, offset, line_count) : line_count;
        if (!WITH_OFFSET || width.digit_count + 2 <= NARROW_OFFSET_WIDTH) {
            next = store_whole_run<OPS, WITH_OFFSET, false, STYLE>(bytes, run, offset,
                                                                   width.digit_count, end, next);
        } else if (width.digit_count <= MAX_WHOLE_LINE_DIGITS) {
            next = store_whole_run<OPS, WITH_OFFSET, true, STYLE>(bytes, run, offset,
                                                                  width.digit_count, end, next);
        } else {
            next += store_lines<typename OPS::LineOps, WITH_OFFSET, STYLE>(bytes, run, offset, end,
                                                                           next);
        }
        bytes += run * BYTES_PER_LINE;
        offset += run * BYTES_PER_LINE;
        line_count -= run;
    }
    return static_cast<size_t>(next - out);
}

// Lines built whole through OPS, for dispatch_lines.
template <typename OPS> struct WholeLines {
    template <bool WITH_OFFSET, ColumnStyle STYLE> struct Lines {
        static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                          const LineEndText& end, char* out) {
            return store_whole_lines<OPS, WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
        }
    };
};

} // namespace
