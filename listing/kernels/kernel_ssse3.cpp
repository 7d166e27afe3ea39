#include "listing/kernels/kernel_sse_lines.h"
#include "listing/kernels/x86_kernels.h"

namespace {

template <bool WITH_OFFSET, ColumnStyle STYLE> struct SsseLines {
    static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset,
                      const LineEndText& end, char* out) {
        return store_lines<WITH_OFFSET, STYLE>(bytes, line_count, offset, end, out);
    }
};

} // namespace

size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const LineLayout& layout, char* out) {
    return dispatch_lines<SsseLines>(bytes, line_count, first_offset, layout, out);
}
