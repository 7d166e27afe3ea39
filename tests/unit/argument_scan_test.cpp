#include "cli/argument_scan.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

ScanResult scan(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "bytesight");
    return scan_arguments(static_cast<int>(arguments.size()), arguments.data());
}

struct FlagCase {
    std::vector<const char*> arguments;
    bool char_column, html_entities, raw_chars, omit_offset;
};

TEST(ArgumentScan, FlagsFromOptions) {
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
    EXPECT_EQ(result.file_index, 2);
    EXPECT_TRUE(result.options.omit_offset);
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
