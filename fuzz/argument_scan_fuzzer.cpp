// The argument scan on any argument vector: it never crashes, and its
// outcome is exactly the one a small model of the rules gives: help,
// version, invalid option, cannot open, list a file or list standard input.
//
// Input layout: the arguments after the program name, separated by NULs.

#include "cli/argument_scan.h"
#include "platform/stream_io.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Outcome { help, version, invalid_option, cannot_open, list_file, list_standard_input };

const char* const OUTCOME_NAMES[] = {"help",        "version",     "invalid option",
                                     "cannot open", "list a file", "list standard input"};

// The file the model knows to exist; the scan runs in a folder that holds
// only it and a subfolder.
constexpr char PRESENT_FILE[] = "present";

struct Expected {
    Outcome outcome = Outcome::list_standard_input;
    DisplayOptions options;
    char option_character = '\0';
    int file_index = 0;
};

Expected model(int count, const char* const* arguments) {
    Expected expected;
    for (int index = 1; index < count; ++index) {
        const char* argument = arguments[index];
        if (argument[0] != '-') {
            expected.file_index = index;
            bool opens = std::strcmp(argument, PRESENT_FILE) == 0;
            expected.outcome = opens ? Outcome::list_file : Outcome::cannot_open;
            return expected;
        }
        char letter = argument[1];
        if (letter != '\0' && std::strchr("?h", letter) != nullptr) {
            expected.outcome = Outcome::help;
            return expected;
        }
        if (letter == 'V') {
            expected.outcome = Outcome::version;
            return expected;
        }
        if (letter == '\0' || std::strchr("CHOR", letter) == nullptr) {
            expected.outcome = Outcome::invalid_option;
            expected.option_character = letter;
            return expected;
        }
        expected.options.char_column |= letter != 'O';
        expected.options.html_entities |= letter == 'H';
        expected.options.raw_chars |= letter == 'R';
        expected.options.omit_offset |= letter == 'O';
    }
    return expected;
}

Outcome outcome_of(const ScanResult& result, const char* const* arguments) {
    switch (result.action) {
    case ScanAction::show_help:
        return Outcome::help;
    case ScanAction::show_version:
        return Outcome::version;
    case ScanAction::invalid_option:
        return Outcome::invalid_option;
    case ScanAction::list_standard_input:
        return Outcome::list_standard_input;
    case ScanAction::list_file: {
        int input = open_input_file(arguments[result.file_index]);
        if (input < 0) {
            return Outcome::cannot_open;
        }
        close_input(input);
        return Outcome::list_file;
    }
    }
    std::fprintf(stderr, "the scan gave no known action\n");
    std::abort();
}

bool same_options(const DisplayOptions& first, const DisplayOptions& second) {
    return first.char_column == second.char_column && first.html_entities == second.html_entities &&
           first.raw_chars == second.raw_chars && first.omit_offset == second.omit_offset;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Under the current folder, which the fuzzing script sets to its work area.
    char folder[] = "scan-folder-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0 || mkdir("folder", 0755) != 0) {
        std::abort();
    }
    FILE* present = std::fopen(PRESENT_FILE, "wb");
    if (present == nullptr) {
        std::abort();
    }
    std::fclose(present);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each argument in a block of its own exact size, so any read past its
    // NUL is caught.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<const char*> arguments{"bytesight"};
    size_t start = 0;
    for (size_t index = 0; index <= size; ++index) {
        if (index == size || data[index] == '\0') {
            size_t length = index - start;
            storage.emplace_back(new char[length + 1]);
            std::memcpy(storage.back().get(), data + start, length);
            storage.back()[length] = '\0';
            arguments.push_back(storage.back().get());
            start = index + 1;
        }
    }
    if (size == 0) {
        arguments.pop_back(); // no arguments at all
    }
    // Names with a slash could reach anything on the machine (a FIFO would
    // block the open); the model only knows this folder.
    for (const char* argument : arguments) {
        if (argument[0] != '-' && std::strchr(argument, '/') != nullptr) {
            return -1;
        }
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    ScanResult result = scan_arguments(count, arguments.data());
    Expected expected = model(count, arguments.data());
    Outcome actual = outcome_of(result, arguments.data());

    bool same = actual == expected.outcome;
    if (actual == Outcome::invalid_option) {
        same = same && result.option_character == expected.option_character;
    }
    if (actual == Outcome::list_file || actual == Outcome::cannot_open) {
        same = same && result.file_index == expected.file_index;
    }
    if (actual == Outcome::list_file || actual == Outcome::list_standard_input) {
        same = same && same_options(result.options, expected.options);
    }
    if (!same) {
        std::fprintf(stderr, "scan gave %s (index %d, option %d), model %s (index %d, option %d)\n",
                     OUTCOME_NAMES[static_cast<int>(actual)], result.file_index,
                     result.option_character, OUTCOME_NAMES[static_cast<int>(expected.outcome)],
                     expected.file_index, expected.option_character);
        std::abort();
    }
    return 0;
}
