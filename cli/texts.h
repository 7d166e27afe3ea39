#pragma once

#include "cli/program_version.h"
#include "platform/native_text.h"

constexpr char PROGRAM_NAME[] = "bytesight";

// "Mmm dd yyyy hh:mm:ss", the time of the build that made this program;
// defined by a source file generated at every build.
extern const char BUILD_STAMP[];

// Each returns 0 or the errno value of a failed write.
int write_help_text(int descriptor);
int write_version_text(int descriptor);
int write_cannot_open(int descriptor, const NativeChar* file_name);

// The two-line diagnostic for the character at option_character, the one
// after the dash; it may be NUL (a lone dash) and is then written as that
// one byte.
void write_invalid_option(int descriptor, const NativeChar* option_character);
