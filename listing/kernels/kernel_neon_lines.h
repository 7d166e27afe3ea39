#pragma once

// The operations of the shared line code (see kernel_lines.h) in NEON, for
// the 64-bit and the 32-bit ARM kernel files: what both instruction sets do
// alike, written once over the few operations each does its own way. In an
// unnamed namespace, as kernel_lines.h explains.

#include "listing/kernels/kernel_lines.h"

#include <arm_neon.h>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace {

// The offset's digit pairs come from its bytes in memory order.
static_assert(std::endian::native == std::endian::little);

// Each class shifted to its place in its group's key (class * 4^position).
constexpr Bytes16 KEY_SHIFTS = {{0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6}};

[[gnu::always_inline]] inline uint8x16_t load16(const unsigned char* bytes) {
    return vld1q_u8(bytes);
}

[[gnu::always_inline]] inline void store16(char* out, uint8x16_t value) {
    vst1q_u8(reinterpret_cast<uint8_t*>(out), value);
}

// ISA holds what the instruction set does its own way:
//   look_up(table, indices)        table[index] for each byte, 0 for an index
//                                  past the table (ZEROING, and the 0x80
//                                  entries of ESCAPE_GROUPS)
//   store_offset, store_cells      as the shared line code has them
//   any_set(bits)                  whether any byte is not 0
//   sums_of_fours(values)          each four bytes' sum, bytes 0 to 3 of a word
template <typename ISA> struct NeonLineOps {
    using Vector = uint8x16_t;

    [[gnu::always_inline]] static uint8x16_t load_line(const unsigned char* bytes) {
        return load16(bytes);
    }

    [[gnu::always_inline]] static uint8x16_t load_table(const unsigned char* bytes) {
        return load16(bytes);
    }

    [[gnu::always_inline]] static void store_vector(char* out, uint8x16_t value) {
        store16(out, value);
    }

    [[gnu::always_inline]] static uint8x16_t look_up(uint8x16_t table, uint8x16_t indices) {
        return ISA::look_up(table, indices);
    }

    [[gnu::always_inline]] static size_t store_offset(uint64_t offset, size_t digit_count,
                                                      char* out) {
        return ISA::store_offset(offset, digit_count, out);
    }

    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        ISA::store_cells(bytes, out);
    }

    // Printable ASCII as itself, high bytes as themselves when raw,
    // everything else ".".
    [[gnu::always_inline]] static uint8x16_t display_chars(uint8x16_t bytes, bool raw) {
        uint8x16_t kept = vcltq_u8(vsubq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8(0x7f - 0x20));
        if (raw) {
            // All ones where the top bit is set.
            kept = vorrq_u8(kept, vreinterpretq_u8_s8(vshrq_n_s8(vreinterpretq_s8_u8(bytes), 7)));
        }
        return vbslq_u8(kept, bytes, vdupq_n_u8('.'));
    }

    // Marks each character that has an entity with its bit, the others with 0.
    [[gnu::always_inline]] static uint8x16_t entity_bits(uint8x16_t chars) {
        uint8x16_t high_bits =
            look_up(load16(ENTITY_BITS_BY_HIGH_NIBBLE.bytes), vshrq_n_u8(chars, 4));
        uint8x16_t low_bits =
            look_up(load16(ENTITY_BITS_BY_LOW_NIBBLE.bytes), vandq_u8(chars, vdupq_n_u8(0x0f)));
        return vandq_u8(high_bits, low_bits);
    }

    [[gnu::always_inline]] static bool has_entities(uint8x16_t bits) { return ISA::any_set(bits); }

    // Each group's four classes, placed, summed into its key.
    [[gnu::always_inline]] static uint32_t group_keys(uint8x16_t bits) {
        uint8x16_t classes = look_up(load16(CLASS_OF_BIT.bytes), bits);
        return ISA::sums_of_fours(vshlq_u8(classes, vreinterpretq_s8_u8(load16(KEY_SHIFTS.bytes))));
    }

    [[gnu::always_inline]] static uint8x16_t with_own_letters(uint8x16_t chars, uint8x16_t bits) {
        return veorq_u8(chars, look_up(load16(OWN_LETTER_OF_BIT.bytes), bits));
    }

    // The source vector of half a line (see ESCAPE_GROUPS).
    [[gnu::always_inline]] static uint8x16_t half_line_source(uint8x16_t letters, int half) {
        uint8x8_t shared = vld1_u8(ESCAPE_LETTERS.bytes);
        return vcombine_u8(half == 0 ? vget_low_u8(letters) : vget_high_u8(letters), shared);
    }
};

} // namespace
