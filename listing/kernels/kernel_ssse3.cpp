#include "listing/kernels/kernel_sse_lines.h"

namespace {

// Lines built whole, but for a character column without the offset column,
// which goes faster a line at a time in 16-byte registers.
template <bool WITH_OFFSET, ColumnStyle STYLE> struct SseLines {
    static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                      const LineEndText& end, char* out) {
        if constexpr (!WITH_OFFSET && (STYLE == ColumnStyle::plain || STYLE == ColumnStyle::raw)) {
            return OneLineAtATime<SseOps>::Lines<WITH_OFFSET, STYLE>::run(bytes, line_count, offset,
                                                                          end, out);
        } else {
            return WholeLines<SseWholeLineOps>::Lines<WITH_OFFSET, STYLE>::run(bytes, line_count,
                                                                               offset, end, out);
        }
    }
};

} // namespace

size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const LineLayout& layout, char* out) {
    return dispatch_lines<SseLines>(bytes, line_count, first_offset, layout, out);
}
