#include "listing/kernels/arm/neon_primitives.h"
#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/one_line.h"

#include <cstring>

namespace {

// What the NEON of 64-bit ARM does its own way (see NeonIsa): a
// 16-byte table lookup (TBL), the across-vector maximum and 16-byte
// pairwise additions.
struct A64 {
    [[gnu::always_inline]] static uint8x16_t look_up(uint8x16_t table, uint8x16_t shuffle) {
        return vqtbl1q_u8(table, shuffle);
    }

    // The hexadecimal digits of each byte's high and low nibble.
    [[gnu::always_inline]] static uint8x16x2_t hex_digits(uint8x16_t bytes) {
        const uint8x16_t digits = vld1q_u8(HEX_DIGITS_16.bytes);
        return {{look_up(digits, vshrq_n_u8(bytes, 4)),
                 look_up(digits, vandq_u8(bytes, vdupq_n_u8(0x0f)))}};
    }

    [[gnu::always_inline]] static bool any_set(uint8x16_t bits) { return vmaxvq_u8(bits) != 0; }

    // Two pairwise additions.
    [[gnu::always_inline]] static uint32_t sums_of_fours(uint8x16_t values) {
        uint8x16_t pair_sums = vpaddq_u8(values, values);
        return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pair_sums, pair_sums)), 0);
    }

    // Writes the offset column: digit_count digits and two spaces. Stores 16
    // bytes, so up to 8 bytes past the column are scratch for the next store.
    [[gnu::always_inline]] static char* store_offset(uint64_t offset, size_t digit_count,
                                                     char* out) {
        uint8x16x2_t digits = hex_digits(vreinterpretq_u8_u64(vdupq_n_u64(offset)));
        uint8x16_t pairs = vzip1q_u8(digits.val[0], digits.val[1]);
        vst1q_u8(reinterpret_cast<uint8_t*>(out),
                 look_up(pairs, vld1q_u8(OFFSET_SHUFFLES.by_digit_count[digit_count].bytes)));
        std::memcpy(out + digit_count, "  ", OFFSET_SPACES);
        return out + digit_count + OFFSET_SPACES;
    }

    // Writes the 48 characters of the hexadecimal column: one interleaving
    // store puts each byte's two digits and a space side by side.
    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        uint8x16x2_t digits = hex_digits(bytes);
        vst3q_u8(reinterpret_cast<uint8_t*>(out),
                 (uint8x16x3_t{{digits.val[0], digits.val[1], vdupq_n_u8(' ')}}));
    }
};

static_assert(NeonIsa<A64>, "A64 meets NeonIsa");
static_assert(VectorPrimitives<NeonPrimitives<A64>>, "NeonPrimitives<A64> meets VectorPrimitives");
static_assert(OneLineOps<NeonLineOps<A64>>, "NeonLineOps<A64> meets OneLineOps");

} // namespace

size_t format_lines_neon(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out) {
    return dispatch_lines<OneLineAtATime<NeonLineOps<A64>>>(bytes, line_count, first_offset, layout,
                                                            out);
}
