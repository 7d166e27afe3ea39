#include "listing/kernels/arm_kernels.h"
#include "listing/kernels/kernel_lines.h"

#include <arm_neon.h>
#include <bit>

namespace {

// The offset's digit pairs come from its bytes in memory order.
static_assert(std::endian::native == std::endian::little);

// Each class shifted to its place in its group's key (class * 4^position).
constexpr Bytes16 KEY_SHIFTS = {{0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6}};

// The offset column of offsets below 2^32, whose digits all come from the
// low four bytes, by digit count: bytes 0 to 7 say which byte each digit
// comes from (most significant first), bytes 8 to 15 the shift that brings
// its nibble down (-4 for a high nibble).
struct NarrowOffsetPlans {
    Bytes16 by_digit_count[9];
};

constexpr NarrowOffsetPlans make_narrow_offset_plans() {
    NarrowOffsetPlans plans{};
    for (size_t digit_count = 0; digit_count <= 8; ++digit_count) {
        Bytes16& plan = plans.by_digit_count[digit_count];
        for (size_t position = 0; position < 8; ++position) {
            plan.bytes[position] = ZEROING;
            if (position < digit_count) {
                size_t nibble = digit_count - 1 - position; // 0 is the least significant
                plan.bytes[position] = static_cast<unsigned char>(nibble / 2);
                plan.bytes[8 + position] = static_cast<unsigned char>(nibble % 2 == 1 ? -4 : 0);
            }
        }
    }
    return plans;
}

constexpr NarrowOffsetPlans NARROW_OFFSET_PLANS = make_narrow_offset_plans();

// A 16-byte table as the pair of 8-byte registers VTBL reads. Taken whole
// from the vector: a pair built from its two halves is copied into new
// registers at every lookup.
[[gnu::always_inline]] inline uint8x8x2_t as_table_pair(uint8x16_t table) {
    uint8x8x2_t pair;
    std::memcpy(&pair, &table, sizeof pair);
    return pair;
}

// The operations of the shared line code (see kernel_lines.h) in the NEON
// of 32-bit ARM. It has no 16-byte table lookup, so each lookup is two VTBLs
// of eight indices on the table's two halves. VTBL yields 0 for an index
// past its 16 bytes, which is what ZEROING and the 0x80 entries of
// ESCAPE_GROUPS rely on. Neither has it AArch64's across-vector or 16-byte
// pairwise operations: those are done on the two halves.
struct NeonArmv7Ops {
    using Vector = uint8x16_t;

    [[gnu::always_inline]] static uint8x16_t load_line(const unsigned char* bytes) {
        return vld1q_u8(bytes);
    }

    [[gnu::always_inline]] static uint8x16_t load_table(const unsigned char* bytes) {
        return vld1q_u8(bytes);
    }

    [[gnu::always_inline]] static void store_vector(char* out, uint8x16_t value) {
        vst1q_u8(reinterpret_cast<uint8_t*>(out), value);
    }

    [[gnu::always_inline]] static uint8x16_t look_up(uint8x16_t table, uint8x16_t indices) {
        uint8x8x2_t pair = as_table_pair(table);
        return vcombine_u8(vtbl2_u8(pair, vget_low_u8(indices)),
                           vtbl2_u8(pair, vget_high_u8(indices)));
    }

    // Writes the offset column: digit_count digits and two spaces. Stores 8
    // or 16 bytes, so up to 8 bytes past the column are scratch for the next
    // store.
    [[gnu::always_inline]] static size_t store_offset(uint64_t offset, size_t digit_count,
                                                      char* out) {
        const uint8x8x2_t digits = as_table_pair(load_table(HEX_DIGITS_16.bytes));
        uint8x8_t offset_bytes = vcreate_u8(offset);
        if (digit_count <= 8) [[likely]] {
            uint8x16_t plan = load_table(NARROW_OFFSET_PLANS.by_digit_count[digit_count].bytes);
            uint8x8_t bytes = vtbl1_u8(offset_bytes, vget_low_u8(plan));
            uint8x8_t nibbles =
                vand_u8(vshl_u8(bytes, vreinterpret_s8_u8(vget_high_u8(plan))), vdup_n_u8(0x0f));
            vst1_u8(reinterpret_cast<uint8_t*>(out), vtbl2_u8(digits, nibbles));
        } else {
            uint8x8x2_t pairs = vzip_u8(vtbl2_u8(digits, vshr_n_u8(offset_bytes, 4)),
                                        vtbl2_u8(digits, vand_u8(offset_bytes, vdup_n_u8(0x0f))));
            uint8x16_t order = load_table(OFFSET_ORDERS.by_digit_count[digit_count].bytes);
            store_vector(out, vcombine_u8(vtbl2_u8(pairs, vget_low_u8(order)),
                                          vtbl2_u8(pairs, vget_high_u8(order))));
        }
        std::memcpy(out + digit_count, "  ", 2);
        return digit_count + 2;
    }

    // Writes the 48 characters of the hexadecimal column: interleaving
    // stores put each byte's two digits and a space side by side.
    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        const uint8x8x2_t digits = as_table_pair(load_table(HEX_DIGITS_16.bytes));
        uint8x16_t high = vshrq_n_u8(bytes, 4);
        uint8x16_t low = vandq_u8(bytes, vdupq_n_u8(0x0f));
        uint8x8_t spaces = vdup_n_u8(' ');
        vst3_u8(reinterpret_cast<uint8_t*>(out),
                (uint8x8x3_t{{vtbl2_u8(digits, vget_low_u8(high)),
                              vtbl2_u8(digits, vget_low_u8(low)), spaces}}));
        vst3_u8(reinterpret_cast<uint8_t*>(out + 24),
                (uint8x8x3_t{{vtbl2_u8(digits, vget_high_u8(high)),
                              vtbl2_u8(digits, vget_high_u8(low)), spaces}}));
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
            look_up(load_table(ENTITY_BITS_BY_HIGH_NIBBLE.bytes), vshrq_n_u8(chars, 4));
        uint8x16_t low_bits =
            look_up(load_table(ENTITY_BITS_BY_LOW_NIBBLE.bytes), vandq_u8(chars, vdupq_n_u8(0x0f)));
        return vandq_u8(high_bits, low_bits);
    }

    // The two halves folded into one 64-bit word for the core registers.
    [[gnu::always_inline]] static bool has_entities(uint8x16_t bits) {
        uint8x8_t pair_maxima = vpmax_u8(vget_low_u8(bits), vget_high_u8(bits));
        return vget_lane_u32(vreinterpret_u32_u8(vpmax_u8(pair_maxima, pair_maxima)), 0) != 0;
    }

    // Two pairwise additions sum each group's four placed classes.
    [[gnu::always_inline]] static uint32_t group_keys(uint8x16_t bits) {
        uint8x16_t classes = look_up(load_table(CLASS_OF_BIT.bytes), bits);
        uint8x16_t placed = vshlq_u8(classes, vreinterpretq_s8_u8(load_table(KEY_SHIFTS.bytes)));
        uint8x8_t pair_sums = vpadd_u8(vget_low_u8(placed), vget_high_u8(placed));
        return vget_lane_u32(vreinterpret_u32_u8(vpadd_u8(pair_sums, pair_sums)), 0);
    }

    [[gnu::always_inline]] static uint8x16_t with_own_letters(uint8x16_t chars, uint8x16_t bits) {
        return veorq_u8(chars, look_up(load_table(OWN_LETTER_OF_BIT.bytes), bits));
    }

    // The source vector of half a line (see ESCAPE_GROUPS).
    [[gnu::always_inline]] static uint8x16_t half_line_source(uint8x16_t letters, int half) {
        uint8x8_t shared = vld1_u8(ESCAPE_LETTERS.bytes);
        return vcombine_u8(half == 0 ? vget_low_u8(letters) : vget_high_u8(letters), shared);
    }
};

} // namespace

size_t format_lines_neon_armv7(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                               const LineLayout& layout, char* out) {
    return dispatch_lines<OneLineAtATime<NeonArmv7Ops>::Lines>(bytes, line_count, first_offset,
                                                               layout, out);
}
