#pragma once

#include <cstddef>
#include <cstdint>

// What every line of the listing is made of, as the engine hands it to the
// line kernels: which columns, in which style, and how a line ends.

constexpr size_t BYTES_PER_LINE = 16;

// The longest text a character of the column can take ("&quot;").
constexpr size_t LONGEST_ENTITY_LENGTH = 6;

// Room for the longest line: a 16-digit offset and its two spaces, 16
// cells, the column's space, a full line of the longest entity and a CR LF;
// and 32 bytes past it that a kernel may use as scratch, since it stores
// whole words and vectors that the next line then overwrites.
constexpr size_t MAX_LINE_BYTES =
    16 + 2 + BYTES_PER_LINE * 3 + 1 + BYTES_PER_LINE * LONGEST_ENTITY_LENGTH + 2 + 32;

enum class ColumnStyle : unsigned char { none, plain, raw, html, html_raw };

constexpr bool is_raw(ColumnStyle style) {
    return style == ColumnStyle::raw || style == ColumnStyle::html_raw;
}

constexpr bool is_html(ColumnStyle style) {
    return style == ColumnStyle::html || style == ColumnStyle::html_raw;
}

// A line feed alone, or the carriage return and line feed that text files
// and consoles on Windows expect.
enum class LineEnd : unsigned char { lf, crlf };

struct LineLayout {
    bool with_offset = true;
    ColumnStyle column = ColumnStyle::none;
    LineEnd line_end = LineEnd::lf;
};

// The bytes that end a line. Kernels always store both bytes and advance by
// length: the second byte of a lone line feed is scratch the next line
// overwrites.
struct LineEndText {
    char bytes[2];
    size_t length;
};

constexpr LineEndText line_end_text(LineEnd end) {
    return end == LineEnd::crlf ? LineEndText{{'\r', '\n'}, 2} : LineEndText{{'\n', '\n'}, 1};
}

// Formats line_count full lines of 16 bytes, the first at first_offset,
// into out (room for line_count * MAX_LINE_BYTES); returns the bytes written.
using LinesKernelFunction = size_t(const unsigned char* bytes, size_t line_count,
                                   uint64_t first_offset, const LineLayout& layout, char* out);
using LinesKernel = LinesKernelFunction*;
