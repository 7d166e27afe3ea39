#pragma once

// The AVX2 kernel's HTML planners: two lines at a time, one in each lane,
// the groups' way (see HtmlLinePlan) and the sparse way (see
// SparseLinePlan). In an unnamed namespace, as generic/byte_tables.h says.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/x86/avx2_primitives.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_planner.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

// Calls plan(pair, line) for lines line and line + 1 of count, one in each
// lane; an odd last line goes alone, the second lane planned from zeros.
template <typename PLAN>
[[gnu::always_inline]] inline void for_each_pair(const unsigned char* bytes, size_t count,
                                                 PLAN plan) {
    size_t line = 0;
    for (; line + 2 <= count; line += 2) {
        plan(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + line * BYTES_PER_LINE)),
             line);
    }
    if (line < count) {
        plan(_mm256_zextsi128_si256(
                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + line * BYTES_PER_LINE))),
             line);
    }
}

// By 32-bit group, the key from byte 0 and the characters its entities add
// (times 256) from byte 1; into a line's plan: the keys as the 16-bit
// entry_offsets, the added characters twice, for the starts and the length.
constexpr Bytes16 PLAN_SHUFFLE = {
    {0, ZEROING, 4, ZEROING, 8, ZEROING, 12, ZEROING, 1, 5, 9, 13, 1, 5, 9, 13}};
static_assert(offsetof(HtmlLinePlan, entry_offsets) == 0 && offsetof(HtmlLinePlan, starts) == 8 &&
              offsetof(HtmlLinePlan, length) == 15);

// A group's added characters summed in each 32-bit word, times 256.
constexpr int SUM_INTO_BYTE_1 = 0x01000100;

// What turns two lines' keys and added characters into their plans, by
// 32-bit word of a line's plan: keys times the entry size, the prefix sums
// of the added characters, their total in byte 3; then the fixed parts.
struct GroupedPlanTerms {
    __m256i multipliers;
    __m256i additions;
};

[[gnu::always_inline]] inline GroupedPlanTerms
grouped_plan_terms(const HtmlPlanConstants& constants) {
    constexpr int entry = static_cast<int>(GROUP_ENTRY_BYTES);
    constexpr auto prefix = static_cast<int>(PREFIX_SUMS);
    constexpr auto total = static_cast<int>(TOTAL_IN_BYTE_3);
    const auto starts = static_cast<int>(constants.starts);
    const auto length = static_cast<int>(constants.length);
    const auto first_bases = static_cast<int>(GROUP_ENTRY_BASES[0]);
    const auto second_bases = static_cast<int>(GROUP_ENTRY_BASES[1]);
    return {_mm256_setr_epi32(entry, entry, prefix, total, entry, entry, prefix, total),
            _mm256_setr_epi32(first_bases, second_bases, starts, length, first_bases, second_bases,
                              starts, length)};
}

// The plans of two lines, one a lane, from their entity bits.
[[gnu::always_inline]] inline __m256i grouped_line_plans(__m256i bits,
                                                         const GroupedPlanTerms& terms) {
    using P = Avx2Primitives;
    __m256i keys =
        _mm256_madd_epi16(_mm256_maddubs_epi16(P::look_up(P::lanes_of(CLASS_OF_BIT), bits),
                                               _mm256_set1_epi16(PAIR_KEY_WEIGHTS)),
                          _mm256_set1_epi32(FOUR_KEY_WEIGHTS));
    __m256i extra = P::look_up(P::lanes_of(EXTRA_OF_BIT), bits);
    __m256i group_extra = _mm256_madd_epi16(_mm256_maddubs_epi16(extra, _mm256_set1_epi8(1)),
                                            _mm256_set1_epi32(SUM_INTO_BYTE_1));
    __m256i plan = P::look_up(P::either(keys, group_extra), P::lanes_of(PLAN_SHUFFLE));
    return _mm256_add_epi32(_mm256_mullo_epi32(plan, terms.multipliers), terms.additions);
}

// Plans count lines the groups' way, two at a time.
template <bool RAW>
[[gnu::always_inline]] inline void plan_html_lines_avx2(const unsigned char* bytes, size_t count,
                                                        const HtmlPlanConstants& constants,
                                                        HtmlPlans& plans) {
    const GroupedPlanTerms terms = grouped_plan_terms(constants);
    for_each_pair(bytes, count, [&](__m256i pair, size_t line) {
        __m256i bits = plan_sources<Avx2Primitives, RAW>(pair, line, constants, plans);
        _mm256_store_si256(reinterpret_cast<__m256i*>(&plans.lines[line]),
                           grouped_line_plans(bits, terms));
    });
}

// The sparse index weights (see SPARSE_ENTITY_WEIGHT), by entity bit and by
// position in the half line.
constexpr Bytes16 SPARSE_CLASS_WEIGHTS = by_entity_bit([](char character) {
    return static_cast<unsigned char>(SPARSE_ENTITY_WEIGHT + escape_class_of(character));
});
constexpr Bytes16 SPARSE_POSITION_WEIGHTS = {
    {0, 3, 6, 9, 12, 15, 18, 21, 0, 3, 6, 9, 12, 15, 18, 21}};

// The immediates of the sparse planner: the 64-bit halves of each lane
// swapped (_mm256_shuffle_epi32), and the 16-bit words a blend takes from
// its second operand (_mm256_blend_epi16, the same in both lanes).
constexpr int SWAP_HALVES = _MM_SHUFFLE(1, 0, 3, 2);
constexpr int WORDS_1_AND_5 = 0x22;
constexpr int WORD_1 = 0x02;
constexpr int WORD_2 = 0x04;
// The byte shifts (_mm256_bslli_epi128) that move word 0 to word 1 and 2:
// the plan's length and ored_index_sums.
constexpr int TO_WORD_1 = static_cast<int>(offsetof(SparseLinePlan, length));
constexpr int TO_WORD_2 = static_cast<int>(offsetof(SparseLinePlan, ored_index_sums));
static_assert(offsetof(SparseLinePlan, first_entry) == 0 && offsetof(SparseLinePlan, length) == 2 &&
              offsetof(SparseLinePlan, ored_index_sums) == 4 &&
              offsetof(SparseLinePlan, second_entry) == 8);

// Plans count lines the sparse way, two at a time. Words are 16-bit, by
// line (lane). Each half's sum of weights (SPARSE_ENTITY_WEIGHT + 3 *
// position + class for a character with an entity) gives its index in its
// low bits and, ORed with the other half's, whether either is crowded; the
// sum of its added characters picks the other half's row. So the first
// entry is index 0 * SPARSE_ENTRY_BYTES + extra 1 * SPARSE_ROW_BYTES, the
// second the same of index 1 and extra 0 from SPARSE_ESCAPES.second, and
// the length the column's without entities plus both extras (see
// make_sparse_escapes in kernel_tables.cpp for the entries themselves).
template <bool RAW>
[[gnu::always_inline]] inline void plan_sparse_lines_avx2(const unsigned char* bytes, size_t count,
                                                          const HtmlPlanConstants& constants,
                                                          HtmlPlans& plans) {
    using P = Avx2Primitives;
    const __m256i zero = _mm256_setzero_si256();
    constexpr short index = SPARSE_INDEX_MASK;
    const __m256i index_mask =
        _mm256_setr_epi16(index, -1, 0, 0, index, -1, 0, 0, index, -1, 0, 0, index, -1, 0, 0);
    constexpr short entry = SPARSE_ENTRY_BYTES;
    constexpr short row = SPARSE_ROW_BYTES;
    const __m256i entry_weights =
        _mm256_setr_epi16(entry, row, 0, 0, entry, row, 0, 0, entry, row, 0, 0, entry, row, 0, 0);
    const auto length = static_cast<short>(constants.sparse_length);
    const auto second = static_cast<short>(offsetof(SparseEscapes, second));
    const __m256i additions =
        _mm256_setr_epi16(0, length, 0, 0, second, 0, 0, 0, 0, length, 0, 0, second, 0, 0, 0);
    for_each_pair(bytes, count, [&](__m256i pair, size_t line) {
        __m256i bits = plan_sources<Avx2Primitives, RAW>(pair, line, constants, plans);
        __m256i positions = _mm256_andnot_si256(_mm256_cmpeq_epi8(bits, zero),
                                                P::lanes_of(SPARSE_POSITION_WEIGHTS));
        __m256i weights = P::add(P::look_up(P::lanes_of(SPARSE_CLASS_WEIGHTS), bits), positions);
        __m256i sums = _mm256_sad_epu8(weights, zero);
        __m256i extras = _mm256_sad_epu8(P::look_up(P::lanes_of(EXTRA_OF_BIT), bits), zero);
        // Word 0: sum 0, 1: extra 0, 4: sum 1, 5: extra 1 (the halves' index
        // sums and added characters).
        __m256i half_sums = P::either(sums, _mm256_bslli_epi128(extras, TO_WORD_1));
        // Word 0: sum 1, 1: extra 1, 4: sum 0, 5: extra 0.
        __m256i swapped = _mm256_shuffle_epi32(half_sums, SWAP_HALVES);
        // Word 0 and 1: sum 0 masked and extra 1, weighed into the first
        // entry; words 4 and 5: sum 1 and extra 0 into the second.
        __m256i entries = _mm256_madd_epi16(
            P::both(_mm256_blend_epi16(half_sums, swapped, WORDS_1_AND_5), index_mask),
            entry_weights);
        // Word 1: extra 0 + extra 1; word 2: sum 0 | sum 1.
        __m256i plan = _mm256_blend_epi16(entries, _mm256_add_epi16(half_sums, swapped), WORD_1);
        plan = _mm256_blend_epi16(
            plan, _mm256_bslli_epi128(P::either(half_sums, swapped), TO_WORD_2), WORD_2);
        plan = _mm256_add_epi16(plan, additions);
        _mm256_store_si256(reinterpret_cast<__m256i*>(&plans.sparse[line]), plan);
    });
}

} // namespace
