#pragma once

// The sparse HTML way: a line each of whose halves holds at most one
// character with an entity is written in one 32-byte store from two
// shuffles (see SPARSE_ESCAPES), planned a block at a time (see
// html_plan.h). Text where that often fails goes the groups' way instead,
// and is tried the sparse way again now and then.

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_plan.h"
#include "listing/kernels/kernel_tables.h"

#include <cstddef>

namespace {

// A half line's index sum weights each character with an entity by
// SPARSE_ENTITY_WEIGHT + 3 * position + class, the others by 0: the sum is
// the half's index (below SPARSE_ENTITY_WEIGHT) plus SPARSE_ENTITY_WEIGHT
// where it holds one such character, and SPARSE_CROWDED or more where it
// holds more.
constexpr unsigned SPARSE_ENTITY_WEIGHT = 64;
constexpr unsigned SPARSE_CROWDED = 2 * SPARSE_ENTITY_WEIGHT;
constexpr unsigned SPARSE_INDEX_MASK = SPARSE_ENTITY_WEIGHT - 1;
static_assert(SPARSE_HALF_INDEXES <= SPARSE_ENTITY_WEIGHT);

// The bytes of one sparse entry, and of one row of them (the entries of one
// count of the other half's added characters).
constexpr unsigned SPARSE_ENTRY_BYTES = sizeof(SPARSE_ESCAPES.first[0][0]);
constexpr unsigned SPARSE_ROW_BYTES = sizeof(SPARSE_ESCAPES.first[0]);
static_assert(SPARSE_ROW_BYTES == SPARSE_ROW_INDEXES * SPARSE_ENTRY_BYTES);

// A sparse block goes the groups' way next when more than one line in
// SPARSE_GIVE_UP_SHARE of it took the groups' way; after that, one block in
// SPARSE_RETRY_BLOCKS is tried the sparse way again.
constexpr size_t SPARSE_GIVE_UP_SHARE = 8;
constexpr size_t SPARSE_RETRY_BLOCKS = 32;

// Whether the next block goes the sparse way, from how this one went and
// how many blocks of the run went the groups' way.
struct SparseChoice {
    bool sparse;           // this block's plans are sparse
    size_t grouped_lines;  // of a sparse block, the lines that took the groups' way
    size_t grouped_blocks; // of the run, the blocks that went the groups' way
};

[[gnu::always_inline]] inline void choose_next_block_way(SparseChoice& choice, size_t block_lines) {
    choice.sparse = choice.sparse ? choice.grouped_lines <= block_lines / SPARSE_GIVE_UP_SHARE
                                  : ++choice.grouped_blocks % SPARSE_RETRY_BLOCKS == 0;
}

// Whether a sparse plan's line can be written the sparse way.
[[gnu::always_inline]] inline bool is_sparse(const SparseLinePlan& plan) {
    return plan.ored_index_sums < SPARSE_CROWDED;
}

// Writes the character column of a sparse planned line in one store of 32
// bytes, from its halves' source vectors in both lanes.
template <VectorPrimitives P>
[[gnu::always_inline]] inline void store_sparse_column(const SparseLinePlan& plan,
                                                       typename P::Vector first_half,
                                                       typename P::Vector second_half, char* out) {
    static_assert(P::CHUNK == 32, "a sparse line's column is one 32-byte store");
    const unsigned char* entries = &SPARSE_ESCAPES.first[0][0][0];
    typename P::Vector first = P::look_up(first_half, P::load_table(entries + plan.first_entry));
    typename P::Vector second = P::look_up(second_half, P::load_table(entries + plan.second_entry));
    P::store_vector(out, P::either(first, second));
}

// The operations that plan a block the sparse way.
template <typename W>
concept SparsePlanner = requires(const unsigned char* bytes, size_t count,
                                 const HtmlPlanConstants& constants, HtmlPlans& plans) {
    // Plans count lines (at most PLAN_LINES) the sparse way, sources too.
    W::template plan_sparse_lines<false>(bytes, count, constants, plans);
};

} // namespace
