#pragma once

// One line of 16 bytes formatted with 128-bit SSSE3 operations, for the x86
// kernel files; in an unnamed namespace, as kernel_lines.h explains.

#include "listing/kernels/kernel_lines.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <smmintrin.h> // SSE4.1, for kernels built for it (see with_line_end)
#include <tmmintrin.h>

namespace {

// The 48 characters of the hexadecimal column come from two vectors of
// digit pairs (DigitPairs below): low holds cells 0 to 7, high 8 to 15. Part
// 0, 1 or 2 is the column's bytes 0-15, 16-31 or 32-47; each takes its
// digits from one or both sources and gets the cell spaces added.
constexpr Bytes16 cell_gather(int part, int source) {
    Bytes16 gather{};
    for (int index = 0; index < 16; ++index) {
        int position = part * 16 + index;
        int cell = position / 3;
        int digit = position % 3;
        bool wanted = digit != 2 && cell / 8 == source;
        gather.bytes[index] = wanted ? static_cast<unsigned char>((cell % 8) * 2 + digit) : ZEROING;
    }
    return gather;
}

constexpr Bytes16 cell_spaces(int part) {
    Bytes16 spaces{};
    for (int index = 0; index < 16; ++index) {
        spaces.bytes[index] = (part * 16 + index) % 3 == 2 ? ' ' : 0;
    }
    return spaces;
}

constexpr Bytes16 CELL_GATHER[3][2] = {{cell_gather(0, 0), cell_gather(0, 1)},
                                       {cell_gather(1, 0), cell_gather(1, 1)},
                                       {cell_gather(2, 0), cell_gather(2, 1)}};
constexpr Bytes16 CELL_SPACES[3] = {cell_spaces(0), cell_spaces(1), cell_spaces(2)};

[[gnu::always_inline]] inline __m128i load16(const Bytes16& table) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(table.bytes));
}

[[gnu::always_inline]] inline void store16(char* out, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
}

// Stores that keep the order they are written in: the processor writes the
// stores of a line fastest in the order of their addresses (half again as
// fast as in another), and the compiler would otherwise order them as it
// pleases. Volatile stores keep their order among themselves and nothing
// else.
[[gnu::always_inline]] inline void store16_in_order(char* out, __m128i value) {
    *reinterpret_cast<volatile __m128i_u*>(out) = value;
}

typedef uint16_t unaligned_word __attribute__((aligned(1), may_alias));

[[gnu::always_inline]] inline void store2_in_order(char* out, uint16_t value) {
    *reinterpret_cast<volatile unaligned_word*>(out) = value;
}

// The hexadecimal digits of every nibble, as digit pairs (high, low) in
// byte order.
struct DigitPairs {
    __m128i low;  // bytes 0 to 7
    __m128i high; // bytes 8 to 15
};

[[gnu::always_inline]] inline DigitPairs digit_pairs(__m128i bytes) {
    const __m128i nibble_mask = _mm_set1_epi8(0x0f);
    const __m128i digits = load16(HEX_DIGITS_16);
    __m128i high_nibbles = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble_mask);
    __m128i low_nibbles = _mm_and_si128(bytes, nibble_mask);
    __m128i high_digits = _mm_shuffle_epi8(digits, high_nibbles);
    __m128i low_digits = _mm_shuffle_epi8(digits, low_nibbles);
    return {_mm_unpacklo_epi8(high_digits, low_digits), _mm_unpackhi_epi8(high_digits, low_digits)};
}

// The offset in the low 64 bits of a vector, from its two 32-bit halves: a
// 32-bit program holds it in two registers, and a 64-bit load of their copy
// in memory would wait many cycles for both stores to land.
[[gnu::always_inline]] inline __m128i offset_vector(uint64_t offset) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(offset & 0xffffffffu)),
                              _mm_cvtsi32_si128(static_cast<int>(offset >> 32)));
}

// Byte 0 of each 32-bit key, gathered into the low 32 bits.
constexpr Bytes16 KEY_BYTES = {{0, 4, 8, 12, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING}};

// The operations of the shared line code (see kernel_lines.h) in SSSE3.
struct SseOps {
    using Vector = __m128i;

    [[gnu::always_inline]] static __m128i load_line(const unsigned char* bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    }

    [[gnu::always_inline]] static __m128i load_table(const unsigned char* bytes) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }

    [[gnu::always_inline]] static void store_vector(char* out, __m128i value) {
        store16(out, value);
    }

    [[gnu::always_inline]] static __m128i look_up(__m128i table, __m128i indices) {
        return _mm_shuffle_epi8(table, indices);
    }

    // Writes the offset column: digit_count digits and two spaces. Stores 16
    // bytes, so up to 8 bytes past the column are scratch for the next store.
    [[gnu::always_inline]] static size_t store_offset(uint64_t offset, size_t digit_count,
                                                      char* out) {
        DigitPairs pairs = digit_pairs(offset_vector(offset));
        store16(out,
                _mm_shuffle_epi8(pairs.low, load16(OFFSET_ORDERS.by_digit_count[digit_count])));
        std::memcpy(out + digit_count, "  ", 2);
        return digit_count + 2;
    }

    // Writes the 48 characters of the hexadecimal column.
    [[gnu::always_inline]] static void store_cells(__m128i bytes, char* out) {
        DigitPairs pairs = digit_pairs(bytes);
        __m128i part0 = _mm_or_si128(_mm_shuffle_epi8(pairs.low, load16(CELL_GATHER[0][0])),
                                     load16(CELL_SPACES[0]));
        __m128i part1 =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pairs.low, load16(CELL_GATHER[1][0])),
                                      _mm_shuffle_epi8(pairs.high, load16(CELL_GATHER[1][1]))),
                         load16(CELL_SPACES[1]));
        __m128i part2 = _mm_or_si128(_mm_shuffle_epi8(pairs.high, load16(CELL_GATHER[2][1])),
                                     load16(CELL_SPACES[2]));
        store16(out, part0);
        store16(out + 16, part1);
        store16(out + 32, part2);
    }

    // Printable ASCII as itself, high bytes as themselves when raw,
    // everything else ".".
    [[gnu::always_inline]] static __m128i display_chars(__m128i bytes, bool raw) {
        // Bytes 0x20 to 0x7e land on -128 to -34 once shifted by 0x60, so one
        // signed comparison finds them.
        __m128i printable =
            _mm_cmpgt_epi8(_mm_set1_epi8(-33), _mm_add_epi8(bytes, _mm_set1_epi8(0x60)));
        __m128i kept =
            raw ? _mm_or_si128(printable, _mm_cmplt_epi8(bytes, _mm_setzero_si128())) : printable;
        return _mm_or_si128(_mm_and_si128(kept, bytes), _mm_andnot_si128(kept, _mm_set1_epi8('.')));
    }

    // Marks each character that has an entity with its bit, the others with 0.
    [[gnu::always_inline]] static __m128i entity_bits(__m128i chars) {
        const __m128i nibble_mask = _mm_set1_epi8(0x0f);
        __m128i high_bits = _mm_shuffle_epi8(load16(ENTITY_BITS_BY_HIGH_NIBBLE),
                                             _mm_and_si128(_mm_srli_epi16(chars, 4), nibble_mask));
        __m128i low_bits =
            _mm_shuffle_epi8(load16(ENTITY_BITS_BY_LOW_NIBBLE), _mm_and_si128(chars, nibble_mask));
        return _mm_and_si128(high_bits, low_bits);
    }

    [[gnu::always_inline]] static bool has_entities(__m128i bits) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xffff;
    }

    [[gnu::always_inline]] static uint32_t group_keys(__m128i bits) {
        __m128i classes = _mm_shuffle_epi8(load16(CLASS_OF_BIT), bits);
        // class0 + 4 class1 in each 16-bit pair, then + 16 times the next pair.
        __m128i pair_keys = _mm_maddubs_epi16(classes, _mm_set1_epi16(0x0401));
        __m128i keys = _mm_madd_epi16(pair_keys, _mm_set1_epi32(0x00100001));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(keys, load16(KEY_BYTES))));
    }

    [[gnu::always_inline]] static __m128i with_own_letters(__m128i chars, __m128i bits) {
        return _mm_xor_si128(chars, _mm_shuffle_epi8(load16(OWN_LETTER_OF_BIT), bits));
    }

    // The source vector of half a line (see ESCAPE_GROUPS).
    [[gnu::always_inline]] static __m128i half_line_source(__m128i letters, int half) {
        __m128i shared = _mm_load_si128(reinterpret_cast<const __m128i*>(ESCAPE_LETTERS.bytes));
        return half == 0 ? _mm_unpacklo_epi64(letters, shared)
                         : _mm_unpackhi_epi64(letters, shared);
    }
};

// The groups' 32-bit sums gathered into 32-bit words 0 and 2, and their
// keys into 16-bit words 0 to 3; the starts (bytes 0 to 3) and the total (byte
// 11) of the multiplied sums into a line's plan.
constexpr Bytes16 GROUP_SUMS_TWICE = {{0, 4, 8, 12, ZEROING, ZEROING, ZEROING, ZEROING, 0, 4, 8, 12,
                                       ZEROING, ZEROING, ZEROING, ZEROING}};
constexpr Bytes16 GROUP_KEY_WORDS = {{0, ZEROING, 4, ZEROING, 8, ZEROING, 12, ZEROING, ZEROING,
                                      ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                      ZEROING}};
constexpr Bytes16 STARTS_AND_LENGTH = {{ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                        ZEROING, ZEROING, 0, 1, 2, 3, ZEROING, ZEROING, ZEROING,
                                        11}};

// Plans one HTML line (see HtmlLinePlan) with 128-bit operations.
template <bool RAW>
inline void plan_html_line_sse(const unsigned char* bytes, const HtmlPlanConstants& constants,
                               HtmlPlans& plans, size_t line) {
    __m128i line_bytes = SseOps::load_line(bytes);
    // Only the characters with entities have both nibbles' bits, and those
    // stand for themselves: the raw bytes tell as well.
    __m128i bits = SseOps::entity_bits(line_bytes);
    __m128i letters = _mm_xor_si128(SseOps::display_chars(line_bytes, RAW),
                                    _mm_shuffle_epi8(load16(OWN_LETTER_OF_BIT), bits));
    __m128i shared = _mm_load_si128(reinterpret_cast<const __m128i*>(constants.shared.bytes));
    store16(reinterpret_cast<char*>(plans.sources[0][line]), _mm_unpacklo_epi64(letters, shared));
    store16(reinterpret_cast<char*>(plans.sources[1][line]), _mm_unpackhi_epi64(letters, shared));
    __m128i keys = _mm_madd_epi16(
        _mm_maddubs_epi16(_mm_shuffle_epi8(load16(CLASS_OF_BIT), bits), _mm_set1_epi16(0x0401)),
        _mm_set1_epi32(0x00100001));
    __m128i extra = _mm_madd_epi16(
        _mm_maddubs_epi16(_mm_shuffle_epi8(load16(EXTRA_OF_BIT), bits), _mm_set1_epi8(1)),
        _mm_set1_epi16(1));
    // The prefix sums of the added characters in 32-bit word 0, their total
    // in byte 3 of word 2.
    __m128i sums = _mm_mul_epu32(_mm_shuffle_epi8(extra, load16(GROUP_SUMS_TWICE)),
                                 _mm_set_epi32(0, 0x01010101, 0, 0x01010100));
    __m128i entries =
        _mm_mullo_epi16(_mm_shuffle_epi8(keys, load16(GROUP_KEY_WORDS)), _mm_set1_epi16(32));
    __m128i plan = _mm_or_si128(entries, _mm_shuffle_epi8(sums, load16(STARTS_AND_LENGTH)));
    plan = _mm_add_epi32(plan, _mm_set_epi32(static_cast<int>(constants.length),
                                             static_cast<int>(constants.starts),
                                             static_cast<int>(GROUP_ENTRY_BASES[1]),
                                             static_cast<int>(GROUP_ENTRY_BASES[0])));
    store16(reinterpret_cast<char*>(&plans.lines[line]), plan);
}

// The operations of the whole-line code (see kernel_lines.h) in SSSE3: each
// store writes 16 bytes of the line, and planned HTML groups go 16 bytes at a
// time.
struct SseWholeLineOps {
    using Vector = __m128i;
    using LineOps = SseOps;
    using GroupOps = SseWholeLineOps;
    static constexpr size_t CHUNK = 16;
    static constexpr bool SPARSE_LINES = false;

    [[gnu::always_inline]] static __m128i load_line(const unsigned char* bytes) {
        return SseOps::load_line(bytes);
    }

    [[gnu::always_inline]] static __m128i load_table(const unsigned char* bytes) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
    }

    [[gnu::always_inline]] static void store_vector(char* out, __m128i value) {
        store16_in_order(out, value);
    }

    [[gnu::always_inline]] static __m128i look_up(__m128i table, __m128i indices) {
        return _mm_shuffle_epi8(table, indices);
    }

    [[gnu::always_inline]] static __m128i either(__m128i first, __m128i second) {
        return _mm_or_si128(first, second);
    }

    [[gnu::always_inline]] static __m128i flip(__m128i value, __m128i bits) {
        return _mm_xor_si128(value, bits);
    }

    using Pairs = DigitPairs;

    [[gnu::always_inline]] static DigitPairs digit_pairs(__m128i line) {
        return ::digit_pairs(line);
    }

    // The offset's digit_count digits in bytes 0 on; zero elsewhere.
    [[gnu::always_inline]] static __m128i offset_digits(uint64_t offset, size_t digit_count) {
        DigitPairs pairs = ::digit_pairs(offset_vector(offset));
        return _mm_shuffle_epi8(pairs.low, load16(OFFSET_ORDERS.by_digit_count[digit_count]));
    }

    [[gnu::always_inline]] static __m128i display_chars(__m128i line, bool raw) {
        return SseOps::display_chars(line, raw);
    }

    // The line end in bytes 0 and 1.
    [[gnu::always_inline]] static __m128i chars_line_end(const LineEndText& end) {
        return _mm_cvtsi32_si128(static_cast<unsigned char>(end.bytes[0]) |
                                 static_cast<unsigned char>(end.bytes[1]) << 8);
    }

    // Writes the 16 characters and the line end's two bytes.
    [[gnu::always_inline]] static void store_chars_column(__m128i chars, __m128i line_end,
                                                          char* out) {
        store16_in_order(out, chars);
        store2_in_order(out + 16, static_cast<uint16_t>(_mm_cvtsi128_si32(line_end)));
    }

    // The line end's first byte in byte 0.
    [[gnu::always_inline]] static __m128i html_line_end(const LineEndText& end) {
        return _mm_cvtsi32_si128(static_cast<unsigned char>(end.bytes[0]));
    }

    [[gnu::always_inline]] static __m128i load_source(const unsigned char* source) {
        return load_table(source);
    }

    // The source of the last group: the line end's first byte in byte 0, the
    // second being in byte 15 already. Where the file is built for SSE4.1 (the
    // AVX2 kernel's groups), one blend does it; byte 1, which it clears, is
    // no group's.
    [[gnu::always_inline]] static __m128i with_line_end(__m128i source, __m128i line_end) {
#if defined(__SSE4_1__)
        return _mm_blend_epi16(source, line_end, 0x01);
#else
        return _mm_or_si128(_mm_andnot_si128(_mm_cvtsi32_si128(0xff), source), line_end);
#endif
    }

    // HTML lines go a line at a time: a line without entities is its
    // characters; one with them goes in groups (see ESCAPE_GROUPS), the last
    // with the line end. Returns the column's length, line end included.
    static constexpr bool PLANNED_HTML = false;

    template <bool RAW>
    [[gnu::always_inline]] static size_t
    store_html_column(__m128i line, const ColumnParts<SseWholeLineOps>& column, char* out) {
        __m128i chars = SseOps::display_chars(line, RAW);
        // Only the characters with entities have both nibbles' bits, and
        // those stand for themselves: the raw bytes tell as well.
        __m128i bits = SseOps::entity_bits(line);
        if (!SseOps::has_entities(bits)) {
            store_chars_column(chars, column.chars_line_end, out);
            return BYTES_PER_LINE + column.line_end_length;
        }
        uint32_t keys = SseOps::group_keys(bits);
        __m128i letters = SseOps::with_own_letters(chars, bits);
        __m128i first_half = _mm_unpacklo_epi64(letters, column.shared);
        __m128i second_half = _mm_unpackhi_epi64(letters, column.shared);
        const __m128i sources[4] = {first_half, first_half, second_half,
                                    with_line_end(second_half, column.html_line_end)};
        char* next = out;
        for (size_t group = 0; group < 4; ++group) {
            unsigned key = (keys >> (group * 8)) & 0xff;
            size_t length = ESCAPE_GROUPS.length[key];
            const unsigned char* entry =
                ESCAPE_GROUPS.order[group == 3 ? LAST_GROUP_PLACE : group % 2][key];
            store16_in_order(next, _mm_shuffle_epi8(sources[group], load_table(entry)));
            size_t stored = group == 3 ? length + column.line_end_length : length;
            if (stored > 16) {
                store16_in_order(next + 16,
                                 _mm_shuffle_epi8(sources[group], load_table(entry + 16)));
            }
            next += length;
        }
        return static_cast<size_t>(next - out) + column.line_end_length;
    }
};

} // namespace
