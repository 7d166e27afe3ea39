#include "listing/kernels/arm/neon_primitives.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/one_line.h"

#include <cstring>

namespace {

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

// What the NEON of 32-bit ARM does its own way (see NeonIsa). It
// has no 16-byte table lookup, so each lookup is two VTBLs of eight indices
// on the table's two halves; VTBL yields 0 for an index past its 16 bytes.
// Neither has it AArch64's across-vector or 16-byte pairwise operations:
// those are done on the two halves.
struct Armv7 {
    [[gnu::always_inline]] static uint8x16_t look_up(uint8x16_t table, uint8x16_t shuffle) {
        uint8x8x2_t pair = as_table_pair(table);
        return vcombine_u8(vtbl2_u8(pair, vget_low_u8(shuffle)),
                           vtbl2_u8(pair, vget_high_u8(shuffle)));
    }

    // Writes the offset column: digit_count digits and two spaces. Stores 8
    // or 16 bytes, so up to 8 bytes past the column are scratch for the next
    // store.
    [[gnu::always_inline]] static char* store_offset(uint64_t offset, size_t digit_count,
                                                     char* out) {
        const uint8x8x2_t digits = as_table_pair(vld1q_u8(HEX_DIGITS_16.bytes));
        uint8x8_t offset_bytes = vcreate_u8(offset);
        if (digit_count <= 8) [[likely]] {
            uint8x16_t plan = vld1q_u8(NARROW_OFFSET_PLANS.by_digit_count[digit_count].bytes);
            uint8x8_t bytes = vtbl1_u8(offset_bytes, vget_low_u8(plan));
            uint8x8_t nibbles =
                vand_u8(vshl_u8(bytes, vreinterpret_s8_u8(vget_high_u8(plan))), vdup_n_u8(0x0f));
            vst1_u8(reinterpret_cast<uint8_t*>(out), vtbl2_u8(digits, nibbles));
        } else {
            uint8x8x2_t pairs = vzip_u8(vtbl2_u8(digits, vshr_n_u8(offset_bytes, 4)),
                                        vtbl2_u8(digits, vand_u8(offset_bytes, vdup_n_u8(0x0f))));
            uint8x16_t shuffle = vld1q_u8(OFFSET_SHUFFLES.by_digit_count[digit_count].bytes);
            vst1q_u8(reinterpret_cast<uint8_t*>(out),
                     vcombine_u8(vtbl2_u8(pairs, vget_low_u8(shuffle)),
                                 vtbl2_u8(pairs, vget_high_u8(shuffle))));
        }
        std::memcpy(out + digit_count, "  ", OFFSET_SPACES);
        return out + digit_count + OFFSET_SPACES;
    }

    // Writes the 48 characters of the hexadecimal column: interleaving
    // stores put each byte's two digits and a space side by side.
    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        const uint8x8x2_t digits = as_table_pair(vld1q_u8(HEX_DIGITS_16.bytes));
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

    // The two halves folded into one 64-bit word for the core registers.
    [[gnu::always_inline]] static bool any_set(uint8x16_t bits) {
        uint8x8_t pair_maxima = vpmax_u8(vget_low_u8(bits), vget_high_u8(bits));
        return vget_lane_u32(vreinterpret_u32_u8(vpmax_u8(pair_maxima, pair_maxima)), 0) != 0;
    }

    // Two pairwise additions on the halves.
    [[gnu::always_inline]] static uint32_t sums_of_fours(uint8x16_t values) {
        uint8x8_t pair_sums = vpadd_u8(vget_low_u8(values), vget_high_u8(values));
        return vget_lane_u32(vreinterpret_u32_u8(vpadd_u8(pair_sums, pair_sums)), 0);
    }
};

} // namespace

static_assert(NeonIsa<Armv7>, "Armv7 meets NeonIsa");
static_assert(VectorPrimitives<NeonPrimitives<Armv7>>,
              "NeonPrimitives<Armv7> meets VectorPrimitives");
static_assert(OneLineOps<NeonLineOps<Armv7>>, "NeonLineOps<Armv7> meets OneLineOps");

size_t format_lines_neon_armv7(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                               const LineLayout& layout, char* out) {
    return dispatch_lines<OneLineAtATime<NeonLineOps<Armv7>>>(bytes, line_count, first_offset,
                                                              layout, out);
}
