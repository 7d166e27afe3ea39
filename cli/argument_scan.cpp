/*
 * Turns the argument vector into one ScanResult in a single pass. Option flags are only ever set,
 * so they add up in any order until an argument ends the scan or none are left, which selects
 * standard input.
 */
#include "cli/argument_scan.h"

ScanResult scan_arguments(int argument_count, const NativeChar* const* arguments) {
    ScanResult result;
    for (int index = 1; index < argument_count; ++index) {
        const NativeChar* argument = arguments[index];
        // An empty argument starts with its NUL, not a dash, so it counts as a file name.
        // Arguments after the name are not looked at.
        if (argument[0] != '-') {
            result.action = ScanAction::list_file;
            result.file_index = index;
            return result;
        }
        // Only the letter right after the dash counts: -CO is -C.
        switch (argument[1]) {
        case '?':
        case 'h':
            result.action = ScanAction::show_help;
            return result;
        case 'V':
            result.action = ScanAction::show_version;
            return result;
        case 'C':
            result.options.char_column = true;
            break;
        case 'H':
            result.options.html_entities = true;
            result.options.char_column = true;
            break;
        case 'R':
            result.options.raw_chars = true;
            result.options.char_column = true;
            break;
        case 'O':
            result.options.omit_offset = true;
            break;
        // A lone dash also lands here, with the terminating NUL as its option character.
        default:
            result.action = ScanAction::invalid_option;
            result.option_character = argument[1];
            result.option_index = index;
            return result;
        }
    }
    result.action = ScanAction::list_standard_input;
    return result;
}
