#include "platform/stream_io.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whoever set up a descriptor may have left it non-blocking: wait until it
// is ready instead of mistaking "not yet" for a failure. Returns 0, or the
// errno value of a wait that cannot be made (a limit on open files of 0
// makes poll fail at once), which ends the transfer as a failure would
// rather than turn the wait into a busy loop.
int wait_until_ready(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

} // namespace

int open_input_file(const NativeChar* name) {
    int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        close(fd); // a directory holds no bytes to list
        return -1;
    }
    return fd;
}

InputStream input_stream(int descriptor) {
    return {descriptor, true};
}

ReadResult read_some(const InputStream& input, unsigned char* buffer, size_t capacity) {
    for (;;) {
        long long got = read(input.descriptor, buffer, capacity);
        if (got >= 0) {
            return {static_cast<size_t>(got), 0};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (int error = wait_until_ready(input.descriptor, POLLIN); error != 0) {
                return {0, error};
            }
            continue;
        }
        return {0, errno};
    }
}

OutputStream output_stream(int descriptor) {
    return {descriptor, false};
}

int write_all(const OutputStream& output, const char* data, size_t size) {
    int descriptor = output.descriptor;
    while (size > 0) {
        long long put = write(descriptor, data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (int error = wait_until_ready(descriptor, POLLOUT); error != 0) {
                    return error;
                }
                continue;
            }
            return errno;
        }
        if (put == 0) {
            return EIO; // a device that takes nothing would loop forever
        }
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

void enlarge_pipe_buffer(int descriptor) {
#ifdef F_SETPIPE_SZ
    // 1 MiB: the largest an unprivileged process may ask for by default,
    // and three times the piped throughput of the 64 KiB default here.
    constexpr int PIPE_BUFFER = 1 << 20;
    struct stat status;
    if (fstat(descriptor, &status) == 0 && S_ISFIFO(status.st_mode)) {
        fcntl(descriptor, F_SETPIPE_SZ, PIPE_BUFFER);
    }
#else
    (void)descriptor; // a pipe's buffer has the system's size
#endif
}

bool output_is_unread_input(int input, int output) {
    // One not open for writing cannot grow: writing to it fails instead.
    int access = fcntl(output, F_GETFL) & O_ACCMODE;
    if (access != O_WRONLY && access != O_RDWR) {
        return false;
    }
    struct stat in;
    struct stat out;
    if (fstat(output, &out) != 0 || !S_ISREG(out.st_mode) || fstat(input, &in) != 0 ||
        in.st_dev != out.st_dev || in.st_ino != out.st_ino) {
        return false;
    }
    off_t position = lseek(input, 0, SEEK_CUR);
    return out.st_size > (position < 0 ? 0 : position);
}

void close_input(int descriptor) {
    if (descriptor != STANDARD_INPUT) {
        close(descriptor);
    }
}
