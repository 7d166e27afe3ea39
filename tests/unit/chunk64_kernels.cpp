// Line kernels of 64-byte vectors for the tests (see chunk64_kernels.h):
// each Vector is two AVX2 vectors, four 16-byte lanes that each hold the
// line, met by the generic line code as an AVX-512 kernel's would be. What
// an AVX-512 kernel would do with its own instructions is done here with
// AVX2 on each half; what it would borrow from the AVX2 kernel (the HTML
// groups' 16-byte stores and the one-line planner) is borrowed here too.
// The sparse way needs 32-byte vectors (see store_sparse_column), so the
// HTML goes the planned way or a line at a time.
//
// A 64-byte kernel loads its tables with aligned 64-byte loads, which fault
// off a 64-byte boundary; AVX2's take 32, so every table access here checks
// the boundary itself and stops the tests with a message, as the fault would.

#include "chunk64_kernels.h"

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/whole_lines.h"
#include "listing/kernels/x86/avx2_planners.h"
#include "listing/kernels/x86/avx2_primitives.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_planner.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>

namespace {

// Bytes 0 to 31 and 32 to 63.
struct Pair {
    __m256i low;
    __m256i high;
};

// Stops the tests where a table of `size` bytes is read or written off its
// boundary.
void check_boundary(const void* table, size_t size) {
    if (reinterpret_cast<uintptr_t>(table) % size != 0) {
        std::fprintf(stderr, "a %zu-byte table access at %p is off a %zu-byte boundary\n", size,
                     table, size);
        std::abort();
    }
}

// An AVX2 operation on each half.
template <typename OPERATION> [[gnu::always_inline]] inline Pair pairwise(Pair a, OPERATION op) {
    return {op(a.low), op(a.high)};
}

template <typename OPERATION>
[[gnu::always_inline]] inline Pair pairwise(Pair a, Pair b, OPERATION op) {
    return {op(a.low, b.low), op(a.high, b.high)};
}

struct Chunk64Primitives {
    using Vector = Pair;
    using V = Pair;
    using Mask = Pair;
    static constexpr size_t CHUNK = 64;
    using A = Avx2Primitives;

    [[gnu::always_inline]] static V load_line(const unsigned char* bytes) {
        __m256i line = A::load_line(bytes);
        return {line, line};
    }

    [[gnu::always_inline]] static V load_table(const unsigned char* bytes) {
        check_boundary(bytes, CHUNK);
        return {A::load_table(bytes), A::load_table(bytes + 32)};
    }

    [[gnu::always_inline]] static V lanes_of(const Bytes16& table) {
        __m256i lanes = A::lanes_of(table);
        return {lanes, lanes};
    }

    [[gnu::always_inline]] static V splat(unsigned char byte) {
        return {A::splat(byte), A::splat(byte)};
    }

    [[gnu::always_inline]] static void store_vector(char* out, V value) {
        A::store_vector(out, value.low);
        A::store_vector(out + 32, value.high);
    }

    [[gnu::always_inline]] static void store_table(unsigned char* bytes, V value) {
        check_boundary(bytes, CHUNK);
        A::store_table(bytes, value.low);
        A::store_table(bytes + 32, value.high);
    }

    [[gnu::always_inline]] static V look_up(V table, V shuffle) {
        return pairwise(table, shuffle, [](__m256i x, __m256i y) { return A::look_up(x, y); });
    }
    [[gnu::always_inline]] static V either(V a, V b) {
        return pairwise(a, b, [](__m256i x, __m256i y) { return A::either(x, y); });
    }
    [[gnu::always_inline]] static V both(V a, V b) {
        return pairwise(a, b, [](__m256i x, __m256i y) { return A::both(x, y); });
    }
    [[gnu::always_inline]] static V flip(V a, V b) {
        return pairwise(a, b, [](__m256i x, __m256i y) { return A::flip(x, y); });
    }
    [[gnu::always_inline]] static V add(V a, V b) {
        return pairwise(a, b, [](__m256i x, __m256i y) { return A::add(x, y); });
    }
    [[gnu::always_inline]] static V signed_below(V a, V b) {
        return pairwise(a, b, [](__m256i x, __m256i y) { return A::signed_below(x, y); });
    }
    [[gnu::always_inline]] static V also_top_bit_set(V mask, V bytes) {
        return pairwise(mask, bytes,
                        [](__m256i x, __m256i y) { return A::also_top_bit_set(x, y); });
    }
    [[gnu::always_inline]] static V select(V mask, V if_set, V if_clear) {
        return {A::select(mask.low, if_set.low, if_clear.low),
                A::select(mask.high, if_set.high, if_clear.high)};
    }
    [[gnu::always_inline]] static V low_halves(V first, V second) {
        return pairwise(first, second, [](__m256i x, __m256i y) { return A::low_halves(x, y); });
    }
    [[gnu::always_inline]] static V high_halves(V first, V second) {
        return pairwise(first, second, [](__m256i x, __m256i y) { return A::high_halves(x, y); });
    }
    [[gnu::always_inline]] static V interleave_low(V first, V second) {
        return pairwise(first, second,
                        [](__m256i x, __m256i y) { return A::interleave_low(x, y); });
    }
    [[gnu::always_inline]] static V interleave_high(V first, V second) {
        return pairwise(first, second,
                        [](__m256i x, __m256i y) { return A::interleave_high(x, y); });
    }
    [[gnu::always_inline]] static V high_nibbles(V bytes) {
        return pairwise(bytes, [](__m256i x) { return A::high_nibbles(x); });
    }
    [[gnu::always_inline]] static V low_nibbles(V bytes) {
        return pairwise(bytes, [](__m256i x) { return A::low_nibbles(x); });
    }
};
static_assert(VectorPrimitives<Chunk64Primitives>, "Chunk64Primitives meets VectorPrimitives");

using P = Chunk64Primitives;

// The first lane, where a line's 16 bytes are.
[[gnu::always_inline]] inline __m128i first_lane(Pair vector) {
    return _mm256_castsi256_si128(vector.low);
}

// A line at a time on the 64-byte primitives; the HTML groups go in one
// 32-byte store each, the first two lanes (CHUNK is the groups' store).
struct Chunk64LineOps {
    using Primitives = Chunk64Primitives;
    using Vector = Pair;
    static constexpr size_t CHUNK = 32;

    [[gnu::always_inline]] static Pair load_line(const unsigned char* bytes) {
        return P::load_line(bytes);
    }
    [[gnu::always_inline]] static Pair load_table(const unsigned char* bytes) {
        check_boundary(bytes, CHUNK);
        return {Avx2Primitives::load_table(bytes), _mm256_setzero_si256()};
    }
    [[gnu::always_inline]] static void store_vector(char* out, Pair value) {
        Avx2Primitives::store_vector(out, value.low);
    }
    [[gnu::always_inline]] static Pair look_up(Pair table, Pair shuffle) {
        return P::look_up(table, shuffle);
    }

    [[gnu::always_inline]] static char* store_offset(uint64_t offset, size_t digit_count,
                                                     char* out) {
        return SseOneLineOps::store_offset(offset, digit_count, out);
    }

    // The cells of a line without the offset column in two 64-byte stores,
    // the low and high parts (see cell_stores.h); the column that follows
    // overwrites the scratch past them.
    [[gnu::always_inline]] static void store_cells(Pair bytes, char* out) {
        constexpr const CellStores<P::CHUNK>& table = CELL_STORES<P::CHUNK>;
        constexpr auto tail = static_cast<size_t>(CellsTail::column);
        DigitPairs<P> pairs = digit_pairs<P>(bytes);
        P::store_vector(
            out, P::either(P::look_up(pairs.low, P::load_table(table.low_shuffle[0][0].bytes)),
                           P::load_table(table.low_text[0][0].bytes)));
        P::store_vector(
            out + LOW_CELL_BYTES,
            P::either(P::look_up(pairs.high, P::load_table(table.high_shuffle[0].bytes)),
                      P::load_table(table.high_text[tail][0].bytes)));
    }

    [[gnu::always_inline]] static bool has_entities(Pair bits) {
        return SseOneLineOps::has_entities(first_lane(bits));
    }
    [[gnu::always_inline]] static uint32_t group_keys(Pair bits) {
        return SseOneLineOps::group_keys(first_lane(bits));
    }
    [[gnu::always_inline]] static Pair half_line_source(Pair letters, int half) {
        __m256i lanes = _mm256_broadcastsi128_si256(
            _mm_load_si128(reinterpret_cast<const __m128i*>(ESCAPE_LETTERS.bytes)));
        Pair shared = {lanes, lanes};
        return half == 0 ? P::low_halves(letters, shared) : P::high_halves(letters, shared);
    }
};
static_assert(OneLineOps<Chunk64LineOps>, "Chunk64LineOps meets OneLineOps");

// Plans count lines the groups' way, four at a time, one a lane: the
// sources and plans in 64-byte stores. The last lines of an odd block are
// planned from zeros in the lanes past it.
template <bool RAW>
void plan_html_lines_chunk64(const unsigned char* bytes, size_t count,
                             const HtmlPlanConstants& constants, HtmlPlans& plans) {
    constexpr size_t LANES = P::CHUNK / BYTES_PER_LINE;
    const GroupedPlanTerms terms = grouped_plan_terms(constants);
    for (size_t line = 0; line < count; line += LANES) {
        alignas(32) unsigned char four_lines[LANES * BYTES_PER_LINE] = {};
        std::memcpy(four_lines, bytes + line * BYTES_PER_LINE,
                    (count - line < LANES ? count - line : LANES) * BYTES_PER_LINE);
        Pair lines = {Avx2Primitives::load_table(four_lines),
                      Avx2Primitives::load_table(four_lines + 32)};
        Pair bits = plan_sources<P, RAW>(lines, line, constants, plans);
        P::store_table(reinterpret_cast<unsigned char*>(&plans.lines[line]),
                       {grouped_line_plans(bits.low, terms), grouped_line_plans(bits.high, terms)});
    }
}

// Lines built whole in 64-byte stores, HTML the way WAY says.
template <HtmlWay WAY> struct Chunk64WholeLineOps {
    using Primitives = Chunk64Primitives;
    using Vector = Pair;
    static constexpr size_t CHUNK = 64;
    // Offsets past MAX_WHOLE_LINE_DIGITS digits go a line at a time.
    using WideOffsetLineOps = Chunk64LineOps;
    // The HTML groups go 16 bytes at a time, as the AVX2 kernel's do.
    using HtmlGroups = SseHtmlGroups;
    static constexpr HtmlWay HTML_WAY = WAY;

    [[gnu::always_inline]] static Pair offset_digit_text(uint64_t offset, size_t digit_count) {
        return {_mm256_zextsi128_si256(sse_offset_digit_text(offset, digit_count)),
                _mm256_setzero_si256()};
    }

    // The line end in bytes 16 and 17.
    [[gnu::always_inline]] static Pair chars_line_end(const LineEndText& end) {
        return {_mm256_inserti128_si256(_mm256_setzero_si256(),
                                        SseWholeLineOps::chars_line_end(end), 1),
                _mm256_setzero_si256()};
    }

    // The 16 characters and the line end in one store: the second lane
    // on from line_end.
    [[gnu::always_inline]] static void store_chars_column(Pair chars, Pair line_end, char* out) {
        constexpr int SECOND_LANE = 0xf0;
        P::store_vector(out,
                        {_mm256_blend_epi32(chars.low, line_end.low, SECOND_LANE), line_end.high});
    }

    template <bool RAW>
    static void plan_html_lines(const unsigned char* bytes, size_t count,
                                const HtmlPlanConstants& constants, HtmlPlans& plans) {
        plan_html_lines_chunk64<RAW>(bytes, count, constants, plans);
    }

    template <bool RAW>
    static void plan_html_line(const unsigned char* bytes, const HtmlPlanConstants& constants,
                               HtmlPlans& plans, size_t line) {
        plan_html_line_sse<RAW>(bytes, constants, plans, line);
    }

    // A line at a time: its characters and entity bits in 64-byte vectors,
    // its groups through the four-group writer in 16-byte stores.
    template <bool RAW>
    [[gnu::always_inline]] static char*
    store_html_column(Pair line, const ColumnState<Chunk64WholeLineOps>& column, char* start) {
        using G = SseHtmlGroups;
        Pair chars = display_chars<P, RAW>(line);
        Pair bits = entity_bits<P>(line);
        if (!Chunk64LineOps::has_entities(bits)) {
            store_chars_column(chars, column.chars_line_end, start);
            return start + BYTES_PER_LINE + column.line_end_length;
        }
        Pair letters = with_own_letters<P>(chars, bits);
        __m128i first_half = first_lane(P::low_halves(letters, column.per_line.shared));
        __m128i second_half = first_lane(P::high_halves(letters, column.per_line.shared));
        const __m128i sources[4] = {first_half, first_half, second_half,
                                    G::with_line_end(second_half, column.html_line_end)};
        return store_four_groups<G>(sources,
                                    KeyedGroups::with_line_end(Chunk64LineOps::group_keys(bits),
                                                               column.line_end_length, start));
    }
};
using Chunk64Planned = Chunk64WholeLineOps<HtmlWay::planned>;
using Chunk64PerLine = Chunk64WholeLineOps<HtmlWay::per_line>;
static_assert(WholeLineOps<Chunk64Planned> && HtmlWayOps<Chunk64Planned>,
              "Chunk64Planned meets WholeLineOps and its HTML_WAY's HtmlWayOps");
static_assert(WholeLineOps<Chunk64PerLine> && HtmlWayOps<Chunk64PerLine>,
              "Chunk64PerLine meets WholeLineOps and its HTML_WAY's HtmlWayOps");

} // namespace

size_t format_lines_chunk64_planned(const unsigned char* bytes, size_t line_count,
                                    uint64_t first_offset, const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<Chunk64Planned>>(bytes, line_count, first_offset, layout, out);
}

size_t format_lines_chunk64_per_line(const unsigned char* bytes, size_t line_count,
                                     uint64_t first_offset, const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<Chunk64PerLine>>(bytes, line_count, first_offset, layout, out);
}

size_t format_lines_chunk64_one_line(const unsigned char* bytes, size_t line_count,
                                     uint64_t first_offset, const LineLayout& layout, char* out) {
    return dispatch_lines<OneLineAtATime<Chunk64LineOps>>(bytes, line_count, first_offset, layout,
                                                          out);
}
