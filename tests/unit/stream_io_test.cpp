// Writes to a device that refuses some of them, and reads and writes of a
// pipe that is not ready, through the seams in read_some and write_all that
// stand in for ReadFile, WriteFile and the pause between tries.
#include "platform/stream_io.h"
#include "platform/stream_io_windows.h"
#include "test_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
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

void no_pause(unsigned long) {}

// What reaches a file written through write_file, and write_all's result.
std::string written_through(WriteFileCall write_file, const std::string& data, int& result) {
    FILE* file = temporary_file();
    OutputStream output{fileno(file), false};
    result = write_all_through(write_file, no_pause, output, data.data(), data.size());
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

TEST(PipeWait, ThePauseDoublesFromOneMillisecondToFifty) {
    const unsigned long pauses[][2] = {
        {0, 1}, {1, 2}, {2, 4}, {4, 8}, {8, 16}, {16, 32}, {32, 50}, {50, 50},
    };
    for (const auto& row : pauses) {
        EXPECT_EQ(next_pause(row[0]), row[1]) << "after " << row[0] << " ms";
    }
}

// A pipe that is not ready for a while, as the read and write stubs below
// play it: each entry of the script is how many bytes the next call moves,
// and NOT_READY a call that moves none and is to be tried again.
constexpr long NOT_READY = -1;
struct PipeScript {
    std::vector<long> moves;
    size_t next = 0;
    std::vector<unsigned long> pauses;
};
PipeScript script; // the stubs are plain function pointers, as the system's calls are

void recording_pause(unsigned long milliseconds) {
    script.pauses.push_back(milliseconds);
}

bool nowait_pipe_write(void*, const void*, unsigned long length, unsigned long* written) {
    long move = script.next < script.moves.size() ? script.moves[script.next++] : 0;
    *written = move == NOT_READY ? 0 : std::min(static_cast<unsigned long>(move), length);
    return true;
}

// An empty non-blocking pipe whose writer is still there.
bool nowait_pipe_read(void*, void* buffer, unsigned long length, unsigned long* got) {
    long move = script.next < script.moves.size() ? script.moves[script.next++] : 0;
    if (move == NOT_READY) {
        *got = 0;
        SetLastError(ERROR_NO_DATA);
        return false;
    }
    *got = std::min(static_cast<unsigned long>(move), length);
    std::memset(buffer, 'x', *got);
    return true;
}

// The pause grows while the pipe stays not ready, and starts again from
// the shortest once any byte has moved, a part of a write included.
TEST(PipeWait, ThePauseGrowsWhileNotReadyAndStartsAgainOnceBytesMove) {
    script = {{NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY,
               NOT_READY, 3, NOT_READY, NOT_READY, 7},
              0,
              {}};
    FILE* file = temporary_file();
    int result = write_all_through(nowait_pipe_write, recording_pause, {fileno(file), true},
                                   "0123456789", 10);
    std::fclose(file);
    EXPECT_EQ(result, 0);
    const std::vector<unsigned long> written_pauses = {1, 2, 4, 8, 16, 32, 50, 50, 1, 2};
    EXPECT_EQ(script.pauses, written_pauses);

    script = {
        {NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY, NOT_READY, 5}, 0, {}};
    unsigned char buffer[16];
    ReadResult got = read_some_through(nowait_pipe_read, recording_pause, {STANDARD_INPUT, false},
                                       buffer, sizeof buffer);
    EXPECT_EQ(got.count, 5u);
    EXPECT_EQ(got.error, 0);
    const std::vector<unsigned long> read_pauses = {1, 2, 4, 8, 16, 32, 50};
    EXPECT_EQ(script.pauses, read_pauses);
}

} // namespace
