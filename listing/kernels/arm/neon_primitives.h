#pragma once

// The NEON primitives (NeonPrimitives, see VectorPrimitives) and the
// line-at-a-time operations (NeonLineOps, see OneLineOps) of the 64-bit and
// the 32-bit ARM kernel files: what both do alike, written once over the few
// operations each does its own way (see NeonIsa). In an unnamed namespace,
// as generic/byte_tables.h says.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/contracts.h"

#include <arm_neon.h>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace {

// The offset's digit pairs come from its bytes in memory order.
static_assert(std::endian::native == std::endian::little);

// What the NEON of one instruction set does its own way.
template <typename ISA>
concept NeonIsa = requires(uint8x16_t vector, uint64_t offset, size_t digit_count, char* out) {
    // table[index] for each byte, 0 for an index past the table (ZEROING,
    // and the 0x80 entries of ESCAPE_GROUPS).
    { ISA::look_up(vector, vector) } -> std::same_as<uint8x16_t>;
    // As OneLineOps has them.
    { ISA::store_offset(offset, digit_count, out) } -> std::same_as<char*>;
    ISA::store_cells(vector, out);
    // Whether any byte is not 0.
    { ISA::any_set(vector) } -> std::same_as<bool>;
    // Each four bytes' sum, in bytes 0 to 3 of a word.
    { ISA::sums_of_fours(vector) } -> std::same_as<uint32_t>;
};

// Each class shifted to its place in its group's key (class * 4^position).
constexpr Bytes16 KEY_SHIFTS = {{0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6}};

template <NeonIsa ISA> struct NeonPrimitives {
    using Vector = uint8x16_t;
    using V = uint8x16_t;
    using Mask = uint8x16_t;
    static constexpr size_t CHUNK = 16;

    // NEON loads need no alignment.
    [[gnu::always_inline]] static V load_line(const unsigned char* bytes) {
        return vld1q_u8(bytes);
    }
    [[gnu::always_inline]] static V load_table(const unsigned char* bytes) {
        return vld1q_u8(bytes);
    }
    [[gnu::always_inline]] static V lanes_of(const Bytes16& table) { return vld1q_u8(table.bytes); }
    [[gnu::always_inline]] static V splat(unsigned char byte) { return vdupq_n_u8(byte); }
    [[gnu::always_inline]] static void store_vector(char* out, V value) {
        vst1q_u8(reinterpret_cast<uint8_t*>(out), value);
    }
    [[gnu::always_inline]] static void store_table(unsigned char* bytes, V value) {
        vst1q_u8(bytes, value);
    }
    [[gnu::always_inline]] static V look_up(V table, V shuffle) {
        return ISA::look_up(table, shuffle);
    }
    [[gnu::always_inline]] static V either(V a, V b) { return vorrq_u8(a, b); }
    [[gnu::always_inline]] static V both(V a, V b) { return vandq_u8(a, b); }
    [[gnu::always_inline]] static V flip(V a, V b) { return veorq_u8(a, b); }
    [[gnu::always_inline]] static V add(V a, V b) { return vaddq_u8(a, b); }
    [[gnu::always_inline]] static V signed_below(V a, V b) {
        return vcltq_s8(vreinterpretq_s8_u8(a), vreinterpretq_s8_u8(b));
    }
    // All ones where the top bit is set.
    [[gnu::always_inline]] static V also_top_bit_set(V mask, V bytes) {
        return vorrq_u8(mask, vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(bytes), 7)));
    }
    [[gnu::always_inline]] static V select(V mask, V if_set, V if_clear) {
        return vbslq_u8(mask, if_set, if_clear);
    }
    [[gnu::always_inline]] static V low_halves(V first, V second) {
        return vcombine_u8(vget_low_u8(first), vget_low_u8(second));
    }
    [[gnu::always_inline]] static V high_halves(V first, V second) {
        return vcombine_u8(vget_high_u8(first), vget_high_u8(second));
    }
    [[gnu::always_inline]] static V interleave_low(V first, V second) {
        return vzipq_u8(first, second).val[0];
    }
    [[gnu::always_inline]] static V interleave_high(V first, V second) {
        return vzipq_u8(first, second).val[1];
    }
    [[gnu::always_inline]] static V high_nibbles(V bytes) { return vshrq_n_u8(bytes, 4); }
    [[gnu::always_inline]] static V low_nibbles(V bytes) {
        return vandq_u8(bytes, vdupq_n_u8(0x0f));
    }
};

// A line at a time (see one_line.h), a line's 16 bytes in one vector.
template <NeonIsa ISA> struct NeonLineOps {
    using Primitives = NeonPrimitives<ISA>;
    using Vector = uint8x16_t;
    static constexpr size_t CHUNK = Primitives::CHUNK;

    [[gnu::always_inline]] static uint8x16_t load_line(const unsigned char* bytes) {
        return Primitives::load_line(bytes);
    }
    [[gnu::always_inline]] static uint8x16_t load_table(const unsigned char* bytes) {
        return Primitives::load_table(bytes);
    }
    [[gnu::always_inline]] static void store_vector(char* out, uint8x16_t value) {
        Primitives::store_vector(out, value);
    }
    [[gnu::always_inline]] static uint8x16_t look_up(uint8x16_t table, uint8x16_t shuffle) {
        return ISA::look_up(table, shuffle);
    }

    [[gnu::always_inline]] static char* store_offset(uint64_t offset, size_t digit_count,
                                                     char* out) {
        return ISA::store_offset(offset, digit_count, out);
    }
    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        ISA::store_cells(bytes, out);
    }
    [[gnu::always_inline]] static bool has_entities(uint8x16_t bits) { return ISA::any_set(bits); }

    // Each group's four classes, placed, summed into its key.
    [[gnu::always_inline]] static uint32_t group_keys(uint8x16_t bits) {
        uint8x16_t classes = look_up(Primitives::lanes_of(CLASS_OF_BIT), bits);
        return ISA::sums_of_fours(
            vshlq_u8(classes, vreinterpretq_s8_u8(Primitives::lanes_of(KEY_SHIFTS))));
    }

    // The source vector of half a line (see ESCAPE_GROUPS).
    [[gnu::always_inline]] static uint8x16_t half_line_source(uint8x16_t letters, int half) {
        uint8x8_t shared = vld1_u8(ESCAPE_LETTERS.bytes);
        return vcombine_u8(half == 0 ? vget_low_u8(letters) : vget_high_u8(letters), shared);
    }
};

} // namespace
