#pragma once

// The AVX2 kernel's groups' planner from movemasks: two lines a 32-byte
// compare, their group keys interleaved from two movemasks of class bits
// (see mask_keys.h), each group's entry, start and the line's length in
// scalar code from ESCAPE_GROUPS.length, in place of the vector planner's
// multiply-adds. In an unnamed namespace, as generic/byte_tables.h says.

#include "listing/kernels/generic/html_plan.h"
#include "listing/kernels/x86/avx2_planners.h"
#include "listing/kernels/x86/avx2_primitives.h"
#include "listing/kernels/x86/mask_keys.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

// The group entries' offsets in place 0 of each group.
constexpr uint16_t GROUP_PLACE_OFFSETS[4] = {
    static_cast<uint16_t>(GROUP_PLACES[0] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES),
    static_cast<uint16_t>(GROUP_PLACES[1] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES),
    static_cast<uint16_t>(GROUP_PLACES[2] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES),
    static_cast<uint16_t>(GROUP_PLACES[3] * ESCAPE_GROUP_KEYS * GROUP_ENTRY_BYTES)};

// The length byte of HtmlPlanConstants::length.
constexpr unsigned LENGTH_SHIFT = 24;

// Plans one line from its keys (one a byte).
[[gnu::always_inline]] inline void
plan_line_from_keys(uint32_t keys, const HtmlPlanConstants& constants, HtmlLinePlan& plan) {
    unsigned column = constants.starts & 0xff;
    unsigned start = column;
    for (size_t group = 0; group < 4; ++group) {
        unsigned key = (keys >> (8 * group)) & 0xff;
        plan.entry_offsets[group] =
            static_cast<uint16_t>(GROUP_PLACE_OFFSETS[group] + key * GROUP_ENTRY_BYTES);
        plan.starts[group] = static_cast<unsigned char>(start);
        start += ESCAPE_GROUPS.length[key];
    }
    plan.length = static_cast<unsigned char>((constants.length >> LENGTH_SHIFT) + start - column -
                                             BYTES_PER_LINE);
}

// Plans count lines the groups' way, two at a time.
template <bool RAW>
[[gnu::always_inline]] inline void plan_html_lines_masks(const unsigned char* bytes, size_t count,
                                                         const HtmlPlanConstants& constants,
                                                         HtmlPlans& plans) {
    for_each_pair(bytes, count, [&](__m256i pair, size_t line) {
        using P = Avx2Primitives;
        __m256i bits = plan_sources<Avx2Primitives, RAW>(pair, line, constants, plans);
        __m256i classes = P::look_up(P::lanes_of(CLASS_OF_BIT), bits);
        auto low = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_slli_epi16(classes, CLASS_BIT_0_TO_TOP)));
        auto high = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_slli_epi16(classes, CLASS_BIT_1_TO_TOP)));
        plan_line_from_keys(spread_bits(low & 0xffff) | spread_bits(high & 0xffff) << 1, constants,
                            plans.lines[line]);
        plan_line_from_keys(spread_bits(low >> 16) | spread_bits(high >> 16) << 1, constants,
                            plans.lines[line + 1]);
    });
}

} // namespace
