// The refusal to list into an output that is the input's own unread part,
// with files open for reading and writing, as a shell's 1<> opens one.
#include "platform/stream_io.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

TEST(UnreadInput, OnlyTheInputItselfWithBytesLeftIsRefused) {
    const struct {
        const char* output;
        bool the_input_itself;
        bool input_read_to_its_end;
        bool refused;
    } cases[] = {
        // Appending a listing to a log beside its input is common use.
        {"another non-empty file on the same file system", false, false, false},
        {"another non-empty file, the input read to its end", false, true, false},
        {"the input itself, unread", true, false, true},
        // Emptied by the shell, or all of it read: nothing is read back.
        {"the input itself, read to its end", true, true, false},
    };
    for (const auto& row : cases) {
        FILE* input = temporary_file();
        FILE* other = temporary_file();
        std::fputs("hello\n", input);
        std::fputs("earlier text\n", other);
        std::fflush(input);
        std::fflush(other);
        lseek(fileno(input), 0, row.input_read_to_its_end ? SEEK_END : SEEK_SET);
        int output = row.the_input_itself ? dup(fileno(input)) : fileno(other);
        EXPECT_EQ(output_is_unread_input(fileno(input), output), row.refused) << row.output;
        if (row.the_input_itself) {
            close(output);
        }
        std::fclose(input);
        std::fclose(other);
    }
}

} // namespace
