#include "listing/listing.h"

#include "listing/kernels/kernels.h"
#include "listing/line_format.h"
#include "platform/messages.h"
#include "platform/stream_io.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Large enough to amortise the system calls, small enough that the output
// buffer stays in the CPU's cache and the whole run within a few MiB
// whatever the input's length.
constexpr size_t INPUT_BLOCK = 64 * 1024;
constexpr size_t OUTPUT_CAPACITY = (INPUT_BLOCK / BYTES_PER_LINE) * MAX_LINE_BYTES;

void report_read_error(const NativeChar* input_name, int error) {
    if (input_name == nullptr) {
        report_failure({"read error on standard input"}, error);
    } else {
        report_failure({"read error on '", user_text(input_name), "'"}, error);
    }
}

// Listing a file into itself would never end: each line written would be
// read back as input.
bool refuse_listing_into_input(int input, const NativeChar* input_name, int output) {
    if (!output_is_unread_input(input, output)) {
        return false;
    }
    if (input_name == nullptr) {
        report_problem({"cannot list standard input"}, "input file is output file");
    } else {
        report_problem({"cannot list '", user_text(input_name), "'"}, "input file is output file");
    }
    return true;
}

} // namespace

LineLayout layout_for(const DisplayOptions& options, LineEnd line_end) {
    LineLayout layout;
    layout.with_offset = !options.omit_offset;
    layout.column = !options.char_column ? ColumnStyle::none
                    : options.html_entities
                        ? (options.raw_chars ? ColumnStyle::html_raw : ColumnStyle::html)
                    : options.raw_chars ? ColumnStyle::raw
                                        : ColumnStyle::plain;
    layout.line_end = line_end;
    return layout;
}

int list_stream(int input, const NativeChar* input_name, int output, const LineLayout& layout,
                LinesKernel kernel) {
    if (refuse_listing_into_input(input, input_name, output)) {
        close_input(input);
        return 1;
    }
    std::unique_ptr<unsigned char[]> input_buffer(new (std::nothrow) unsigned char[INPUT_BLOCK]);
    std::unique_ptr<char[]> output_buffer(new (std::nothrow) char[OUTPUT_CAPACITY]);
    if (!input_buffer || !output_buffer) {
        report_failure({"cannot list"}, ENOMEM);
        close_input(input);
        return 1;
    }
    enlarge_pipe_buffer(output);
    InputStream source = input_stream(input);
    OutputStream sink = output_stream(output);
    unsigned char* bytes = input_buffer.get();
    char* out = output_buffer.get();

    uint64_t offset = 0;
    size_t pending = 0; // bytes of the open line, kept at the buffer's front
    int read_error = 0;
    for (;;) {
        ReadResult got = read_some(source, bytes + pending, INPUT_BLOCK - pending);
        if (got.error != 0) {
            read_error = got.error;
            break;
        }
        if (got.count == 0) {
            break;
        }
        // A full line reads the same whether the next byte or the end closes
        // it, so every full line goes out before the next wait for input.
        size_t available = pending + got.count;
        size_t line_count = available / BYTES_PER_LINE;
        size_t length = kernel(bytes, line_count, offset, layout, out);
        offset += line_count * BYTES_PER_LINE;
        pending = available % BYTES_PER_LINE;
        std::memmove(bytes, bytes + line_count * BYTES_PER_LINE, pending);
        if (int error = write_all(sink, out, length); error != 0) {
            report_write_error(error);
            close_input(input);
            return 1;
        }
    }

    // The last line: short, or the single line of an empty input. A full
    // last line has already gone out, line feed and all.
    size_t length = 0;
    if (pending > 0 || offset == 0) {
        length = format_line(bytes, pending, offset, layout, out);
    }
    close_input(input);
    if (int error = write_all(sink, out, length); error != 0) {
        report_write_error(error);
        return 1;
    }
    if (read_error != 0) {
        report_read_error(input_name, read_error);
        return 1;
    }
    return 0;
}

int run_listing(int input, const NativeChar* input_name, const DisplayOptions& options) {
    // The listing's bytes go out as they are, so the kernels write the line
    // end that a text stream on this platform would have.
    LineEnd line_end = TEXT_LINE_END_IS_CRLF ? LineEnd::crlf : LineEnd::lf;
    return list_stream(input, input_name, STANDARD_OUTPUT, layout_for(options, line_end),
                       select_lines_kernel());
}
