// The AVX-512 kernel: lines built whole in 64-byte stores, the HTML column
// a line at a time in slots, compressed (see avx512_html.h).

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/whole_lines.h"
#include "listing/kernels/x86/avx2_planners.h"
#include "listing/kernels/x86/avx512_html.h"
#include "listing/kernels/x86/avx512_primitives.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_planner.h"
#include "listing/kernels/x86/sse_primitives.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace {

struct Avx512WholeLineOps {
    using Primitives = Avx512Primitives;
    using Vector = __m512i;
    static constexpr size_t CHUNK = 64;
    // Offsets past MAX_WHOLE_LINE_DIGITS digits go a line at a time.
    using LineOps = SseOps;
    using GroupOps = SsePrimitives;
#ifdef AVX512_PLANNED
    static constexpr HtmlWay HTML_WAY = HtmlWay::planned;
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
#else
    static constexpr HtmlWay HTML_WAY = HtmlWay::per_line;
#endif

    struct Pairs {
        __m512i low;  // the digit pairs of bytes 0 to 7
        __m512i high; // of bytes 8 to 15
    };

    [[gnu::always_inline]] static Pairs digit_pairs(__m512i line) {
        using P = Avx512Primitives;
        const __m512i digits = P::lanes_of(HEX_DIGITS_16);
        __m512i high_digits = P::look_up(digits, P::high_nibbles(line));
        __m512i low_digits = P::look_up(digits, P::low_nibbles(line));
        return {_mm512_unpacklo_epi8(high_digits, low_digits),
                _mm512_unpackhi_epi8(high_digits, low_digits)};
    }

    [[gnu::always_inline]] static __m512i offset_digit_text(uint64_t offset, size_t digit_count) {
        return _mm512_zextsi128_si512(sse_offset_digit_text(offset, digit_count));
    }

    // The line end in bytes 16 and 17, as the HTML column's source has it.
    [[gnu::always_inline]] static __m512i chars_line_end(const LineEndText& end) {
        return html_source_text(end);
    }

    // The 16 characters and the line end in one store.
    [[gnu::always_inline]] static void store_chars_column(__m512i chars, __m512i line_end,
                                                          char* out) {
        Primitives::store_vector(out,
                                 _mm512_mask_blend_epi8(LINE_CHARACTER_BYTES, line_end, chars));
    }

    template <bool RAW>
    [[gnu::always_inline]] static char*
    store_html_column(__m512i line, const ColumnState<Avx512WholeLineOps>& column, char* out) {
        __m512i chars = display_chars<Primitives, RAW>(line);
        LineEntities entities = line_entities(line);
#ifndef NO_PLAIN_BRANCH
        if (entities.characters == 0) {
            store_chars_column(chars, column.chars_line_end, out);
            return out + BYTES_PER_LINE + column.line_end_length;
        }
#endif
        return store_slotted_html_column(chars, entities, column.chars_line_end,
                                         column.line_end_length, out);
    }
};
static_assert(WholeLineOps<Avx512WholeLineOps> && PerLineHtml<Avx512WholeLineOps>);

} // namespace

size_t format_lines_avx512(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                           const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<Avx512WholeLineOps>>(bytes, line_count, first_offset, layout,
                                                          out);
}
