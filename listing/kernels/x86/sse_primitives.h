#pragma once

// The SSSE3 primitives (see VectorPrimitives): 16-byte vectors, one lane.
// In an unnamed namespace, as generic/byte_tables.h says.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <tmmintrin.h>

namespace {

struct SsePrimitives {
    using Vector = __m128i;
    using V = __m128i;
    using Mask = __m128i;
    static constexpr size_t CHUNK = 16;

    [[gnu::always_inline]] static V load_line(const unsigned char* bytes) {
        return _mm_loadu_si128(reinterpret_cast<const V*>(bytes));
    }

    [[gnu::always_inline]] static V load_table(const unsigned char* bytes) {
        return _mm_load_si128(reinterpret_cast<const V*>(bytes));
    }

    [[gnu::always_inline]] static V lanes_of(const Bytes16& table) {
        return load_table(table.bytes);
    }

    [[gnu::always_inline]] static V splat(unsigned char byte) {
        return _mm_set1_epi8(static_cast<char>(byte));
    }

    // Stores that keep the order they are written in: the processor writes
    // the stores of a line fastest in the order of their addresses (half
    // again as fast as in another), and the compiler would otherwise order
    // them as it pleases. Volatile stores keep their order among themselves
    // and nothing else.
    [[gnu::always_inline]] static void store_vector(char* out, V value) {
        *reinterpret_cast<volatile __m128i_u*>(out) = value;
    }

    [[gnu::always_inline]] static void store_table(unsigned char* bytes, V value) {
        _mm_store_si128(reinterpret_cast<V*>(bytes), value);
    }

    [[gnu::always_inline]] static V look_up(V table, V shuffle) {
        return _mm_shuffle_epi8(table, shuffle);
    }

    [[gnu::always_inline]] static V either(V a, V b) { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static V both(V a, V b) { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static V flip(V a, V b) { return _mm_xor_si128(a, b); }
    [[gnu::always_inline]] static V add(V a, V b) { return _mm_add_epi8(a, b); }

    [[gnu::always_inline]] static V signed_below(V a, V b) { return _mm_cmpgt_epi8(b, a); }

    [[gnu::always_inline]] static V also_top_bit_set(V mask, V bytes) {
        return _mm_or_si128(mask, _mm_cmplt_epi8(bytes, _mm_setzero_si128()));
    }

    // SSSE3 has no byte blend.
    [[gnu::always_inline]] static V select(V mask, V if_set, V if_clear) {
        return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
    }

    [[gnu::always_inline]] static V low_halves(V first, V second) {
        return _mm_unpacklo_epi64(first, second);
    }

    [[gnu::always_inline]] static V high_halves(V first, V second) {
        return _mm_unpackhi_epi64(first, second);
    }

    [[gnu::always_inline]] static V interleave_low(V first, V second) {
        return _mm_unpacklo_epi8(first, second);
    }

    [[gnu::always_inline]] static V interleave_high(V first, V second) {
        return _mm_unpackhi_epi8(first, second);
    }

    [[gnu::always_inline]] static V high_nibbles(V bytes) {
        return _mm_and_si128(_mm_srli_epi16(bytes, 4), _mm_set1_epi8(0x0f));
    }

    [[gnu::always_inline]] static V low_nibbles(V bytes) {
        return _mm_and_si128(bytes, _mm_set1_epi8(0x0f));
    }
};
static_assert(VectorPrimitives<SsePrimitives>);

// The offset in the low 64 bits of a vector, from its two 32-bit halves: a
// 32-bit program holds it in two registers, and a 64-bit load of their copy
// in memory would wait many cycles for both stores to land.
[[gnu::always_inline]] inline __m128i offset_vector(uint64_t offset) {
    return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(offset & 0xffffffffu)),
                              _mm_cvtsi32_si128(static_cast<int>(offset >> 32)));
}

// The offset's digit_count digits in bytes 0 on; zero elsewhere.
[[gnu::always_inline]] inline __m128i sse_offset_digit_text(uint64_t offset, size_t digit_count) {
    return _mm_shuffle_epi8(digit_pairs<SsePrimitives>(offset_vector(offset)).low,
                            SsePrimitives::lanes_of(OFFSET_SHUFFLES.by_digit_count[digit_count]));
}

} // namespace
