// Writes to a device that refuses some of them, through the seam in
// write_all that stands in for WriteFile.
#include "platform/stream_io.h"
#include "platform/stream_io_windows.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <windows.h>

namespace {

// A console as older Windows has it, or one short of memory: a write of
// more than LIMIT bytes is refused with ERROR_NOT_ENOUGH_MEMORY, having
// written nothing, and the smaller ones reach the handle.
template <unsigned long LIMIT>
bool refusing_above(void* handle, const void* data, unsigned long length, unsigned long* written) {
    if (length > LIMIT) {
        *written = 0;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return WriteFile(handle, data, length, written, nullptr) != 0;
}

bool taking_nothing(void*, const void*, unsigned long, unsigned long* written) {
    *written = 0;
    return true;
}

// What reaches a file written through write_file, and write_all's result.
std::string written_through(WriteFileCall write_file, const std::string& data, int& result) {
    FILE* file = temporary_file();
    result = write_all_through(write_file, fileno(file), data.data(), data.size());
    lseek(fileno(file), 0, SEEK_SET);
    std::string reached;
    char chunk[65536];
    for (int got; (got = read(fileno(file), chunk, sizeof chunk)) > 0;) {
        reached.append(chunk, static_cast<size_t>(got));
    }
    std::fclose(file);
    return reached;
}

TEST(StreamWrite, RefusedWritesAreTriedAgainAtHalfTheSize) {
    std::mt19937 random(1913);
    std::string data(300000, '\0'); // more than a block of listing
    for (char& byte : data) {
        byte = static_cast<char>(random());
    }
    struct {
        const char* console;
        WriteFileCall write_file;
        int result;
    } const cases[] = {
        {"refusing above 64 KiB", refusing_above<65535>, 0},
        {"refusing above 10000 bytes", refusing_above<10000>, 0},
        {"refusing above 300 bytes", refusing_above<300>, 0},
        {"refusing above 16 bytes", refusing_above<16>, ENOMEM}, // too little to go on with
    };
    for (const auto& row : cases) {
        int result = -1;
        std::string reached = written_through(row.write_file, data, result);
        EXPECT_EQ(result, row.result) << row.console;
        EXPECT_TRUE(reached == (row.result == 0 ? data : "")) << row.console;
    }
}

TEST(StreamWrite, AFileThatTakesNothingFails) {
    int result = -1;
    written_through(taking_nothing, "0123456789", result);
    EXPECT_EQ(result, EIO); // rather than wait for ever, as on a full pipe
}

} // namespace
