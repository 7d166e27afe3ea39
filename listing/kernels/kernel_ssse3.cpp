#include "listing/kernels/kernel_sse_lines.h"

size_t format_lines_ssse3(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                          const LineLayout& layout, char* out) {
    return dispatch_lines<WholeLines<SseWholeLineOps>::Lines>(bytes, line_count, first_offset,
                                                              layout, out);
}
