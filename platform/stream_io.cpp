#include "platform/stream_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

#ifdef _WIN32
// The C runtime may expand wildcards in the arguments before main sees
// them; bytesight takes every name exactly as it was typed. Defined here,
// in a file every program links, where the runtime's startup finds it.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

#ifdef _WIN32
// The C runtime's calls take an unsigned int count; stay well inside it.
constexpr size_t LARGEST_TRANSFER = 1u << 30;

// By the UTF-16 name: the ANSI code page holds only some names.
int os_open_read(const wchar_t* name) {
    return _wopen(name, _O_RDONLY | _O_BINARY);
}
long long os_read(int fd, void* buffer, size_t size) {
    return _read(fd, buffer,
                 static_cast<unsigned>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER));
}
// Consoles before Windows 8 refuse a single write of more than about
// 64 KiB with ERROR_NOT_ENOUGH_MEMORY, having written nothing; such a write
// is retried in pieces this size. Asking whether the handle is a console
// before every write would cost a round trip to the system each time.
constexpr size_t LARGEST_CONSOLE_WRITE = 16 * 1024;

// The errno value for what WriteFile said. The C runtime's own mapping
// would turn a pipe whose reader has gone into EINVAL.
int write_errno(DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:            // Windows: the reader has closed its end
    case ERROR_PIPE_NOT_CONNECTED: // wine: the same, as a Unix pipe reports it
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED: // a descriptor not open for writing
        return EBADF;
    default:
        return EIO;
    }
}

// Straight to the handle: the C runtime's text mode would translate line
// ends through a small buffer, one system call per KiB or so.
long long os_write(int fd, const void* data, size_t size) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    auto length = static_cast<DWORD>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    DWORD put = 0;
    if (WriteFile(handle, data, length, &put, nullptr)) {
        return put;
    }
    DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY && length > LARGEST_CONSOLE_WRITE &&
        WriteFile(handle, data, static_cast<DWORD>(LARGEST_CONSOLE_WRITE), &put, nullptr)) {
        return put;
    }
    errno = write_errno(error == ERROR_NOT_ENOUGH_MEMORY ? GetLastError() : error);
    return -1;
}
int os_close(int fd) {
    return _close(fd);
}
// _fstat is in every msvcrt.dll since Windows 95; _fstat64 came later.
bool is_directory(int fd) {
    struct _stat status;
    return _fstat(fd, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFDIR;
}
#else
int os_open_read(const char* name) {
    return open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
}
long long os_read(int fd, void* buffer, size_t size) {
    return read(fd, buffer, size);
}
long long os_write(int fd, const void* data, size_t size) {
    return write(fd, data, size);
}
int os_close(int fd) {
    return close(fd);
}
bool is_directory(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

// Standard input may have been left non-blocking by whoever set it up;
// wait for bytes instead of mistaking "not yet" for a failure.
void wait_until_readable(int fd) {
    pollfd request{fd, POLLIN, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}
#endif

} // namespace

int open_input_file(const NativeChar* name) {
    int fd = os_open_read(name);
    if (fd < 0) {
        return -1;
    }
    if (is_directory(fd)) {
        os_close(fd);
        return -1;
    }
    return fd;
}

void set_binary_input() {
#ifdef _WIN32
    _setmode(STANDARD_INPUT, _O_BINARY);
#endif
}

ReadResult read_some(int descriptor, unsigned char* buffer, size_t capacity) {
    for (;;) {
        long long got = os_read(descriptor, buffer, capacity);
        if (got >= 0) {
            return {static_cast<size_t>(got), 0};
        }
        if (errno == EINTR) {
            continue;
        }
#ifndef _WIN32
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_until_readable(descriptor);
            continue;
        }
#endif
        return {0, errno};
    }
}

int write_all(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        long long put = os_write(descriptor, data, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
#ifndef _WIN32
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd request{descriptor, POLLOUT, 0};
                poll(&request, 1, -1);
                continue;
            }
#endif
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
    (void)descriptor;
#endif
}

void close_input(int descriptor) {
    if (descriptor != STANDARD_INPUT) {
        os_close(descriptor);
    }
}
