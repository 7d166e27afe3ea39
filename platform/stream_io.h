#pragma once

#include "platform/native_text.h"

#include <cstddef>

// Thin layer over the operating system's descriptor calls, so the rest of
// the program reads and writes in large blocks through its own buffers.

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;
constexpr int STANDARD_ERROR = 2;

// Whether text on this platform ends its lines with CR LF. Nothing here
// translates the bytes it is given: write_message adds the carriage
// returns for messages, and the listing is formatted with them.
#ifdef _WIN32
constexpr bool TEXT_LINE_END_IS_CRLF = true;
#else
constexpr bool TEXT_LINE_END_IS_CRLF = false;
#endif

// A failure of the system that no errno value stands for (Windows has
// many) is passed on as this base plus the system's own error code, and
// its message gives the system's text for it.
constexpr int SYSTEM_ERROR_BASE = 1 << 24;

struct ReadResult {
    size_t count; // 0 with error 0 is the end of the input
    int error;    // errno value, 0 when the read succeeded
};

// Opens a file for binary reading; -1 when it cannot be opened or names a
// directory (a directory holds no bytes to list).
int open_input_file(const NativeChar* name);

// An input to read, with what a read of no bytes from it means. That is
// found once for the input, since asking the system costs a call.
struct InputStream {
    int descriptor;
    // Not on a Windows pipe: there a read of no bytes is an empty message
    // or an empty write, and the pipe ends when its writer has gone.
    bool empty_read_is_end;
};

InputStream input_stream(int descriptor);

// Waits until the input has bytes, or has ended, or has failed. A pipe or
// device left non-blocking by whoever made it is waited on, not mistaken
// for a failure, and so is a pipe whose writer has not come yet.
ReadResult read_some(const InputStream& input, unsigned char* buffer, size_t capacity);

// An output to write, with what a write that takes no bytes means; found
// once for the output, as for an input.
struct OutputStream {
    int descriptor;
    // On a Windows pipe left non-blocking, a write takes nothing while the
    // pipe is full; anything else that takes nothing would take nothing
    // for ever.
    bool empty_write_waits;
};

OutputStream output_stream(int descriptor);

// Writes everything, byte for byte, or fails; returns 0 or the errno value
// of the failure (EPIPE when the reader of a pipe has gone). A pipe whose
// reader has not come yet is waited for.
int write_all(const OutputStream& output, const char* data, size_t size);

// Gives a pipe on descriptor a larger buffer where the platform allows, so
// the reader and the writer take turns less often; anything else is left
// as it is, and so is the pipe when the platform refuses.
void enlarge_pipe_buffer(int descriptor);

// Whether output is a regular file that is the input itself with part of
// it still to be read: its listing would be read back as input and grow
// the file until the disk is full.
bool output_is_unread_input(int input, int output);

void close_input(int descriptor);
