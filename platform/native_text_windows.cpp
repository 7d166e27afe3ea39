#include "platform/native_text.h"

#include <cwchar>

// The C runtime may expand wildcards in the arguments before main sees
// them; bytesight takes every name exactly as it was typed. Defined beside
// the wide arguments, which the program takes its names from, so that it is
// linked wherever they are and the runtime's start-up finds it.
extern "C" {
int _dowildcard = 0;
}

// msvcrt.dll's wide counterpart of the argument vector main receives,
// built from the UTF-16 command line by the same rules. Its header is
// private to the runtime, so it is declared here.
struct _startupinfo {
    int newmode;
};
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** values, wchar_t*** environment,
                                      int expand_wildcards, _startupinfo* startup);

NativeArguments native_arguments(int, char**) {
    int count = 0;
    wchar_t** values = nullptr;
    wchar_t** environment = nullptr;
    _startupinfo startup{0};
    // No wildcard expansion: every name is taken exactly as it was typed.
    if (__wgetmainargs(&count, &values, &environment, 0, &startup) < 0 || values == nullptr) {
        return {-1, nullptr};
    }
    return {count, values};
}

size_t native_length(const NativeChar* text) {
    return std::wcslen(text);
}

size_t native_character_length(const NativeChar* text) {
    bool pair = text[0] >= 0xD800 && text[0] <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
    return pair ? 2 : 1;
}
