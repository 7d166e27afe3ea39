/*
 * Formats full lines of a hex listing two at a time. AvxLines::run walks the input: format_pair
 * computes the offsets, cells and characters of both lines in one pass, then store_pair_line
 * writes each lane in turn, because a line with entities has a length known only once it is
 * stored. Lines that are not paired go through store_line. Offset and style are template
 * parameters, so the loop does no work for parts the layout leaves out.
 */
#include "listing/kernel_sse_lines.h"
#include "listing/x86_kernels.h"

#include <immintrin.h>

namespace {

[[gnu::always_inline]] inline __m256i load_both_lanes(const Bytes16& table) {
    return _mm256_broadcastsi128_si256(load16(table));
}

// Two lines side by side, one in each 128-bit lane: the same steps as the
// one-line code, since every shuffle here stays within its lane.
struct LinePair {
    __m256i offset_text;
    __m256i cells[3];
    __m256i chars;
};

// Turns each byte into two hex digits by looking up its nibbles: 0x3f gives '3' then 'f'. In each
// lane, low gets the digits of bytes 0 to 7 and high those of bytes 8 to 15.
[[gnu::always_inline]] inline void pair_digit_pairs(__m256i bytes, __m256i& low, __m256i& high) {
    const __m256i nibble_mask = _mm256_set1_epi8(0x0f);
    const __m256i digits = load_both_lanes(HEX_DIGITS_16);
    // The shift works on 16-bit units, so bits of the neighbouring byte slide in; the mask removes
    // them and keeps the index's top bit clear, which would make the shuffle return zero.
    __m256i high_digits =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble_mask));
    __m256i low_digits = _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, nibble_mask));
    low = _mm256_unpacklo_epi8(high_digits, low_digits);
    high = _mm256_unpackhi_epi8(high_digits, low_digits);
}

template <bool WITH_OFFSET, bool WITH_CHARS, bool RAW>
[[gnu::always_inline]] inline LinePair format_pair(const unsigned char* bytes, uint64_t offset,
                                                   size_t digit_count) {
    // Zeroed first because offset_text and chars are not filled in layouts without them.
    LinePair pair{};
    __m256i line_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i low;
    __m256i high;
    pair_digit_pairs(line_bytes, low, high);
    pair.cells[0] = _mm256_or_si256(_mm256_shuffle_epi8(low, load_both_lanes(CELL_GATHER[0][0])),
                                    load_both_lanes(CELL_SPACES[0]));
    // The middle 16 characters span the point where the digits pass from low to high, so both are
    // shuffled and merged.
    pair.cells[1] = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(low, load_both_lanes(CELL_GATHER[1][0])),
                        _mm256_shuffle_epi8(high, load_both_lanes(CELL_GATHER[1][1]))),
        load_both_lanes(CELL_SPACES[1]));
    pair.cells[2] = _mm256_or_si256(_mm256_shuffle_epi8(high, load_both_lanes(CELL_GATHER[2][1])),
                                    load_both_lanes(CELL_SPACES[2]));
    if constexpr (WITH_OFFSET) {
        // The arguments run from the highest element down, so the first line's offset lands in the
        // low lane and the second's in the high lane. Each fills bytes 0 to 7 of its lane, which
        // is why offset_low alone holds all 16 digits.
        __m256i offsets = _mm256_set_epi64x(0, static_cast<long long>(offset + BYTES_PER_LINE), 0,
                                            static_cast<long long>(offset));
        __m256i offset_low;
        __m256i offset_high;
        pair_digit_pairs(offsets, offset_low, offset_high);
        pair.offset_text = _mm256_shuffle_epi8(
            offset_low, load_both_lanes(OFFSET_ORDERS.by_digit_count[digit_count]));
    }
    if constexpr (WITH_CHARS) {
        // Adding 0x60 wraps 0x20 to 0x7e onto -128 to -34, all below -33 as signed bytes; the
        // neighbours 0x1f and 0x7f become 127 and -33 and fail the test.
        __m256i printable = _mm256_cmpgt_epi8(_mm256_set1_epi8(-33),
                                              _mm256_add_epi8(line_bytes, _mm256_set1_epi8(0x60)));
        __m256i kept = printable;
        if constexpr (RAW) {
            kept =
                _mm256_or_si256(printable, _mm256_cmpgt_epi8(_mm256_setzero_si256(), line_bytes));
        }
        pair.chars = _mm256_or_si256(_mm256_and_si256(kept, line_bytes),
                                     _mm256_andnot_si256(kept, _mm256_set1_epi8('.')));
    }
    return pair;
}

[[gnu::always_inline]] inline __m128i lane(__m256i both, int which) {
    return which == 0 ? _mm256_castsi256_si128(both) : _mm256_extracti128_si256(both, 1);
}

// Writes the line in one lane of a formatted pair.
template <bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t store_pair_line(const LinePair& pair, int which,
                                                     size_t digit_count, char* out) {
    char* next = out;
    if constexpr (WITH_OFFSET) {
        store16(next, lane(pair.offset_text, which));
        // The 16-byte store above runs past a shorter offset, so the spaces must come after it:
        // with six digits they go to 6 and 7, and the cells start at 8.
        std::memcpy(next + digit_count, "  ", 2);
        next += digit_count + 2;
    }
    store16(next, lane(pair.cells[0], which));
    store16(next + 16, lane(pair.cells[1], which));
    store16(next + 32, lane(pair.cells[2], which));
    next += 48;
    if constexpr (STYLE == ColumnStyle::none) {
        *next++ = '\n';
    } else {
        __m128i chars = lane(pair.chars, which);
        if constexpr (STYLE == ColumnStyle::html || STYLE == ColumnStyle::html_raw) {
            // Entities lengthen the text, so such a line returns early, adding the escaped
            // column's own length to what is written so far.
            if (__m128i classes = html_classes(chars); has_entities(classes)) {
                return static_cast<size_t>(next - out) + store_escaped_column(chars, classes, next);
            }
        }
        next += store_plain_column(chars, next);
    }
    return static_cast<size_t>(next - out);
}

template <bool WITH_OFFSET, ColumnStyle STYLE> struct AvxLines {
    static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset, char* out) {
        constexpr bool with_chars = STYLE != ColumnStyle::none;
        constexpr bool raw = STYLE == ColumnStyle::raw || STYLE == ColumnStyle::html_raw;
        OffsetWidth width = offset_width(offset);
        char* next = out;
        size_t line = 0;
        for (; line + 2 <= line_count; line += 2) {
            // A pair whose second line has a wider offset goes one line at
            // a time, so both lanes of a pair always share one width.
            if (WITH_OFFSET && needs_wider(width, offset + BYTES_PER_LINE)) {
                // With six digits in use, a pair at 0xfffff0 comes here: its second line starts at
                // 0x1000000, which needs seven.
                next += store_line<WITH_OFFSET, STYLE>(bytes, offset, width, next);
                next += store_line<WITH_OFFSET, STYLE>(bytes + BYTES_PER_LINE,
                                                       offset + BYTES_PER_LINE, width, next);
            } else {
                LinePair pair =
                    format_pair<WITH_OFFSET, with_chars, raw>(bytes, offset, width.digit_count);
                next += store_pair_line<WITH_OFFSET, STYLE>(pair, 0, width.digit_count, next);
                next += store_pair_line<WITH_OFFSET, STYLE>(pair, 1, width.digit_count, next);
            }
            bytes += 2 * BYTES_PER_LINE;
            offset += 2 * BYTES_PER_LINE;
        }
        // An odd last line has only 16 bytes left, while format_pair reads 32.
        if (line < line_count) {
            next += store_line<WITH_OFFSET, STYLE>(bytes, offset, width, next);
        }
        return static_cast<size_t>(next - out);
    }
};

} // namespace

size_t format_lines_avx2(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const DisplayOptions& options, char* out) {
    return dispatch_lines<AvxLines>(bytes, line_count, first_offset, options, out);
}
