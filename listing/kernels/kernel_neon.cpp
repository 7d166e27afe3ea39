#include "listing/kernels/arm_kernels.h"
#include "listing/kernels/kernel_lines.h"

#include <arm_neon.h>
#include <bit>

namespace {

// The offset's digit pairs come from its bytes in memory order.
static_assert(std::endian::native == std::endian::little);

// Each class shifted to its place in its group's key (class * 4^position).
constexpr Bytes16 KEY_SHIFTS = {{0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6, 0, 2, 4, 6}};

// The operations of the shared line code (see kernel_lines.h) in NEON. A
// table lookup (TBL) yields 0 for an index past its table, which is what
// ZEROING and the 0x80 entries of ESCAPE_GROUPS rely on.
struct NeonOps {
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
        return vqtbl1q_u8(table, indices);
    }

    // The hexadecimal digits of each byte's high and low nibble.
    [[gnu::always_inline]] static uint8x16x2_t hex_digits(uint8x16_t bytes) {
        const uint8x16_t digits = load_table(HEX_DIGITS_16.bytes);
        return {{look_up(digits, vshrq_n_u8(bytes, 4)),
                 look_up(digits, vandq_u8(bytes, vdupq_n_u8(0x0f)))}};
    }

    // Writes the offset column: digit_count digits and two spaces. Stores 16
    // bytes, so up to 8 bytes past the column are scratch for the next store.
    [[gnu::always_inline]] static size_t store_offset(uint64_t offset, size_t digit_count,
                                                      char* out) {
        uint8x16x2_t digits = hex_digits(vreinterpretq_u8_u64(vdupq_n_u64(offset)));
        uint8x16_t pairs = vzip1q_u8(digits.val[0], digits.val[1]);
        store_vector(out,
                     look_up(pairs, load_table(OFFSET_ORDERS.by_digit_count[digit_count].bytes)));
        std::memcpy(out + digit_count, "  ", 2);
        return digit_count + 2;
    }

    // Writes the 48 characters of the hexadecimal column: one interleaving
    // store puts each byte's two digits and a space side by side.
    [[gnu::always_inline]] static void store_cells(uint8x16_t bytes, char* out) {
        uint8x16x2_t digits = hex_digits(bytes);
        vst3q_u8(reinterpret_cast<uint8_t*>(out),
                 (uint8x16x3_t{{digits.val[0], digits.val[1], vdupq_n_u8(' ')}}));
    }

    // Printable ASCII as itself, high bytes as themselves when raw,
    // everything else ".".
    [[gnu::always_inline]] static uint8x16_t display_chars(uint8x16_t bytes, bool raw) {
        uint8x16_t kept = vcltq_u8(vsubq_u8(bytes, vdupq_n_u8(0x20)), vdupq_n_u8(0x7f - 0x20));
        if (raw) {
            kept = vorrq_u8(kept, vcltzq_s8(vreinterpretq_s8_u8(bytes)));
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

    [[gnu::always_inline]] static bool has_entities(uint8x16_t bits) {
        return vmaxvq_u8(bits) != 0;
    }

    // Two pairwise additions sum each group's four placed classes.
    [[gnu::always_inline]] static uint32_t group_keys(uint8x16_t bits) {
        uint8x16_t classes = look_up(load_table(CLASS_OF_BIT.bytes), bits);
        uint8x16_t placed = vshlq_u8(classes, vreinterpretq_s8_u8(load_table(KEY_SHIFTS.bytes)));
        uint8x16_t pair_sums = vpaddq_u8(placed, placed);
        return vgetq_lane_u32(vreinterpretq_u32_u8(vpaddq_u8(pair_sums, pair_sums)), 0);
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

size_t format_lines_neon(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out) {
    return dispatch_lines<OneLineAtATime<NeonOps>::Lines>(bytes, line_count, first_offset, layout,
                                                          out);
}
