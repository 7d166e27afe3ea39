#pragma once

#include "cli/display_options.h"
#include "listing/line_layout.h"
#include "platform/native_text.h"

// Lists the input on standard output with the best kernel this CPU runs,
// closes the input and returns the exit status: 0, or 1 after a read or
// write error, which it reports on standard error. input_name is nullptr
// for standard input.
int run_listing(int input, const NativeChar* input_name, const DisplayOptions& options);

// The layout of the options' lines, ended as line_end says.
LineLayout layout_for(const DisplayOptions& options, LineEnd line_end);

// The engine behind run_listing with its output, layout and kernel chosen
// by the caller, so tests can run every kernel.
int list_stream(int input, const NativeChar* input_name, int output, const LineLayout& layout,
                LinesKernel kernel);
