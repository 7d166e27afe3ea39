#include "platform/messages.h"

#include "platform/stream_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include "platform/windows_handle.h"
#endif

namespace {

// A message on its way out: whole when it fits, in pieces when it does not
// (a long file name), never cut short.
struct MessageOut {
    OutputStream output;
    int error = 0;
    size_t used = 0;
    char buffer[1024];
};

void flush(MessageOut& out) {
    if (out.used > 0 && out.error == 0) {
        out.error = write_all(out.output, out.buffer, out.used);
    }
    out.used = 0;
}

void put_bytes(MessageOut& out, const char* bytes, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        if (out.used + 2 > sizeof out.buffer) {
            flush(out);
        }
        if (TEXT_LINE_END_IS_CRLF && bytes[index] == '\n') {
            out.buffer[out.used++] = '\r';
        }
        out.buffer[out.used++] = bytes[index];
    }
}

#ifdef _WIN32
// A high surrogate that ends the text is a character of its own.
size_t character_units(const wchar_t* text, size_t index, size_t length) {
    size_t units = native_character_length(text + index);
    return units <= length - index ? units : 1;
}

bool is_console(int descriptor) {
    HANDLE handle = windows_handle(descriptor);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The ANSI bytes of the one character at text (units long), or 0 when the
// code page cannot hold it exactly: no best-fit letter stands in for it.
int ansi_bytes(const wchar_t* text, size_t units, char* bytes, int capacity) {
    if (units == 1 && text[0] < 0x80) {
        bytes[0] = static_cast<char>(text[0]); // every ANSI code page holds ASCII as it is
        return 1;
    }
    BOOL used_default = FALSE;
    int count = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, static_cast<int>(units),
                                    bytes, capacity, nullptr, &used_default);
    return used_default ? 0 : count;
}

bool is_ascii(const wchar_t* text, size_t length) {
    for (size_t index = 0; index < length; ++index) {
        if (text[index] >= 0x80) {
            return false;
        }
    }
    return true;
}

// The console shows UTF-16 as it is; the line feeds get their carriage
// returns as in every other text.
void put_console_text(MessageOut& out, const wchar_t* text, size_t length) {
    flush(out);
    HANDLE handle = windows_handle(out.output.descriptor);
    wchar_t units[512];
    size_t used = 0;
    for (size_t index = 0; index < length && out.error == 0; ++index) {
        if (text[index] == L'\n') {
            units[used++] = L'\r';
        }
        units[used++] = text[index];
        if (used + 2 > sizeof units / sizeof units[0] || index + 1 == length) {
            DWORD written = 0;
            if (!WriteConsoleW(handle, units, static_cast<DWORD>(used), &written, nullptr)) {
                out.error = EIO;
            }
            used = 0;
        }
    }
}

void put_user_text(MessageOut& out, const wchar_t* text, size_t length) {
    // A console reads bytes in its own code page, which is seldom the ANSI
    // one (437 or 850 beside 1252): only UTF-16 shows every name as typed.
    if (!is_ascii(text, length) && is_console(out.output.descriptor)) {
        put_console_text(out, text, length);
        return;
    }
    for (size_t index = 0; index < length;) {
        size_t units = character_units(text, index, length);
        char bytes[16];
        int count = ansi_bytes(text + index, units, bytes, sizeof bytes);
        if (count == 0) {
            unsigned long code_point = text[index];
            if (units == 2) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[index + 1] - 0xDC00u);
            }
            count = std::snprintf(bytes, sizeof bytes, "<U+%04lX>", code_point);
        }
        put_bytes(out, bytes, static_cast<size_t>(count));
        index += units;
    }
}
#else
void put_user_text(MessageOut& out, const char* text, size_t length) {
    put_bytes(out, text, length);
}
#endif

void put_piece(MessageOut& out, const MessagePiece& piece) {
    if (piece.user != nullptr) {
        put_user_text(out, piece.user, piece.user_length);
    } else {
        put_bytes(out, piece.text.data(), piece.text.size());
    }
}

#ifdef _WIN32
// The system's own text, in its own language, with its line end and full
// stop taken off; shown as user text is, so a console shows every letter.
void put_system_text(MessageOut& out, DWORD code) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, text, sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\n' || text[length - 1] == L'\r' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.')) {
        --length;
    }
    if (length == 0) {
        char number[40];
        int count = std::snprintf(number, sizeof number, "system error %lu", code);
        put_bytes(out, number, static_cast<size_t>(count));
        return;
    }
    put_user_text(out, text, length);
}
#endif

void put_reason(MessageOut& out, int error) {
#ifdef _WIN32
    if (error >= SYSTEM_ERROR_BASE) {
        put_system_text(out, static_cast<DWORD>(error - SYSTEM_ERROR_BASE));
        return;
    }
#endif
    put_piece(out, std::strerror(error));
}

// "bytesight: " and what failed, up to the reason.
void put_subject(MessageOut& out, std::initializer_list<MessagePiece> parts) {
    put_piece(out, "bytesight: ");
    for (const MessagePiece& part : parts) {
        put_piece(out, part);
    }
    put_piece(out, ": ");
}

} // namespace

MessagePiece user_text(const NativeChar* text, size_t length) {
    MessagePiece piece("");
    piece.user = text;
    piece.user_length = length;
    return piece;
}

MessagePiece user_text(const NativeChar* text) {
    return user_text(text, native_length(text));
}

int write_message(int descriptor, std::initializer_list<MessagePiece> pieces) {
    MessageOut out{output_stream(descriptor), 0, 0, {}};
    for (const MessagePiece& piece : pieces) {
        put_piece(out, piece);
    }
    flush(out);
    return out.error;
}

void report_failure(std::initializer_list<MessagePiece> parts, int error) {
    MessageOut out{output_stream(STANDARD_ERROR), 0, 0, {}};
    put_subject(out, parts);
    put_reason(out, error);
    put_piece(out, "\n");
    flush(out);
}

void report_problem(std::initializer_list<MessagePiece> parts, const char* reason) {
    MessageOut out{output_stream(STANDARD_ERROR), 0, 0, {}};
    put_subject(out, parts);
    put_piece(out, reason);
    put_piece(out, "\n");
    flush(out);
}

void report_write_error(int error) {
    report_failure({"write error on standard output"}, error);
}
