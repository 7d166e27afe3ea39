#pragma once

#include "platform/native_text.h"

#include <cstddef>
#include <initializer_list>
#include <string_view>

// A piece of a message: the program's own text, or text the user gave (a
// file name, an option character), which is shown the way this platform
// can show it (see write_message).
struct MessagePiece {
    MessagePiece(std::string_view program_text) : text(program_text) {}
    MessagePiece(const char* program_text) : text(program_text) {}
    std::string_view text;
    const NativeChar* user = nullptr;
    size_t user_length = 0;
};

MessagePiece user_text(const NativeChar* text, size_t length);
MessagePiece user_text(const NativeChar* text); // up to its NUL

// Writes the pieces as one text, each line feed as this platform's line
// end; a message of up to 1 KiB goes out in one write, so it stays whole
// next to other output. Returns 0 or the errno value of a failed write.
//
// User text goes out byte for byte on POSIX. On Windows each character
// the ANSI code page holds exactly goes out as its ANSI bytes, as the C
// runtime would write it, and each other character as <U+XXXX>, its code
// point in hexadecimal: '<' and '>' cannot be part of a Windows file name,
// so the form never reads as the name of another file. On a console, a
// text with any character beyond ASCII is written exactly through
// WriteConsoleW instead.
int write_message(int descriptor, std::initializer_list<MessagePiece> pieces);

// Reports a failure on standard error as one line: the program's name, the
// parts, and the reason for error (an errno value, or SYSTEM_ERROR_BASE
// and a code of the system's own).
void report_failure(std::initializer_list<MessagePiece> parts, int error);

// The same for a failure with a reason of the program's own.
void report_problem(std::initializer_list<MessagePiece> parts, const char* reason);

void report_write_error(int error);
