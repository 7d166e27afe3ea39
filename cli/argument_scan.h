#pragma once

#include "cli/display_options.h"
#include "platform/native_text.h"

enum class ScanAction {
    list_standard_input,
    list_file,
    show_help,
    show_version,
    invalid_option,
};

struct ScanResult {
    ScanAction action = ScanAction::list_standard_input;
    DisplayOptions options;
    // The first unit of the character after the dash for invalid_option;
    // NUL for a lone dash.
    NativeChar option_character = '\0';
    // Index in the argument vector of the invalid option for invalid_option.
    int option_index = 0;
    // Index in the argument vector of the file name for list_file.
    int file_index = 0;
};

// Reads the arguments once, left to right. Help, version and an invalid
// option end the scan where they stand; so does the first file name.
// An argument is an option when its first unit is a dash: on Windows a
// UTF-16 unit, so a fullwidth hyphen (U+FF0D) starts a name.
ScanResult scan_arguments(int argument_count, const NativeChar* const* arguments);
