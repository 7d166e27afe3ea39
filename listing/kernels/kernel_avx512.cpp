// The AVX-512 kernel: lines built whole in 64-byte stores, HTML planned a
// block at a time and its groups written 16 bytes at a time.
//
// Its HTML column takes the planned way, four lines a vector, because that
// measured fastest of what was tried at 64 bytes. kernels_bench, on one
// core of the Zen 5 (AMD EPYC, family 1Ah model 02h), best of three
// interleaved runs, GiB/s against this file's other way, each line in
// slots of six bytes permuted from a source of its characters and the
// entities' texts (VBMI) and compressed to its text (VBMI2), lines without
// entities stored as their characters:
//   -H, HTML-dense text        planned 4.67  slotted 3.49
//   -H -R, HTML-dense text     planned 4.60  slotted 3.28
//   -H, Latin-1 text           planned 4.71  slotted 4.41
//   -H -R, Latin-1 text        planned 4.67  slotted 4.03
//   -H, random bytes           planned 4.75  slotted 5.97
//   -H -R, random bytes        planned 4.69  slotted 5.49
// Two compresses a line bound the slotted way there: a 64-byte vpcompressb
// costs the core about 2.5 times a vpshufb. The sparse way needs 32-byte
// vectors (see store_sparse_column).

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/html_column.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/whole_lines.h"
#include "listing/kernels/x86/avx2_planners.h"
#include "listing/kernels/x86/avx512_primitives.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_planner.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

// The line end's place in store_chars_column's vector, after the 16
// characters.
constexpr __mmask64 LINE_CHARACTER_BYTES = 0xffff;
constexpr __mmask64 LINE_END_BYTES = __mmask64{3} << BYTES_PER_LINE;

struct Avx512WholeLineOps {
    using Primitives = Avx512Primitives;
    using Vector = __m512i;
    static constexpr size_t CHUNK = 64;
    // Offsets past MAX_WHOLE_LINE_DIGITS digits go a line at a time, as the
    // SSSE3 kernel writes them; the planned HTML groups 16 bytes at a time,
    // as the AVX2 kernel's.
    using WideOffsetLineOps = SseOneLineOps;
    using HtmlGroups = SseHtmlGroups;
    static constexpr HtmlWay HTML_WAY = HtmlWay::planned;

    [[gnu::always_inline]] static __m512i offset_digit_text(uint64_t offset, size_t digit_count) {
        return _mm512_zextsi128_si512(sse_offset_digit_text(offset, digit_count));
    }

    // The line end in bytes 16 and 17.
    [[gnu::always_inline]] static __m512i chars_line_end(const LineEndText& end) {
        auto line_end = static_cast<short>(static_cast<unsigned char>(end.bytes[0]) |
                                           static_cast<unsigned char>(end.bytes[1]) << 8);
        return _mm512_maskz_mov_epi8(LINE_END_BYTES, _mm512_set1_epi16(line_end));
    }

    // The 16 characters and the line end in one store.
    [[gnu::always_inline]] static void store_chars_column(__m512i chars, __m512i line_end,
                                                          char* out) {
        Primitives::store_vector(out,
                                 _mm512_mask_blend_epi8(LINE_CHARACTER_BYTES, line_end, chars));
    }

    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_lines(const unsigned char* bytes, size_t count,
                                                       const HtmlPlanConstants& constants,
                                                       HtmlPlans& plans) {
        plan_html_lines_avx2<RAW>(bytes, count, constants, plans);
    }

    template <bool RAW>
    [[gnu::always_inline]] static void plan_html_line(const unsigned char* bytes,
                                                      const HtmlPlanConstants& constants,
                                                      HtmlPlans& plans, size_t line) {
        plan_html_line_sse<RAW>(bytes, constants, plans, line);
    }
};
static_assert(WholeLineOps<Avx512WholeLineOps>, "Avx512WholeLineOps meets WholeLineOps");
static_assert(HtmlWayOps<Avx512WholeLineOps>, "Avx512WholeLineOps has its HTML_WAY's HtmlWayOps");

} // namespace

size_t format_lines_avx512(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<Avx512WholeLineOps>>(bytes, line_count, first_offset, layout,
                                                          out);
}
