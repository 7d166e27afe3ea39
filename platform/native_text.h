#pragma once

#include <cstddef>

// Text as the operating system holds arguments and file names: bytes on
// POSIX; UTF-16 units on Windows, whose C runtime would otherwise hand the
// program its arguments converted to the ANSI code page, where a name the
// code page cannot hold turns into question marks or into another name.
#ifdef _WIN32
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

struct NativeArguments {
    int count;
    const NativeChar* const* values;
};

// The program's arguments as the operating system holds them, from those
// that main was given; count is -1 when the system cannot provide them.
NativeArguments native_arguments(int count, char** values);

size_t native_length(const NativeChar* text);

// The units of the one character at text: 1, or 2 for a UTF-16 surrogate
// pair. A NUL counts as a character of one unit.
size_t native_character_length(const NativeChar* text);
