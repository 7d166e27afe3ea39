// The SSSE3 kernel: lines built whole in 16-byte stores, but for a
// character column without the offset column, which goes faster a line at
// a time.

#include "listing/kernels/generic/contracts.h"
#include "listing/kernels/generic/one_line.h"
#include "listing/kernels/generic/whole_lines.h"
#include "listing/kernels/x86/sse_lines.h"
#include "listing/kernels/x86/sse_primitives.h"

namespace {

// These assertions check the SSE types against their contracts before the templates below use
// them, so a mismatch stops the build here under the contract's name.
static_assert(VectorPrimitives<SsePrimitives>, "SsePrimitives meets VectorPrimitives");
static_assert(OneLineOps<SseOneLineOps>, "SseOneLineOps meets OneLineOps");
static_assert(WholeLineOps<SseWholeLineOps>, "SseWholeLineOps meets WholeLineOps");
static_assert(HtmlWayOps<SseWholeLineOps>, "SseWholeLineOps has its HTML_WAY's HtmlWayOps");

struct SseLines {
    template <bool WITH_OFFSET, ColumnStyle STYLE>
    static char* run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                     const LineEndText& end, char* out) {
        // Both conditions are template parameters, so each instantiation compiles just one of the
        // two calls and no line pays for the choice. Raw style without offsets takes the one-line
        // way; raw style with offsets, and any other style with or without them, goes to
        // WholeLines.
        if constexpr (!WITH_OFFSET && (STYLE == ColumnStyle::plain || STYLE == ColumnStyle::raw)) {
            return store_lines<SseOneLineOps, WITH_OFFSET, STYLE>(bytes, line_count, offset, end,
                                                                  out);
        } else {
            return WholeLines<SseWholeLineOps>::run<WITH_OFFSET, STYLE>(bytes, line_count, offset,
                                                                        end, out);
        }
    }
};

} // namespace

// Passes SseLines as a type, so dispatch_lines can call the run instantiation that fits the
// layout; its result is returned unchanged.
size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const LineLayout& layout, char* out) {
    return dispatch_lines<SseLines>(bytes, line_count, first_offset, layout, out);
}
