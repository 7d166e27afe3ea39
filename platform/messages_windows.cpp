#include "platform/message_out.h"
#include "platform/windows_handle.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Windows: names arrive as UTF-16 and go out in the ANSI code page where it
// holds them exactly, and through the console's own UTF-16 call where the
// output is a console.

namespace {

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
    flush_message(out);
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
        put_message_bytes(out, number, static_cast<size_t>(count));
        return;
    }
    put_user_text(out, text, length);
}

} // namespace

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
        put_message_bytes(out, bytes, static_cast<size_t>(count));
        index += units;
    }
}

void put_failure_reason(MessageOut& out, int error) {
    if (error >= SYSTEM_ERROR_BASE) {
        put_system_text(out, static_cast<DWORD>(error - SYSTEM_ERROR_BASE));
        return;
    }
    const char* reason = std::strerror(error);
    put_message_bytes(out, reason, std::strlen(reason));
}
