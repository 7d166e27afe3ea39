#pragma once

// Plans one HTML line the groups' way (see HtmlLinePlan) in 128-bit
// operations, for a kernel that plans its blocks and meets a line that the
// sparse way cannot write. In an unnamed namespace, as
// generic/byte_tables.h says.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>

namespace {

// The groups' 32-bit sums of added characters gathered into 32-bit words 0
// and 2, for the multiplies that make their prefix sums.
constexpr Bytes16 GROUP_SUMS_TWICE = {{0, 4, 8, 12, ZEROING, ZEROING, ZEROING, ZEROING, 0, 4, 8, 12,
                                       ZEROING, ZEROING, ZEROING, ZEROING}};
// Each group's key into 16-bit words 0 to 3: the plan's entry_offsets.
constexpr Bytes16 GROUP_KEY_WORDS = {{0, ZEROING, 4, ZEROING, 8, ZEROING, 12, ZEROING, ZEROING,
                                      ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                      ZEROING}};
static_assert(offsetof(HtmlLinePlan, entry_offsets) == 0);
// The prefix sums (bytes 0 to 3 of the products) into the plan's starts, and
// the total (byte 11) into its length.
constexpr Bytes16 STARTS_AND_LENGTH = {{ZEROING, ZEROING, ZEROING, ZEROING, ZEROING, ZEROING,
                                        ZEROING, ZEROING, 0, 1, 2, 3, ZEROING, ZEROING, ZEROING,
                                        11}};
static_assert(offsetof(HtmlLinePlan, starts) == 8 && offsetof(HtmlLinePlan, length) == 15);

// The multipliers that turn the group sums into prefix sums: in word 0, 0
// then group 0, 0 + 1, 0 + 1 + 2 bytewise (for the starts); in word 2 the
// sum of all four in byte 3 (for the length).
constexpr uint32_t PREFIX_SUMS = 0x01010100;
constexpr uint32_t TOTAL_IN_BYTE_3 = 0x01010101;

template <bool RAW>
inline void plan_html_line_sse(const unsigned char* bytes, const HtmlPlanConstants& constants,
                               HtmlPlans& plans, size_t line) {
    using P = SsePrimitives;
    __m128i bits = plan_sources<P, RAW>(P::load_line(bytes), line, constants, plans);
    __m128i keys = sse_group_keys(bits);
    __m128i extra = _mm_madd_epi16(
        _mm_maddubs_epi16(_mm_shuffle_epi8(P::lanes_of(EXTRA_OF_BIT), bits), _mm_set1_epi8(1)),
        _mm_set1_epi16(1));
    __m128i sums = _mm_mul_epu32(
        _mm_shuffle_epi8(extra, P::lanes_of(GROUP_SUMS_TWICE)),
        _mm_setr_epi32(static_cast<int>(PREFIX_SUMS), 0, static_cast<int>(TOTAL_IN_BYTE_3), 0));
    __m128i entries = _mm_mullo_epi16(_mm_shuffle_epi8(keys, P::lanes_of(GROUP_KEY_WORDS)),
                                      _mm_set1_epi16(static_cast<short>(GROUP_ENTRY_BYTES)));
    __m128i plan = _mm_or_si128(entries, _mm_shuffle_epi8(sums, P::lanes_of(STARTS_AND_LENGTH)));
    plan = _mm_add_epi32(plan, _mm_setr_epi32(static_cast<int>(GROUP_ENTRY_BASES[0]),
                                              static_cast<int>(GROUP_ENTRY_BASES[1]),
                                              static_cast<int>(constants.starts),
                                              static_cast<int>(constants.length)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&plans.lines[line]), plan);
}

} // namespace
