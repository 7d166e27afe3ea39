// The AVX2 kernel: lines built whole in 32-byte stores, HTML planned a
// block at a time, the sparse way while the text allows.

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
#include <immintrin.h>

namespace {

// The HTML groups' stores (see HtmlGroupStores): each group's text in one
// 32-byte store, its entry looked up from the half line's source in both
// lanes, so no group needs a second store. On text, 4 to 5 % faster than
// 16-byte stores with a second one for a longer group (kernels_bench on
// fresh blocks, Zen 5); random bytes go the sparse way and gain nothing.
struct Avx2HtmlGroups {
    using Vector = __m256i;
    static constexpr size_t CHUNK = Avx2Primitives::CHUNK;

    [[gnu::always_inline]] static __m256i load_table(const unsigned char* bytes) {
        return Avx2Primitives::load_table(bytes);
    }
    [[gnu::always_inline]] static __m256i lanes_of(const Bytes16& table) {
        return Avx2Primitives::lanes_of(table);
    }
    [[gnu::always_inline]] static void store_vector(char* out, __m256i value) {
        Avx2Primitives::store_vector(out, value);
    }
    [[gnu::always_inline]] static __m256i look_up(__m256i table, __m256i shuffle) {
        return Avx2Primitives::look_up(table, shuffle);
    }

    // The line end's first byte in byte 0 of each lane, for with_line_end.
    [[gnu::always_inline]] static __m256i html_line_end(const LineEndText& end) {
        return _mm256_set1_epi32(static_cast<unsigned char>(end.bytes[0]));
    }

    // The source of a line's last group, in both lanes: the line end's
    // first byte in byte 0 (LAST_GROUP_LINE_END_BYTES), the second being in
    // byte 15 already; byte 1, which the blend clears, is no group's.
    [[gnu::always_inline]] static __m256i with_line_end(__m256i source, __m256i line_end) {
        return _mm256_blend_epi16(source, line_end, WORD_0);
    }
};
static_assert(HtmlGroupStores<Avx2HtmlGroups>, "Avx2HtmlGroups meets HtmlGroupStores");

struct Avx2WholeLineOps {
    using Primitives = Avx2Primitives;
    using Vector = __m256i;
    static constexpr size_t CHUNK = 32;
    // Offsets past MAX_WHOLE_LINE_DIGITS digits go a line at a time, as the
    // SSSE3 kernel writes them: a line's 16 bytes fill one 16-byte vector.
    using WideOffsetLineOps = SseOneLineOps;
    // Planned HTML groups are written 32 bytes at a time.
    using HtmlGroups = Avx2HtmlGroups;
    static constexpr HtmlWay HTML_WAY = HtmlWay::sparse;

    [[gnu::always_inline]] static __m256i offset_digit_text(uint64_t offset, size_t digit_count) {
        return _mm256_zextsi128_si256(sse_offset_digit_text(offset, digit_count));
    }

    // The line end in bytes 0 and 1 of the second lane.
    [[gnu::always_inline]] static __m256i chars_line_end(const LineEndText& end) {
        return _mm256_inserti128_si256(_mm256_setzero_si256(), SseWholeLineOps::chars_line_end(end),
                                       1);
    }

    // The 16 characters and the line end in one store: the 32-bit words of
    // the second lane from line_end.
    static constexpr int SECOND_LANE = 0xf0;

    [[gnu::always_inline]] static void store_chars_column(__m256i chars, __m256i line_end,
                                                          char* out) {
        Primitives::store_vector(out, _mm256_blend_epi32(chars, line_end, SECOND_LANE));
    }

    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_lines(const unsigned char* bytes, size_t count,
                                                       const HtmlPlanConstants& constants,
                                                       HtmlPlans& plans) {
        plan_html_lines_avx2<RAW>(bytes, count, constants, plans);
    }

    template <bool RAW>
    [[gnu::always_inline]] static void plan_sparse_lines(const unsigned char* bytes, size_t count,
                                                         const HtmlPlanConstants& constants,
                                                         HtmlPlans& plans) {
        plan_sparse_lines_avx2<RAW>(bytes, count, constants, plans);
    }

    // One line the groups' way: a line the sparse way cannot write.
    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_line(const unsigned char* bytes,
                                                      const HtmlPlanConstants& constants,
                                                      HtmlPlans& plans, size_t line) {
        plan_html_line_sse<RAW>(bytes, constants, plans, line);
    }
};
static_assert(WholeLineOps<Avx2WholeLineOps>, "Avx2WholeLineOps meets WholeLineOps");
static_assert(HtmlWayOps<Avx2WholeLineOps>, "Avx2WholeLineOps has its HTML_WAY's HtmlWayOps");

} // namespace

size_t format_lines_avx2(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<Avx2WholeLineOps>>(bytes, line_count, first_offset, layout,
                                                        out);
}
