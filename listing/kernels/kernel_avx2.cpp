#include "listing/kernels/kernel_sse_lines.h"

#include <algorithm>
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

[[gnu::always_inline]] inline void pair_digit_pairs(__m256i bytes, __m256i& low, __m256i& high) {
    const __m256i nibble_mask = _mm256_set1_epi8(0x0f);
    const __m256i digits = load_both_lanes(HEX_DIGITS_16);
    __m256i high_digits =
        _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble_mask));
    __m256i low_digits = _mm256_shuffle_epi8(digits, _mm256_and_si256(bytes, nibble_mask));
    low = _mm256_unpacklo_epi8(high_digits, low_digits);
    high = _mm256_unpackhi_epi8(high_digits, low_digits);
}

template <bool RAW> [[gnu::always_inline]] inline __m256i pair_display_chars(__m256i line_bytes) {
    __m256i printable = _mm256_cmpgt_epi8(_mm256_set1_epi8(-33),
                                          _mm256_add_epi8(line_bytes, _mm256_set1_epi8(0x60)));
    __m256i kept = printable;
    if constexpr (RAW) {
        kept = _mm256_or_si256(printable, _mm256_cmpgt_epi8(_mm256_setzero_si256(), line_bytes));
    }
    return _mm256_or_si256(_mm256_and_si256(kept, line_bytes),
                           _mm256_andnot_si256(kept, _mm256_set1_epi8('.')));
}

template <bool WITH_OFFSET, bool WITH_CHARS, bool RAW>
[[gnu::always_inline]] inline LinePair format_pair(const unsigned char* bytes, uint64_t offset,
                                                   size_t digit_count) {
    LinePair pair{};
    __m256i line_bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    __m256i low;
    __m256i high;
    pair_digit_pairs(line_bytes, low, high);
    pair.cells[0] = _mm256_or_si256(_mm256_shuffle_epi8(low, load_both_lanes(CELL_GATHER[0][0])),
                                    load_both_lanes(CELL_SPACES[0]));
    pair.cells[1] = _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(low, load_both_lanes(CELL_GATHER[1][0])),
                        _mm256_shuffle_epi8(high, load_both_lanes(CELL_GATHER[1][1]))),
        load_both_lanes(CELL_SPACES[1]));
    pair.cells[2] = _mm256_or_si256(_mm256_shuffle_epi8(high, load_both_lanes(CELL_GATHER[2][1])),
                                    load_both_lanes(CELL_SPACES[2]));
    if constexpr (WITH_OFFSET) {
        // Only the low 64 bits of each lane are digits: the second line's
        // offset is the first one's plus a line.
        __m256i offsets = _mm256_add_epi64(_mm256_broadcastq_epi64(offset_vector(offset)),
                                           _mm256_set_epi64x(0, BYTES_PER_LINE, 0, 0));
        __m256i offset_low;
        __m256i offset_high;
        pair_digit_pairs(offsets, offset_low, offset_high);
        pair.offset_text = _mm256_shuffle_epi8(
            offset_low, load_both_lanes(OFFSET_ORDERS.by_digit_count[digit_count]));
    }
    if constexpr (WITH_CHARS) {
        pair.chars = pair_display_chars<RAW>(line_bytes);
    }
    return pair;
}

constexpr Bytes16 PLAN_BYTES = {{0, 4, 8, 12, 1, 5, 9, 13, ZEROING, ZEROING, ZEROING, ZEROING,
                                 ZEROING, ZEROING, ZEROING, ZEROING}};

[[gnu::always_inline]] inline __m256i pair_entity_bits(__m256i chars) {
    const __m256i nibble_mask = _mm256_set1_epi8(0x0f);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(load_both_lanes(ENTITY_BITS_BY_HIGH_NIBBLE),
                            _mm256_and_si256(_mm256_srli_epi16(chars, 4), nibble_mask)),
        _mm256_shuffle_epi8(load_both_lanes(ENTITY_BITS_BY_LOW_NIBBLE),
                            _mm256_and_si256(chars, nibble_mask)));
}

// The plans of a pair of lines, one in each lane. HTML lines are planned a
// run at a time before any of them is written, so that where each group of
// a line goes comes from a plain load instead of waiting on the lookups of
// the groups before it. A line's plan holds the keys of its four groups in
// bytes 0 to 3 and the characters their entities add in bytes 4 to 7.
[[gnu::always_inline]] inline __m256i plan_pair(__m256i bits) {
    __m256i classes = _mm256_shuffle_epi8(load_both_lanes(CLASS_OF_BIT), bits);
    __m256i keys = _mm256_madd_epi16(_mm256_maddubs_epi16(classes, _mm256_set1_epi16(0x0401)),
                                     _mm256_set1_epi32(0x00100001));
    __m256i extra = _mm256_shuffle_epi8(load_both_lanes(EXTRA_OF_BIT), bits);
    __m256i group_extra =
        _mm256_madd_epi16(_mm256_maddubs_epi16(extra, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
    __m256i packed = _mm256_or_si256(keys, _mm256_slli_epi32(group_extra, 8));
    return _mm256_shuffle_epi8(packed, load_both_lanes(PLAN_BYTES));
}

// Writes group GROUP of a planned line.
template <int GROUP>
[[gnu::always_inline]] inline void
store_planned_group(__m128i source, uint32_t keys, uint32_t starts, uint32_t extras, char* column) {
    unsigned key = (keys >> (GROUP * 8)) & 0xff;
    size_t length = 4 + ((extras >> (GROUP * 8)) & 0xff);
    store_group_text<SseOps>(source, ESCAPE_GROUPS.order[GROUP % 2][key], length,
                             column + ((starts >> (GROUP * 8)) & 0xff));
}

// Writes the character column of a line from its plan and its characters
// with the second letters of their entities in place (see ESCAPE_GROUPS).
[[gnu::always_inline]] inline size_t store_planned_column(const unsigned char* plan,
                                                          const unsigned char* letters,
                                                          const LineEndText& end, char* out) {
    uint32_t keys;
    uint32_t extras;
    std::memcpy(&keys, plan, sizeof keys);
    std::memcpy(&extras, plan + 4, sizeof extras);
    // The sums of the extras before each group and of all four, one per byte;
    // no sum passes 80, so no byte carries into the next.
    uint32_t starts = extras * 0x01010100u + 0x0d090501u;
    size_t text_end = BYTES_PER_LINE + 1 + ((extras * 0x01010101u) >> 24);
    __m128i letters_vector = _mm_loadu_si128(reinterpret_cast<const __m128i*>(letters));
    if (text_end == BYTES_PER_LINE + 1) {
        return store_plain_column<SseOps>(letters_vector, end, out);
    }
    __m128i first_half = SseOps::half_line_source(letters_vector, 0);
    __m128i second_half = SseOps::half_line_source(letters_vector, 1);
    out[0] = ' ';
    store_planned_group<0>(first_half, keys, starts, extras, out);
    store_planned_group<1>(first_half, keys, starts, extras, out);
    store_planned_group<2>(second_half, keys, starts, extras, out);
    store_planned_group<3>(second_half, keys, starts, extras, out);
    return text_end + store_line_end(end, out + text_end);
}

// HTML lines are planned in runs of PLAN_LINES, so that the plans of a run
// stay in the nearest cache.
constexpr size_t PLAN_LINES = 64;

struct HtmlPlans {
    alignas(32) unsigned char plans[PLAN_LINES][16];
    alignas(32) unsigned char letters[PLAN_LINES][16];
};

[[gnu::always_inline]] inline __m128i lane(__m256i both, int which) {
    return which == 0 ? _mm256_castsi256_si128(both) : _mm256_extracti128_si256(both, 1);
}

// Writes the line in one lane of a formatted pair.
template <bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline size_t
store_pair_line(const LinePair& pair, int which, size_t digit_count, const HtmlPlans& plans,
                size_t planned, const LineEndText& end, char* out) {
    char* next = out;
    if constexpr (WITH_OFFSET) {
        store16(next, lane(pair.offset_text, which));
        std::memcpy(next + digit_count, "  ", 2);
        next += digit_count + 2;
    }
    store16(next, lane(pair.cells[0], which));
    store16(next + 16, lane(pair.cells[1], which));
    store16(next + 32, lane(pair.cells[2], which));
    next += 48;
    if constexpr (STYLE == ColumnStyle::none) {
        next += store_line_end(end, next);
    } else {
        if constexpr (is_html(STYLE)) {
            return static_cast<size_t>(next - out) +
                   store_planned_column(plans.plans[planned], plans.letters[planned], end, next);
        }
        __m128i chars = lane(pair.chars, which);
        next += store_plain_column<SseOps>(chars, end, next);
    }
    return static_cast<size_t>(next - out);
}

template <bool RAW>
[[gnu::always_inline]] inline void plan_html_lines(const unsigned char* bytes, size_t line_count,
                                                   HtmlPlans& plans) {
    for (size_t line = 0; line < line_count; line += 2) {
        __m256i chars = pair_display_chars<RAW>(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + line * BYTES_PER_LINE)));
        __m256i bits = pair_entity_bits(chars);
        _mm256_store_si256(reinterpret_cast<__m256i*>(plans.plans[line]), plan_pair(bits));
        __m256i own_letters = _mm256_shuffle_epi8(load_both_lanes(OWN_LETTER_OF_BIT), bits);
        _mm256_store_si256(reinterpret_cast<__m256i*>(plans.letters[line]),
                           _mm256_xor_si256(chars, own_letters));
    }
}

// Writes line_count lines (an even number; for HTML, those planned), all of
// whose offsets are digit_count digits wide.
template <bool WITH_OFFSET, ColumnStyle STYLE>
[[gnu::always_inline]] inline char*
store_pairs(const unsigned char* bytes, size_t line_count, uint64_t offset, size_t digit_count,
            const HtmlPlans& plans, const LineEndText& end, char* next) {
    constexpr bool with_chars = STYLE != ColumnStyle::none && !is_html(STYLE);
    constexpr bool raw = is_raw(STYLE);
    for (size_t line = 0; line < line_count; line += 2) {
        LinePair pair = format_pair<WITH_OFFSET, with_chars, raw>(bytes, offset, digit_count);
        next += store_pair_line<WITH_OFFSET, STYLE>(pair, 0, digit_count, plans, line, end, next);
        next +=
            store_pair_line<WITH_OFFSET, STYLE>(pair, 1, digit_count, plans, line + 1, end, next);
        bytes += 2 * BYTES_PER_LINE;
        offset += 2 * BYTES_PER_LINE;
    }
    return next;
}

template <bool WITH_OFFSET, ColumnStyle STYLE> struct AvxLines {
    static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                      const LineEndText& end, char* out) {
        // Pairs pay where a line has both an offset and a column; the other
        // layouts go faster a line at a time. HTML lines are planned in pairs.
        if constexpr (!is_html(STYLE) && (!WITH_OFFSET || STYLE == ColumnStyle::none)) {
            return store_lines<SseOps, WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
        }
        char* next = out;
        HtmlPlans plans;
        // Runs of lines whose offsets share one width, so that both lines of
        // a pair always do and the pair loop never checks; a run of an odd
        // number of lines ends with a single one.
        while (line_count > 0) {
            OffsetWidth width = offset_width(offset);
            size_t count = WITH_OFFSET ? lines_of_width(width, offset, line_count) : line_count;
            if constexpr (is_html(STYLE)) {
                count = std::min(count, PLAN_LINES);
            }
            size_t paired = count & ~size_t{1};
            if constexpr (is_html(STYLE)) {
                plan_html_lines<is_raw(STYLE)>(bytes, paired, plans);
            }
            next = store_pairs<WITH_OFFSET, STYLE>(bytes, paired, offset, width.digit_count, plans,
                                                   end, next);
            if (paired < count) {
                next += store_line_of_width<SseOps, WITH_OFFSET, STYLE>(
                    bytes + paired * BYTES_PER_LINE, offset + paired * BYTES_PER_LINE,
                    width.digit_count, end, next);
            }
            bytes += count * BYTES_PER_LINE;
            offset += count * BYTES_PER_LINE;
            line_count -= count;
        }
        return static_cast<size_t>(next - out);
    }
};

} // namespace

size_t format_lines_avx2(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out) {
    return dispatch_lines<AvxLines>(bytes, line_count, first_offset, layout, out);
}
