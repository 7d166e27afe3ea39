#pragma once

#include "cli/display_options.h"

#include <cstddef>
#include <cstdint>

constexpr size_t BYTES_PER_LINE = 16;

// Room for the longest line: a 16-digit offset and its two spaces, 16
// cells, the column's space, 96 characters of escaped text and the line
// feed; and 32 bytes past it that a kernel may use as scratch, since it
// stores whole words and vectors that the next line then overwrites.
constexpr size_t MAX_LINE_BYTES = 16 + 2 + BYTES_PER_LINE * 3 + 1 + 96 + 1 + 32;

// Formats line_count full lines of 16 bytes, the first at first_offset,
// into out (room for line_count * MAX_LINE_BYTES); returns the bytes written.
using LinesKernel = size_t (*)(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                               const DisplayOptions& options, char* out);

// Lists the input on standard output with the best kernel this CPU runs,
// closes the input and returns the exit status: 0, or 1 after a read or
// write error, which it reports on standard error. input_name is nullptr
// for standard input.
int run_listing(int input, const char* input_name, const DisplayOptions& options);

// The engine behind run_listing with its output and kernel chosen by the
// caller, so tests can run every kernel.
int list_stream(int input, const char* input_name, int output, const DisplayOptions& options,
                LinesKernel kernel);
