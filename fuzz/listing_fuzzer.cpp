// Lists arbitrary bytes with an arbitrary option set through every kernel
// this CPU runs and compares each result with a listing made here one byte
// at a time, the plain way, without any of the engine's code.
//
// Input layout: byte 0 holds the options (bits 0 to 3) and how the input is
// cut up (bits 4 to 7: the lines each kernel call takes, the bytes each
// read of the engine gets); the rest is listed from offset 0 through the
// whole engine, read at once and read in pieces. Bytes 1 to 8 also give a
// starting offset for a second run of the kernels alone on bytes 9 onwards,
// so offsets of every width are checked. The lowest bit of byte 1, which
// the starting offset leaves out, chooses CR LF line ends over LF.

#include "cli/display_options.h"
#include "listing/kernels/kernels.h"
#include "listing/line_format.h"
#include "listing/listing.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string reference_column_text(const char* line_chars, const DisplayOptions& options) {
    std::string text;
    for (const char* character = line_chars; *character != '\0'; ++character) {
        if (!options.html_entities) {
            text += *character;
        } else if (*character == '"') {
            text += "&quot;";
        } else if (*character == '&') {
            text += "&amp;";
        } else if (*character == '<') {
            text += "&lt;";
        } else if (*character == '>') {
            text += "&gt;";
        } else {
            text += *character;
        }
    }
    return text;
}

void append_format(std::string& out, const char* format, uint64_t value) {
    char text[32];
    int length = std::snprintf(text, sizeof text, format, value);
    out.append(text, static_cast<size_t>(length));
}

// The listing as the four moments of a line describe it: line closed, line
// started, byte taken, input ended. first_offset is a multiple of 16.
std::string reference_listing(const uint8_t* bytes, size_t size, uint64_t first_offset,
                              const DisplayOptions& options, const char* line_end) {
    std::string out;
    char line_chars[17] = {};
    uint64_t offset = first_offset;
    for (size_t index = 0; index < size; ++index) {
        unsigned byte = bytes[index];
        uint64_t position = offset % 16;
        if (offset > first_offset && position == 0) {
            if (options.char_column) {
                out += ' ';
                out += reference_column_text(line_chars, options);
            }
            out += line_end;
        }
        if (position == 0) {
            if (options.char_column) {
                std::memset(line_chars, 0, 16);
            }
            if (!options.omit_offset) {
                append_format(out, "%06" PRIx64 "  ", offset);
            }
        }
        append_format(out, "%02" PRIx64 " ", byte);
        if (options.char_column) {
            bool printable = byte >= 0x20 && byte <= 0x7e;
            bool raw_high = byte >= 0x80 && options.raw_chars;
            line_chars[position] = printable || raw_high ? static_cast<char>(byte) : '.';
        }
        ++offset;
    }
    if (options.char_column) {
        uint64_t position = offset % 16;
        if (position != 0) {
            for (uint64_t cell = position; cell < 16; ++cell) {
                out += "   ";
            }
        }
        out += ' ';
        out += reference_column_text(line_chars, options);
    }
    out += line_end;
    return out;
}

const char* line_end_of(LineEnd line_end) {
    return line_end == LineEnd::crlf ? "\r\n" : "\n";
}

[[noreturn]] void fail(const char* what, const char* kernel, const std::string& expected,
                       const std::string& actual) {
    std::fprintf(
        stderr,
        "%s differs for kernel %s\n--- expected (%zu bytes)\n%s\n--- actual (%zu bytes)\n%s\n",
        what, kernel, expected.size(), expected.c_str(), actual.size(), actual.c_str());
    std::abort();
}

std::string read_back(int descriptor) {
    std::string text;
    lseek(descriptor, 0, SEEK_SET);
    char chunk[65536];
    for (ssize_t got; (got = read(descriptor, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// An input that hands over its bytes in one read.
int whole_input(const uint8_t* bytes, size_t size) {
    int input = memfd_create("input", 0);
    if (input < 0 || write(input, bytes, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    lseek(input, 0, SEEK_SET);
    return input;
}

// An input that hands over its bytes piece_size at a time: each read of a
// packet socket returns one packet, so lines arrive split across reads.
int input_in_pieces(const uint8_t* bytes, size_t size, size_t piece_size) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) {
        std::abort();
    }
    for (size_t start = 0; start < size; start += piece_size) {
        size_t length = size - start < piece_size ? size - start : piece_size;
        if (write(ends[1], bytes + start, length) != static_cast<ssize_t>(length)) {
            std::abort();
        }
    }
    close(ends[1]);
    return ends[0];
}

// The whole engine, to a memory file.
void check_engine(int input, const uint8_t* bytes, size_t size, const DisplayOptions& options,
                  LineEnd line_end, const NamedKernel& kernel) {
    int output = memfd_create("output", 0);
    if (output < 0) {
        std::abort();
    }
    // list_stream closes its input.
    int status = list_stream(input, "input", output, layout_for(options, line_end), kernel.kernel);
    std::string actual = read_back(output);
    close(output);
    if (status != 0) {
        fail("status", kernel.name, "0", std::to_string(status));
    }
    std::string expected = reference_listing(bytes, size, 0, options, line_end_of(line_end));
    if (actual != expected) {
        fail("engine listing", kernel.name, expected, actual);
    }
}

// The kernel alone at any starting offset, fed lines_per_call lines at a
// time from buffers of exactly the documented size so that any read or
// write past them is caught; a short last line goes through format_line,
// as in the engine.
void check_kernel_at(const uint8_t* bytes, size_t size, uint64_t first_offset,
                     size_t lines_per_call, const DisplayOptions& options, LineEnd line_end,
                     const NamedKernel& kernel) {
    LineLayout layout = layout_for(options, line_end);
    std::string actual;
    size_t full_lines = size / BYTES_PER_LINE;
    for (size_t line = 0; line < full_lines; line += lines_per_call) {
        size_t count = full_lines - line < lines_per_call ? full_lines - line : lines_per_call;
        std::unique_ptr<unsigned char[]> input(new unsigned char[count * BYTES_PER_LINE]);
        std::memcpy(input.get(), bytes + line * BYTES_PER_LINE, count * BYTES_PER_LINE);
        std::unique_ptr<char[]> out(new char[count * MAX_LINE_BYTES]);
        size_t length = kernel.kernel(input.get(), count, first_offset + line * BYTES_PER_LINE,
                                      layout, out.get());
        if (length > count * MAX_LINE_BYTES) {
            std::abort();
        }
        actual.append(out.get(), length);
    }
    size_t rest = size % BYTES_PER_LINE;
    if (rest > 0) {
        std::unique_ptr<unsigned char[]> input(new unsigned char[rest]);
        std::memcpy(input.get(), bytes + full_lines * BYTES_PER_LINE, rest);
        char out[MAX_LINE_BYTES];
        actual.append(out, format_line(input.get(), rest,
                                       first_offset + full_lines * BYTES_PER_LINE, layout, out));
    }
    std::string expected =
        reference_listing(bytes, size, first_offset, options, line_end_of(line_end));
    if (actual != expected) {
        fail("listing at a starting offset", kernel.name, expected, actual);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    DisplayOptions options;
    options.char_column = (data[0] & 1) != 0;
    options.html_entities = (data[0] & 2) != 0;
    options.raw_chars = (data[0] & 4) != 0;
    options.omit_offset = (data[0] & 8) != 0;
    const size_t LINES_PER_CALL[16] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 1000};
    size_t lines_per_call = LINES_PER_CALL[data[0] >> 4];
    // Odd sizes split lines; at most 64 pieces stay within a socket's buffer.
    size_t piece_size = 1 + (data[0] >> 4) * 5;
    if (piece_size < size / 64 + 1) {
        piece_size = size / 64 + 1;
    }

    uint64_t first_offset = 0;
    if (size > 9) {
        std::memcpy(&first_offset, data + 1, sizeof first_offset);
        // Aligned to a line, and far enough from the top that no offset wraps.
        first_offset = (first_offset % (UINT64_MAX - (uint64_t{1} << 24))) & ~uint64_t{15};
    }

    LineEnd line_end = size > 1 && (data[1] & 1) != 0 ? LineEnd::crlf : LineEnd::lf;

    KernelList kernels = usable_kernels();
    for (size_t index = 0; index < kernels.count; ++index) {
        check_engine(whole_input(data + 1, size - 1), data + 1, size - 1, options, line_end,
                     kernels.entries[index]);
        check_engine(input_in_pieces(data + 1, size - 1, piece_size), data + 1, size - 1, options,
                     line_end, kernels.entries[index]);
        if (size > 9) {
            check_kernel_at(data + 9, size - 9, first_offset, lines_per_call, options, line_end,
                            kernels.entries[index]);
        }
    }
    return 0;
}
