#include "listing/kernels/kernel_sse_lines.h"

#include <cstddef>
#include <immintrin.h>

namespace {

[[gnu::always_inline]] inline __m256i load_both_lanes(const Bytes16& table) {
    return _mm256_broadcastsi128_si256(load16(table));
}

// The bytes of each 16-bit half's high nibble, shifted down by the high
// half of a multiply: the multiplier is not the shuffle unit, which the
// shuffles of a line keep busy.
[[gnu::always_inline]] inline __m256i high_nibbles(__m256i bytes) {
    return _mm256_and_si256(_mm256_mulhi_epu16(bytes, _mm256_set1_epi16(0x1000)),
                            _mm256_set1_epi8(0x0f));
}

[[gnu::always_inline]] inline __m256i low_nibbles(__m256i bytes) {
    return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0f));
}

// Printable ASCII as itself, high bytes as themselves when raw, everything
// else ".".
template <bool RAW> [[gnu::always_inline]] inline __m256i display_chars(__m256i bytes) {
    // Bytes 0x20 to 0x7e land on -128 to -34 once shifted by 0x60, so one
    // signed comparison finds them.
    __m256i kept =
        _mm256_cmpgt_epi8(_mm256_set1_epi8(-33), _mm256_add_epi8(bytes, _mm256_set1_epi8(0x60)));
    if constexpr (RAW) {
        kept = _mm256_or_si256(kept, bytes); // the blend reads the top bit alone
    }
    return _mm256_blendv_epi8(_mm256_set1_epi8('.'), bytes, kept);
}

// The plan of a pair of planned lines: by 32-bit group, the table entry's
// offset (the key times 32) from byte 0 and the characters its entities add
// from byte 1; by line, the keys of its groups as 16-bit halves of bytes 0
// to 7, and the added characters twice, in bytes 8 to 11 (for the starts)
// and 12 to 15 (for the length).
constexpr Bytes16 PLAN_ORDER = {
    {0, ZEROING, 4, ZEROING, 8, ZEROING, 12, ZEROING, 1, 5, 9, 13, 1, 5, 9, 13}};

// The sparse index weights (see SPARSE_ESCAPES), by entity bit and by
// position in the half line: 64 + 3 * position + class for a character
// with an entity, 0 for the others, so that a half line's sum is its index
// plus 64 where it holds one, and 128 or more where it holds more.
constexpr Bytes16 SPARSE_CLASS_WEIGHTS = by_entity_bit(
    [](char character) { return static_cast<unsigned char>(64 + escape_class_of(character)); });
constexpr Bytes16 SPARSE_POSITION_WEIGHTS = {
    {0, 3, 6, 9, 12, 15, 18, 21, 0, 3, 6, 9, 12, 15, 18, 21}};

// The operations of the whole-line code (see kernel_lines.h) in AVX2: a
// line's 16 bytes in both 128-bit lanes, so that each lane's shuffles see
// all of them and each store writes 32 bytes of the line.
struct AvxWholeLineOps {
    using Vector = __m256i;
    using LineOps = SseOps;
    // Planned HTML groups are written 16 bytes at a time (a second store
    // for a longer group): wider stores that overlap cost more than they save.
    using GroupOps = SseWholeLineOps;
    static constexpr size_t CHUNK = 32;

    [[gnu::always_inline]] static __m256i load_line(const unsigned char* bytes) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }

    [[gnu::always_inline]] static __m256i load_table(const unsigned char* bytes) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes));
    }

    // In order, as store16_in_order.
    [[gnu::always_inline]] static void store_vector(char* out, __m256i value) {
        *reinterpret_cast<volatile __m256i_u*>(out) = value;
    }

    [[gnu::always_inline]] static __m256i look_up(__m256i table, __m256i indices) {
        return _mm256_shuffle_epi8(table, indices);
    }

    [[gnu::always_inline]] static __m256i either(__m256i first, __m256i second) {
        return _mm256_or_si256(first, second);
    }

    [[gnu::always_inline]] static __m256i flip(__m256i value, __m256i bits) {
        return _mm256_xor_si256(value, bits);
    }

    struct Pairs {
        __m256i low;  // the digit pairs of bytes 0 to 7
        __m256i high; // of bytes 8 to 15
    };

    [[gnu::always_inline]] static Pairs digit_pairs(__m256i line) {
        const __m256i digits = load_both_lanes(HEX_DIGITS_16);
        __m256i high_digits = _mm256_shuffle_epi8(digits, high_nibbles(line));
        __m256i low_digits = _mm256_shuffle_epi8(digits, low_nibbles(line));
        return {_mm256_unpacklo_epi8(high_digits, low_digits),
                _mm256_unpackhi_epi8(high_digits, low_digits)};
    }

    // The offset's digit_count digits in bytes 0 on; zero elsewhere.
    [[gnu::always_inline]] static __m256i offset_digits(uint64_t offset, size_t digit_count) {
        DigitPairs pairs = ::digit_pairs(offset_vector(offset));
        return _mm256_zextsi128_si256(
            _mm_shuffle_epi8(pairs.low, load16(OFFSET_ORDERS.by_digit_count[digit_count])));
    }

    [[gnu::always_inline]] static __m256i display_chars(__m256i line, bool raw) {
        return raw ? ::display_chars<true>(line) : ::display_chars<false>(line);
    }

    // The line end in bytes 0 and 1 of the second lane.
    [[gnu::always_inline]] static __m256i chars_line_end(const LineEndText& end) {
        int bytes = static_cast<unsigned char>(end.bytes[0]) |
                    static_cast<unsigned char>(end.bytes[1]) << 8;
        return _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_cvtsi32_si128(bytes), 1);
    }

    // Writes the 16 characters and the line end in one store.
    [[gnu::always_inline]] static void store_chars_column(__m256i chars, __m256i line_end,
                                                          char* out) {
        store_vector(out, _mm256_blend_epi32(chars, line_end, 0xf0));
    }

    [[gnu::always_inline]] static __m256i load_source(const unsigned char* source) {
        return _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(source)));
    }

    static constexpr bool PLANNED_HTML = true;
    static constexpr bool SPARSE_LINES = true;

    // Plans count lines (at most PLAN_LINES), two at a time, one in each
    // lane: where each group goes and which table entry writes it.
    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_lines(const unsigned char* bytes, size_t count,
                                                       const HtmlPlanConstants& constants,
                                                       HtmlPlans& plans) {
        const __m256i multipliers =
            _mm256_setr_epi32(32, 32, 0x01010100, 0x01010101, 32, 32, 0x01010100, 0x01010101);
        const auto starts = static_cast<int>(constants.starts);
        const auto length = static_cast<int>(constants.length);
        const auto first_bases = static_cast<int>(GROUP_ENTRY_BASES[0]);
        const auto second_bases = static_cast<int>(GROUP_ENTRY_BASES[1]);
        const __m256i additions = _mm256_setr_epi32(first_bases, second_bases, starts, length,
                                                    first_bases, second_bases, starts, length);
        for_each_pair(bytes, count, [&](__m256i pair, size_t line) {
            __m256i bits = plan_sources<RAW>(pair, line, constants, plans);
            __m256i classes = _mm256_shuffle_epi8(load_both_lanes(CLASS_OF_BIT), bits);
            __m256i keys =
                _mm256_madd_epi16(_mm256_maddubs_epi16(classes, _mm256_set1_epi16(0x0401)),
                                  _mm256_set1_epi32(0x00100001));
            __m256i extra = _mm256_shuffle_epi8(load_both_lanes(EXTRA_OF_BIT), bits);
            // Each group's sum times 256, in byte 1 beside the key.
            __m256i group_extra = _mm256_madd_epi16(
                _mm256_maddubs_epi16(extra, _mm256_set1_epi8(1)), _mm256_set1_epi32(0x01000100));
            __m256i plan = _mm256_shuffle_epi8(_mm256_or_si256(keys, group_extra),
                                               load_both_lanes(PLAN_ORDER));
            // Keys times 32; the prefix sums of the added characters, and
            // their total in byte 15; then the fixed parts.
            plan = _mm256_add_epi32(_mm256_mullo_epi32(plan, multipliers), additions);
            _mm256_store_si256(reinterpret_cast<__m256i*>(&plans.lines[line]), plan);
        });
    }

    // Plans count lines the sparse way (see SparseLinePlan), two at a time,
    // and stores their source vectors, which the lines then load rather
    // than build again.
    template <bool RAW>
    [[gnu::always_inline]] static void plan_sparse_lines(const unsigned char* bytes, size_t count,
                                                         const HtmlPlanConstants& constants,
                                                         HtmlPlans& plans) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i index_mask =
            _mm256_setr_epi16(63, -1, 0, 0, 63, -1, 0, 0, 63, -1, 0, 0, 63, -1, 0, 0);
        // The entries: 32 bytes an index, 1024 a row of added characters.
        const __m256i entry_weights =
            _mm256_setr_epi16(32, 1024, 0, 0, 32, 1024, 0, 0, 32, 1024, 0, 0, 32, 1024, 0, 0);
        const auto length = static_cast<short>(constants.sparse_length);
        const auto second = static_cast<short>(offsetof(SparseEscapes, second));
        const __m256i additions =
            _mm256_setr_epi16(0, length, 0, 0, second, 0, 0, 0, 0, length, 0, 0, second, 0, 0, 0);
        for_each_pair(bytes, count, [&](__m256i pair, size_t line) {
            __m256i bits = plan_sources<RAW>(pair, line, constants, plans);
            // 64 + 3 * position + class for a character with an entity, 0
            // for the others: each half's sum is its index plus 64 where it
            // holds one, and 128 or more where it holds more.
            __m256i positions = _mm256_andnot_si256(_mm256_cmpeq_epi8(bits, zero),
                                                    load_both_lanes(SPARSE_POSITION_WEIGHTS));
            __m256i weights = _mm256_add_epi8(
                _mm256_shuffle_epi8(load_both_lanes(SPARSE_CLASS_WEIGHTS), bits), positions);
            __m256i sums = _mm256_sad_epu8(weights, zero);
            __m256i extras =
                _mm256_sad_epu8(_mm256_shuffle_epi8(load_both_lanes(EXTRA_OF_BIT), bits), zero);
            // By 16-bit word in each line: sum 0, extra 0, -, -, sum 1, extra 1.
            __m256i halves = _mm256_or_si256(sums, _mm256_bslli_epi128(extras, 2));
            __m256i swapped = _mm256_shuffle_epi32(halves, 0x4e);
            __m256i entries = _mm256_madd_epi16(
                _mm256_and_si256(_mm256_blend_epi16(halves, swapped, 0x22), index_mask),
                entry_weights);
            __m256i plan = _mm256_blend_epi16(entries, _mm256_add_epi16(halves, swapped), 0x02);
            plan = _mm256_blend_epi16(
                plan, _mm256_bslli_epi128(_mm256_or_si256(halves, swapped), 4), 0x04);
            plan = _mm256_add_epi16(plan, additions);
            _mm256_store_si256(reinterpret_cast<__m256i*>(&plans.sparse[line]), plan);
        });
    }

    // Plans one line the groups' way.
    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_line(const unsigned char* bytes,
                                                      const HtmlPlanConstants& constants,
                                                      HtmlPlans& plans, size_t line) {
        plan_html_line_sse<RAW>(bytes, constants, plans, line);
    }

  private:
    // Calls plan(pair, line) for lines line and line + 1 of count, one in
    // each lane; an odd last line goes alone, the second lane planned from
    // zeros.
    template <typename PLAN>
    [[gnu::always_inline]] static void for_each_pair(const unsigned char* bytes, size_t count,
                                                     PLAN plan) {
        size_t line = 0;
        for (; line + 2 <= count; line += 2) {
            plan(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + line * BYTES_PER_LINE)),
                line);
        }
        if (line < count) {
            plan(_mm256_zextsi128_si256(_mm_loadu_si128(
                     reinterpret_cast<const __m128i*>(bytes + line * BYTES_PER_LINE))),
                 line);
        }
    }

    // Only the characters with entities have both nibbles' bits, and those
    // stand for themselves: the raw bytes tell as well.
    [[gnu::always_inline]] static __m256i entity_bits(__m256i bytes) {
        return _mm256_and_si256(
            _mm256_shuffle_epi8(load_both_lanes(ENTITY_BITS_BY_HIGH_NIBBLE), high_nibbles(bytes)),
            _mm256_shuffle_epi8(load_both_lanes(ENTITY_BITS_BY_LOW_NIBBLE), low_nibbles(bytes)));
    }

    // Stores the source vectors of lines line and line + 1 and returns the
    // entity bits of both.
    template <bool RAW>
    [[gnu::always_inline]] static __m256i
    plan_sources(__m256i pair, size_t line, const HtmlPlanConstants& constants, HtmlPlans& plans) {
        __m256i bits = entity_bits(pair);
        __m256i letters =
            _mm256_xor_si256(::display_chars<RAW>(pair),
                             _mm256_shuffle_epi8(load_both_lanes(OWN_LETTER_OF_BIT), bits));
        __m256i shared = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(constants.shared.bytes)));
        _mm256_store_si256(reinterpret_cast<__m256i*>(plans.sources[0][line]),
                           _mm256_unpacklo_epi64(letters, shared));
        _mm256_store_si256(reinterpret_cast<__m256i*>(plans.sources[1][line]),
                           _mm256_unpackhi_epi64(letters, shared));
        return bits;
    }
};

} // namespace

size_t format_lines_avx2(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<AvxWholeLineOps>::Lines>(bytes, line_count, first_offset,
                                                              layout, out);
}
