#pragma once

// The group keys of a line (see ESCAPE_GROUPS) planned in scalar code from
// two movemasks: one of each character's class bit 0, one of its bit 1.
// Interleaved, bit 0 of character n lands on bit 2n and bit 1 on 2n + 1,
// which is class * 4^position within each group's byte: the four keys a
// byte each, as GroupKeys has them. In an unnamed namespace, as
// generic/byte_tables.h says.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>

namespace {

// Each byte's 8 bits spread to the even bits of 16.
struct SpreadBits {
    uint16_t of[256];
};
constexpr SpreadBits make_spread_bits() {
    SpreadBits spread{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned bits = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            bits |= ((byte >> bit) & 1u) << (2 * bit);
        }
        spread.of[byte] = static_cast<uint16_t>(bits);
    }
    return spread;
}
constexpr SpreadBits SPREAD_BITS = make_spread_bits();

// 16 bits spread to the even bits of 32.
[[gnu::always_inline]] inline uint32_t spread_bits(uint32_t bits) {
    return SPREAD_BITS.of[bits & 0xff] | static_cast<uint32_t>(SPREAD_BITS.of[(bits >> 8) & 0xff])
                                             << 16;
}

// The shift that brings class bit 0, or 1, to a byte's top bit for movemask.
constexpr int CLASS_BIT_0_TO_TOP = 7;
constexpr int CLASS_BIT_1_TO_TOP = 6;

// The four group keys of a line from its entity bits, one a byte.
[[gnu::always_inline]] inline uint32_t mask_group_keys(__m128i bits) {
    __m128i classes = _mm_shuffle_epi8(SsePrimitives::lanes_of(CLASS_OF_BIT), bits);
    auto low =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(classes, CLASS_BIT_0_TO_TOP)));
    auto high =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(classes, CLASS_BIT_1_TO_TOP)));
    return spread_bits(low) | spread_bits(high) << 1;
}

} // namespace
