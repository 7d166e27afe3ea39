#pragma once

// The SSSE3 primitives with what the searched HTML column adds (see
// generic/searched_html.h). In an unnamed namespace, as
// generic/byte_tables.h says.

#include "listing/kernels/generic/searched_html.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstdint>

namespace {

struct SseSearchPrimitives : SsePrimitives {
    [[gnu::always_inline]] static uint32_t nonzero_bits(__m128i vector) {
        return static_cast<uint32_t>(
                   _mm_movemask_epi8(_mm_cmpeq_epi8(vector, _mm_setzero_si128()))) ^
               0xffffu;
    }
};
static_assert(SearchPrimitives<SseSearchPrimitives>);

} // namespace
