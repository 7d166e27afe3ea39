#include "test_system.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

FILE* temporary_file() {
    FILE* file = std::tmpfile();
    if (file == nullptr) {
        // glibc makes it in P_tmpdir, whatever TMPDIR says.
        throw std::runtime_error(std::string("cannot make a temporary file in ") + P_tmpdir + ": " +
                                 std::strerror(errno));
    }
    return file;
}

int make_pipe(int ends[2]) {
    return pipe(ends);
}

TestThread start_thread(void (*body)(void*), void* argument) {
    return {new std::thread(body, argument)};
}

void join_thread(TestThread thread) {
    auto* running = static_cast<std::thread*>(thread.handle);
    // Destroying a thread that is still joinable would terminate the process, so the join comes
    // first.
    running->join();
    delete running;
}

// Reading the first page of /proc/self/mem fails with an I/O error, and
// /dev/full takes no write.
FailingDescriptor open_failing_input() {
    return {open("/proc/self/mem", O_RDONLY), "/proc/self/mem",
            "bytesight: read error on '/proc/self/mem': Input/output error\n"};
}

FailingDescriptor open_failing_output() {
    return {open("/dev/full", O_WRONLY), "/dev/full",
            "bytesight: write error on standard output: No space left on device\n"};
}

// Both descriptors open paths that the system provides, so there is no file to remove.
void remove_failing(const FailingDescriptor&) {}
