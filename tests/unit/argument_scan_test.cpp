/*
 * Runs scan_arguments on argument vectors built from narrow literals and compares the action, the
 * options and the file index or option character it gives back. native widens each literal to the
 * platform's character type, and scan puts a program name in front, so the first argument under
 * test has index 1. The cases cover options alone, a file name that ends the scan, and help,
 * version or error results that end it before later arguments count.
 */
#include "cli/argument_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NativeString = std::basic_string<NativeChar>;

// Each unit of text as one native unit: the units of UTF-8 on POSIX, those
// of UTF-16 on Windows.
template <typename Unit> NativeString native(const Unit* text) {
    NativeString converted;
    for (; *text != 0; ++text) {
        converted.push_back(static_cast<NativeChar>(*text));
    }
    return converted;
}

ScanResult scan(const std::vector<const char*>& arguments) {
    std::vector<NativeString> storage{native("bytesight")};
    for (const char* argument : arguments) {
        storage.push_back(native(argument));
    }
    // The pointers are taken in a second pass, once storage has stopped growing: a push_back that
    // reallocates could move the strings and leave earlier pointers dangling.
    std::vector<const NativeChar*> values;
    for (const NativeString& argument : storage) {
        values.push_back(argument.c_str());
    }
    return scan_arguments(static_cast<int>(values.size()), values.data());
}

struct FlagCase {
    std::vector<const char*> arguments;
    bool char_column, html_entities, raw_chars, omit_offset;
};

TEST(ArgumentScan, FlagsFromOptions) {
    // -H and -R each turn on char_column as well as their own flag, and options add up whatever
    // their order or repetition.
    const FlagCase cases[] = {
        {{}, false, false, false, false},
        {{"-C"}, true, false, false, false},
        {{"-H"}, true, true, false, false},
        {{"-R"}, true, false, true, false},
        {{"-O"}, false, false, false, true},
        {{"-CO"}, true, false, false, false}, // only the second character counts
        {{"-Hx"}, true, true, false, false},
        {{"-H", "-R", "-H"}, true, true, true, false},
        {{"-O", "-C"}, true, false, false, true},
    };
    for (const FlagCase& test : cases) {
        ScanResult result = scan(test.arguments);
        // The empty case has no element 0 to name, so it gets a label of its own.
        SCOPED_TRACE(test.arguments.empty() ? "(none)" : test.arguments[0]);
        EXPECT_EQ(result.action, ScanAction::list_standard_input);
        EXPECT_EQ(result.options.char_column, test.char_column);
        EXPECT_EQ(result.options.html_entities, test.html_entities);
        EXPECT_EQ(result.options.raw_chars, test.raw_chars);
        EXPECT_EQ(result.options.omit_offset, test.omit_offset);
    }
}

TEST(ArgumentScan, FirstNameEndsTheScan) {
    ScanResult result = scan({"-O", "file", "-C", "-x", "other"});
    EXPECT_EQ(result.action, ScanAction::list_file);
    // The program name is 0 and "-O" is 1, which puts "file" at 2.
    EXPECT_EQ(result.file_index, 2);
    EXPECT_TRUE(result.options.omit_offset);
    // "-C" stands after the name and is not applied; "-x", an error elsewhere, is not reported
    // here either.
    EXPECT_FALSE(result.options.char_column);

    EXPECT_EQ(scan({""}).action, ScanAction::list_file); // an empty name is still a name
}

TEST(ArgumentScan, TextsAndErrorsTakeEffectWhereTheyStand) {
    EXPECT_EQ(scan({"-V", "-x"}).action, ScanAction::show_version);
    EXPECT_EQ(scan({"-C", "-h"}).action, ScanAction::show_help);
    EXPECT_EQ(scan({"-?"}).action, ScanAction::show_help);
    EXPECT_EQ(scan({"-h", "missing-file"}).action, ScanAction::show_help);

    const struct {
        std::vector<const char*> arguments;
        // The character right after the dash: '-' for "--help", and the terminating zero for a
        // lone "-".
        char option_character;
    } invalid[] = {
        {{"-x", "-V"}, 'x'}, {{"-c"}, 'c'},       {{"--help"}, '-'},
        {{"-"}, '\0'},       {{"-C", "-v"}, 'v'}, {{"-o", "file"}, 'o'},
    };
    for (const auto& test : invalid) {
        ScanResult result = scan(test.arguments);
        EXPECT_EQ(result.action, ScanAction::invalid_option) << test.arguments[0];
        EXPECT_EQ(result.option_character, test.option_character) << test.arguments[0];
    }
}

} // namespace
