/*
 * Formats full lines one at a time: run hands each line to store_line and advances by the length
 * it returns, since entities make lengths differ. The offset width is worked out from the first
 * offset, before the loop, and passed to each call.
 */
#include "listing/kernel_sse_lines.h"
#include "listing/x86_kernels.h"

namespace {

template <bool WITH_OFFSET, ColumnStyle STYLE> struct SsseLines {
    static size_t run(const unsigned char* bytes, size_t line_count, uint64_t offset, char* out) {
        OffsetWidth width = offset_width(offset);
        char* next = out;
        for (size_t line = 0; line < line_count; ++line) {
            next += store_line<WITH_OFFSET, STYLE>(bytes, offset, width, next);
            bytes += BYTES_PER_LINE;
            offset += BYTES_PER_LINE;
        }
        return static_cast<size_t>(next - out);
    }
};

} // namespace

size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const DisplayOptions& options, char* out) {
    return dispatch_lines<SsseLines>(bytes, line_count, first_offset, options, out);
}
