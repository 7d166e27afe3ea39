#pragma once

// The message writer's buffer, which the shared part (messages.cpp) fills
// with the program's own text and each platform's part (messages_posix.cpp,
// messages_windows.cpp) with user text and the reasons for failures.

#include "platform/native_text.h"
#include "platform/stream_io.h"

#include <cstddef>

// A message on its way out: whole when it fits, in pieces when it does not
// (a long file name), never cut short.
struct MessageOut {
    OutputStream output;
    int error = 0;
    size_t used = 0;
    char buffer[1024];
};

// Writes what the buffer holds, unless a write has failed already.
void flush_message(MessageOut& out);

// Puts bytes of text, each line feed as this platform's line end.
void put_message_bytes(MessageOut& out, const char* bytes, size_t length);

// Per platform: text the user gave, the way this platform can show it
// (write_message says how).
void put_user_text(MessageOut& out, const NativeChar* text, size_t length);

// Per platform: the reason for error, an errno value or SYSTEM_ERROR_BASE
// and a code of the system's own.
void put_failure_reason(MessageOut& out, int error);
