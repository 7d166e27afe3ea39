#pragma once

// The SSSE3 kernel's line operations: a line at a time (SseOneLineOps), the
// HTML groups' stores 16 bytes at a time (SseHtmlGroups, which the AVX2
// kernel's planned groups go through too) and lines built whole in 16-byte
// stores (SseWholeLineOps). In an unnamed namespace, as
// generic/byte_tables.h says.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/generic/whole_lines.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <smmintrin.h> // SSE4.1, for kernels built for it (see with_line_end)

namespace {

// The 48 characters of the hexadecimal column come from two vectors of
// digit pairs: low holds cells 0 to 7, high 8 to 15. Part 0, 1 or 2 is the
// column's bytes 0-15, 16-31 or 32-47; each takes its digits from one or
// both sources and gets the cell spaces added.
constexpr Bytes16 cell_shuffle(int part, int source) {
    Bytes16 shuffle{};
    for (int index = 0; index < 16; ++index) {
        int position = part * 16 + index;
        int cell = position / 3;
        int digit = position % 3;
        bool wanted = digit != 2 && cell / 8 == source;
        shuffle.bytes[index] =
            wanted ? static_cast<unsigned char>((cell % 8) * 2 + digit) : ZEROING;
    }
    return shuffle;
}

constexpr Bytes16 cell_spaces(int part) {
    Bytes16 spaces{};
    for (int index = 0; index < 16; ++index) {
        spaces.bytes[index] = (part * 16 + index) % 3 == 2 ? ' ' : 0;
    }
    return spaces;
}

constexpr Bytes16 CELL_SHUFFLES[3][2] = {{cell_shuffle(0, 0), cell_shuffle(0, 1)},
                                         {cell_shuffle(1, 0), cell_shuffle(1, 1)},
                                         {cell_shuffle(2, 0), cell_shuffle(2, 1)}};
constexpr Bytes16 CELL_SPACES[3] = {cell_spaces(0), cell_spaces(1), cell_spaces(2)};

// Byte 0 of each 32-bit key, gathered into the low 32 bits.
constexpr Bytes16 KEY_BYTES = {{0, 4, 8, 12, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING}};

// A group's key from its classes (see ESCAPE_GROUPS): class0 + 4 class1 in
// each 16-bit pair of bytes, then the first pair + 16 times the second in
// each 32-bit word.
constexpr short PAIR_KEY_WEIGHTS = 0x0401;
constexpr int FOUR_KEY_WEIGHTS = 0x00100001;

// The four group keys in the low byte of each 32-bit word.
[[gnu::always_inline]] inline __m128i sse_group_keys(__m128i bits) {
    __m128i classes = _mm_shuffle_epi8(SsePrimitives::lanes_of(CLASS_OF_BIT), bits);
    __m128i pair_keys = _mm_maddubs_epi16(classes, _mm_set1_epi16(PAIR_KEY_WEIGHTS));
    return _mm_madd_epi16(pair_keys, _mm_set1_epi32(FOUR_KEY_WEIGHTS));
}

// A line at a time (see one_line.h), with plain stores: the compiler may
// order them.
struct SseOneLineOps {
    using Primitives = SsePrimitives;
    using Vector = __m128i;
    static constexpr size_t CHUNK = 16;

    [[gnu::always_inline]] static __m128i load_line(const unsigned char* bytes) {
        return SsePrimitives::load_line(bytes);
    }
    [[gnu::always_inline]] static __m128i load_table(const unsigned char* bytes) {
        return SsePrimitives::load_table(bytes);
    }
    [[gnu::always_inline]] static void store_vector(char* out, __m128i value) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), value);
    }
    [[gnu::always_inline]] static __m128i look_up(__m128i table, __m128i shuffle) {
        return _mm_shuffle_epi8(table, shuffle);
    }

    // Stores 16 bytes, so up to 8 bytes past the column are scratch.
    [[gnu::always_inline]] static char* store_offset(uint64_t offset, size_t digit_count,
                                                     char* out) {
        store_vector(out, sse_offset_digit_text(offset, digit_count));
        std::memcpy(out + digit_count, "  ", OFFSET_SPACES);
        return out + digit_count + OFFSET_SPACES;
    }

    [[gnu::always_inline]] static void store_cells(__m128i bytes, char* out) {
        using P = SsePrimitives;
        DigitPairs<SsePrimitives> pairs = digit_pairs<SsePrimitives>(bytes);
        __m128i part0 = P::either(P::look_up(pairs.low, P::lanes_of(CELL_SHUFFLES[0][0])),
                                  P::lanes_of(CELL_SPACES[0]));
        __m128i part1 =
            P::either(P::either(P::look_up(pairs.low, P::lanes_of(CELL_SHUFFLES[1][0])),
                                P::look_up(pairs.high, P::lanes_of(CELL_SHUFFLES[1][1]))),
                      P::lanes_of(CELL_SPACES[1]));
        __m128i part2 = P::either(P::look_up(pairs.high, P::lanes_of(CELL_SHUFFLES[2][1])),
                                  P::lanes_of(CELL_SPACES[2]));
        store_vector(out, part0);
        store_vector(out + 16, part1);
        store_vector(out + 32, part2);
    }

    [[gnu::always_inline]] static bool has_entities(__m128i bits) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(bits, _mm_setzero_si128())) != 0xffff;
    }

    [[gnu::always_inline]] static uint32_t group_keys(__m128i bits) {
        return static_cast<uint32_t>(_mm_cvtsi128_si32(
            _mm_shuffle_epi8(sse_group_keys(bits), SsePrimitives::lanes_of(KEY_BYTES))));
    }

    [[gnu::always_inline]] static __m128i half_line_source(__m128i letters, int half) {
        __m128i shared = SsePrimitives::load_table(ESCAPE_LETTERS.bytes);
        return half == 0 ? SsePrimitives::low_halves(letters, shared)
                         : SsePrimitives::high_halves(letters, shared);
    }
};
static_assert(OneLineOps<SseOneLineOps>, "SseOneLineOps meets OneLineOps");

// A vector whose byte 0 alone is its own: _mm_blend_epi16's word mask.
constexpr int WORD_0 = 0x01;

// The HTML groups' stores of lines built whole (see HtmlGroupStores): the
// primitives' stores, in order, and the line end in the last group's
// source.
struct SseHtmlGroups {
    using Vector = __m128i;
    static constexpr size_t CHUNK = SsePrimitives::CHUNK;

    [[gnu::always_inline]] static __m128i load_table(const unsigned char* bytes) {
        return SsePrimitives::load_table(bytes);
    }
    [[gnu::always_inline]] static __m128i lanes_of(const Bytes16& table) {
        return SsePrimitives::lanes_of(table);
    }
    [[gnu::always_inline]] static void store_vector(char* out, __m128i value) {
        SsePrimitives::store_vector(out, value);
    }
    [[gnu::always_inline]] static __m128i look_up(__m128i table, __m128i shuffle) {
        return SsePrimitives::look_up(table, shuffle);
    }

    // The line end's first byte in byte 0, for with_line_end.
    [[gnu::always_inline]] static __m128i html_line_end(const LineEndText& end) {
        return _mm_cvtsi32_si128(static_cast<unsigned char>(end.bytes[0]));
    }

    // The source of a line's last group: the line end's first byte in byte
    // 0 (LAST_GROUP_LINE_END_BYTES), the second being in byte 15 already.
    // Where the file is built for SSE4.1 (the AVX2 kernel's groups), one
    // blend does it; byte 1, which it clears, is no group's.
    [[gnu::always_inline]] static __m128i with_line_end(__m128i source, __m128i line_end) {
#if defined(__SSE4_1__)
        return _mm_blend_epi16(source, line_end, WORD_0);
#else
        return _mm_or_si128(_mm_andnot_si128(_mm_cvtsi32_si128(0xff), source), line_end);
#endif
    }
};
static_assert(HtmlGroupStores<SseHtmlGroups>, "SseHtmlGroups meets HtmlGroupStores");

typedef uint16_t unaligned_word __attribute__((aligned(1), may_alias));

// Lines built whole in 16-byte stores (see whole_lines.h).
struct SseWholeLineOps {
    using Primitives = SsePrimitives;
    using Vector = __m128i;
    using WideOffsetLineOps = SseOneLineOps;
    using HtmlGroups = SseHtmlGroups;
    static constexpr size_t CHUNK = 16;
    static constexpr HtmlWay HTML_WAY = HtmlWay::per_line;

    [[gnu::always_inline]] static __m128i offset_digit_text(uint64_t offset, size_t digit_count) {
        return sse_offset_digit_text(offset, digit_count);
    }

    // The line end in bytes 0 and 1.
    [[gnu::always_inline]] static __m128i chars_line_end(const LineEndText& end) {
        return _mm_cvtsi32_si128(static_cast<unsigned char>(end.bytes[0]) |
                                 static_cast<unsigned char>(end.bytes[1]) << 8);
    }

    [[gnu::always_inline]] static void store_chars_column(__m128i chars, __m128i line_end,
                                                          char* out) {
        SsePrimitives::store_vector(out, chars);
        *reinterpret_cast<volatile unaligned_word*>(out + 16) =
            static_cast<uint16_t>(_mm_cvtsi128_si32(line_end));
    }

    // A line at a time, every line through the four-group writer, the last
    // group with the line end: no branch on what a line holds. A line
    // without entities written as its characters alone, behind a branch on
    // whether it has any, was 3 % slower on random bytes and 37 % slower on
    // Latin-1 text, where the processor cannot learn that branch
    // (kernels_bench on fresh blocks, Zen 5). Kept for SSSE3 alone: 5 to 11 %
    // faster on HTML text than planning a block first, which AVX2 gains by.
    template <bool RAW>
    [[gnu::always_inline]] static char*
    store_html_column(__m128i line, const ColumnState<SseWholeLineOps>& column, char* start) {
        using P = SsePrimitives;
        using G = SseHtmlGroups;
        __m128i chars = display_chars<P, RAW>(line);
        __m128i bits = entity_bits<P>(line);
        __m128i letters = with_own_letters<P>(chars, bits);
        __m128i first_half = P::low_halves(letters, column.per_line.shared);
        __m128i second_half = P::high_halves(letters, column.per_line.shared);
        const __m128i sources[4] = {first_half, first_half, second_half,
                                    G::with_line_end(second_half, column.html_line_end)};
        return store_four_groups<G>(sources,
                                    KeyedGroups::with_line_end(SseOneLineOps::group_keys(bits),
                                                               column.line_end_length, start));
    }
};
static_assert(WholeLineOps<SseWholeLineOps>, "SseWholeLineOps meets WholeLineOps");
static_assert(HtmlWayOps<SseWholeLineOps>, "SseWholeLineOps has its HTML_WAY's HtmlWayOps");

} // namespace
