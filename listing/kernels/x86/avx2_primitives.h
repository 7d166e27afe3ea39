#pragma once

// The AVX2 primitives (see VectorPrimitives): 32-byte vectors, a line's 16
// bytes in both 128-bit lanes, so that each lane's shuffles see all of them
// and each store writes 32 bytes of the line. In an unnamed namespace, as
// generic/byte_tables.h says.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/contracts.h"

#include <cstddef>
#include <immintrin.h>

namespace {

struct Avx2Primitives {
    using Vector = __m256i;
    using V = __m256i;
    using Mask = __m256i; // select reads the top bit of each byte alone
    static constexpr size_t CHUNK = 32;

    [[gnu::always_inline]] static V load_line(const unsigned char* bytes) {
        return _mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
    }

    [[gnu::always_inline]] static V load_table(const unsigned char* bytes) {
        return _mm256_load_si256(reinterpret_cast<const V*>(bytes));
    }

    [[gnu::always_inline]] static V lanes_of(const Bytes16& table) {
        return _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(table.bytes)));
    }

    [[gnu::always_inline]] static V splat(unsigned char byte) {
        return _mm256_set1_epi8(static_cast<char>(byte));
    }

    // In order, as SsePrimitives::store_vector.
    [[gnu::always_inline]] static void store_vector(char* out, V value) {
        *reinterpret_cast<volatile __m256i_u*>(out) = value;
    }

    [[gnu::always_inline]] static void store_table(unsigned char* bytes, V value) {
        _mm256_store_si256(reinterpret_cast<V*>(bytes), value);
    }

    [[gnu::always_inline]] static V look_up(V table, V shuffle) {
        return _mm256_shuffle_epi8(table, shuffle);
    }

    [[gnu::always_inline]] static V either(V a, V b) { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static V both(V a, V b) { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static V flip(V a, V b) { return _mm256_xor_si256(a, b); }
    [[gnu::always_inline]] static V add(V a, V b) { return _mm256_add_epi8(a, b); }

    [[gnu::always_inline]] static V signed_below(V a, V b) { return _mm256_cmpgt_epi8(b, a); }

    // The blend reads the top bit alone.
    [[gnu::always_inline]] static V also_top_bit_set(V mask, V bytes) {
        return _mm256_or_si256(mask, bytes);
    }

    [[gnu::always_inline]] static V select(V mask, V if_set, V if_clear) {
        return _mm256_blendv_epi8(if_clear, if_set, mask);
    }

    [[gnu::always_inline]] static V low_halves(V first, V second) {
        return _mm256_unpacklo_epi64(first, second);
    }

    [[gnu::always_inline]] static V high_halves(V first, V second) {
        return _mm256_unpackhi_epi64(first, second);
    }

    [[gnu::always_inline]] static V interleave_low(V first, V second) {
        return _mm256_unpacklo_epi8(first, second);
    }

    [[gnu::always_inline]] static V interleave_high(V first, V second) {
        return _mm256_unpackhi_epi8(first, second);
    }

    // Each 16-bit half's high nibble shifted down by the high half of a
    // multiply: the multiplier is not the shuffle unit, which the shuffles
    // of a line keep busy.
    [[gnu::always_inline]] static V high_nibbles(V bytes) {
        return _mm256_and_si256(_mm256_mulhi_epu16(bytes, _mm256_set1_epi16(0x1000)),
                                _mm256_set1_epi8(0x0f));
    }

    [[gnu::always_inline]] static V low_nibbles(V bytes) {
        return _mm256_and_si256(bytes, _mm256_set1_epi8(0x0f));
    }
};
static_assert(VectorPrimitives<Avx2Primitives>);

} // namespace
