#pragma once

// The AVX-512 primitives (see VectorPrimitives): 64-byte vectors, a line's
// 16 bytes in all four 128-bit lanes, so that each lane's shuffles see all
// of them and each store writes 64 bytes of the line; Mask is a mask
// register, a bit a byte (AVX-512 F and BW; see ProcessorFeature::avx512).
// In an unnamed namespace, as generic/byte_tables.h says.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/contracts.h"

#include <cstddef>
#include <immintrin.h>

namespace {

// The unmasked broadcast leaves its unused source undefined, which GCC 12
// takes for a read of an uninitialized value; with every mask bit set the
// masked form is the same instruction, from a zero source.
constexpr __mmask16 ALL_WORDS = 0xffff;

struct Avx512Primitives {
    using Vector = __m512i;
    using V = __m512i;
    using Mask = __mmask64;
    static constexpr size_t CHUNK = 64;

    [[gnu::always_inline]] static V load_line(const unsigned char* bytes) {
        return _mm512_maskz_broadcast_i32x4(
            ALL_WORDS, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }

    [[gnu::always_inline]] static V load_table(const unsigned char* bytes) {
        return _mm512_load_si512(bytes);
    }

    [[gnu::always_inline]] static V lanes_of(const Bytes16& table) {
        return _mm512_maskz_broadcast_i32x4(
            ALL_WORDS, _mm_load_si128(reinterpret_cast<const __m128i*>(table.bytes)));
    }

    [[gnu::always_inline]] static V splat(unsigned char byte) {
        return _mm512_set1_epi8(static_cast<char>(byte));
    }

    // In order, as SsePrimitives::store_vector.
    [[gnu::always_inline]] static void store_vector(char* out, V value) {
        *reinterpret_cast<volatile __m512i_u*>(out) = value;
    }

    [[gnu::always_inline]] static void store_table(unsigned char* bytes, V value) {
        _mm512_store_si512(bytes, value);
    }

    [[gnu::always_inline]] static V look_up(V table, V shuffle) {
        return _mm512_shuffle_epi8(table, shuffle);
    }

    [[gnu::always_inline]] static V either(V a, V b) { return _mm512_or_si512(a, b); }
    [[gnu::always_inline]] static V both(V a, V b) { return _mm512_and_si512(a, b); }
    [[gnu::always_inline]] static V flip(V a, V b) { return _mm512_xor_si512(a, b); }
    [[gnu::always_inline]] static V add(V a, V b) { return _mm512_add_epi8(a, b); }

    [[gnu::always_inline]] static Mask signed_below(V a, V b) {
        return _mm512_cmplt_epi8_mask(a, b);
    }

    [[gnu::always_inline]] static Mask also_top_bit_set(Mask mask, V bytes) {
        return mask | _mm512_movepi8_mask(bytes);
    }

    [[gnu::always_inline]] static V select(Mask mask, V if_set, V if_clear) {
        return _mm512_mask_blend_epi8(mask, if_clear, if_set);
    }

    [[gnu::always_inline]] static V low_halves(V first, V second) {
        return _mm512_unpacklo_epi64(first, second);
    }

    [[gnu::always_inline]] static V high_halves(V first, V second) {
        return _mm512_unpackhi_epi64(first, second);
    }

    [[gnu::always_inline]] static V interleave_low(V first, V second) {
        return _mm512_unpacklo_epi8(first, second);
    }

    [[gnu::always_inline]] static V interleave_high(V first, V second) {
        return _mm512_unpackhi_epi8(first, second);
    }

    [[gnu::always_inline]] static V high_nibbles(V bytes) {
        return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), _mm512_set1_epi8(0x0f));
    }

    [[gnu::always_inline]] static V low_nibbles(V bytes) {
        return _mm512_and_si512(bytes, _mm512_set1_epi8(0x0f));
    }
};
static_assert(VectorPrimitives<Avx512Primitives>);

} // namespace
