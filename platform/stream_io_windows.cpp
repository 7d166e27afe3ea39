#include "platform/stream_io_windows.h"
#include "platform/stream_io.h"
#include "platform/windows_handle.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

// Windows: reads and writes go straight through ReadFile and WriteFile on
// the descriptor's handle, which translate nothing, and their failures keep
// their real reasons (the C runtime's own calls would give EINVAL for most).

namespace {

// ReadFile and WriteFile take a 32-bit count; stay well inside it.
constexpr size_t LARGEST_TRANSFER = 1u << 30;

// By the UTF-16 name: the ANSI code page holds only some names.
int open_by_name(const wchar_t* name) {
    return _wopen(name, _O_RDONLY | _O_BINARY);
}

// 64-bit Windows shows this 32-bit program SysWOW64 where a name says
// System32; the file to list is the one named, as 64-bit programs see it,
// so the open goes with the redirection off. A name that only the
// redirection resolves (Sysnative) is found on a second try with it on.
// 32-bit Windows XP has neither function, and 32-bit Windows refuses to
// turn off what it does not do: both open as named.
int os_open_read(const wchar_t* name) {
    using RedirectionOff = BOOL(WINAPI*)(PVOID*);
    using RedirectionBack = BOOL(WINAPI*)(PVOID);
    HMODULE kernel = GetModuleHandleW(L"KERNEL32.dll");
    // Through void (*)(): the cast from FARPROC to the function's own type.
    auto turn_off = reinterpret_cast<RedirectionOff>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Wow64DisableWow64FsRedirection")));
    auto turn_back = reinterpret_cast<RedirectionBack>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "Wow64RevertWow64FsRedirection")));
    PVOID previous = nullptr;
    if (turn_off == nullptr || turn_back == nullptr || !turn_off(&previous)) {
        return open_by_name(name);
    }
    int fd = open_by_name(name);
    int error = errno; // ENOENT for no such file or no such path
    turn_back(previous);
    if (fd >= 0 || error != ENOENT) {
        errno = error;
        return fd;
    }
    return open_by_name(name);
}

// The handle a read or write of fd goes to, and how much of size one call
// may move; false, with errno EBADF, when fd has no handle.
bool transfer_through(int fd, size_t size, HANDLE& handle, DWORD& length) {
    handle = windows_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return false;
    }
    length = static_cast<DWORD>(size < LARGEST_TRANSFER ? size : LARGEST_TRANSFER);
    return true;
}

// From the handle: the C runtime's _fstat does not know every handle that a
// parent may pass as standard input for a directory.
bool is_directory(int fd) {
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(windows_handle(fd), &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The errno value for what ReadFile or WriteFile said, as the POSIX
// program would report the same failure; the C runtime's own mapping
// gives EINVAL for most of them. What has no errno value keeps its system
// code, whose text the messages give.
int error_number(int fd, DWORD error) {
    switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:            // Windows: the reader has closed its end
    case ERROR_PIPE_NOT_CONNECTED: // wine: the same, as a Unix pipe reports it
        return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_HANDLE:
    case ERROR_ACCESS_DENIED: // a descriptor not open for this direction
        return EBADF;
    case ERROR_INVALID_FUNCTION: // what a directory says to ReadFile
        return is_directory(fd) ? EISDIR : SYSTEM_ERROR_BASE + static_cast<int>(error);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_NOT_READY: // wine: a Unix read that failed with EIO
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return EIO;
    default:
        return SYSTEM_ERROR_BASE + static_cast<int>(error);
    }
}

// Windows gives no wait for a non-blocking pipe to become ready, nor for a
// client of a non-blocking server end to come: the pipe is asked again
// after a pause that starts short, so that a pipe soon ready costs little
// time, and grows while it stays not ready, so that one left waiting costs
// little processor.
constexpr unsigned long FIRST_PAUSE_MS = 1;
constexpr unsigned long LONGEST_PAUSE_MS = 50;

// Consoles before Windows 8 refuse a single write of more than about
// 64 KiB with ERROR_NOT_ENOUGH_MEMORY, having written nothing, and one short
// of memory refuses less: a refused write is tried again at half the size,
// down to this many bytes. Asking whether the handle is a console before
// every write would cost a round trip to the system each time.
constexpr size_t SMALLEST_REFUSED_WRITE = 256;

// What read_some, write_all and their pauses go through outside the tests.
bool read_from_system(void* handle, void* buffer, unsigned long length, unsigned long* got) {
    return ReadFile(handle, buffer, length, got, nullptr) != 0;
}

bool write_to_system(void* handle, const void* data, unsigned long length, unsigned long* written) {
    return WriteFile(handle, data, length, written, nullptr) != 0;
}

void sleep_for(unsigned long milliseconds) {
    Sleep(milliseconds);
}

// The server end of a named pipe that no client has opened yet (whoever
// made it handed it over before connecting it): waits for the client, as
// a FIFO waits for its other end. Returns 0 once a client is there,
// ERROR_PIPE_LISTENING when the pipe is non-blocking and none is there
// yet, ERROR_BROKEN_PIPE when one came and has gone already (the system
// says ERROR_NO_DATA, which a read takes for an empty non-blocking pipe),
// or another error.
// An overlapped handle's wait completes later: it is waited for here,
// since the program has nothing else to do meanwhile.
DWORD wait_for_client(HANDLE pipe) {
    OVERLAPPED connecting{};
    connecting.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (connecting.hEvent == nullptr) {
        return GetLastError();
    }
    DWORD error = 0;
    if (!ConnectNamedPipe(pipe, &connecting)) {
        error = GetLastError();
        DWORD ignored = 0;
        if (error == ERROR_IO_PENDING) {
            error = GetOverlappedResult(pipe, &connecting, &ignored, TRUE) ? 0 : GetLastError();
        }
    }
    CloseHandle(connecting.hEvent);
    if (error == ERROR_NO_DATA) {
        return ERROR_BROKEN_PIPE;
    }
    return error == ERROR_PIPE_CONNECTED ? 0 : error;
}

int os_close(int fd) {
    return _close(fd);
}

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

InputStream input_stream(int descriptor) {
    // Windows' own pipes, anonymous ones included, are those GetNamedPipeInfo
    // knows. The pipes wine makes from Linux descriptors it does not know, and
    // they read no bytes at their end, for ever, as files and consoles do.
    return {descriptor,
            !GetNamedPipeInfo(windows_handle(descriptor), nullptr, nullptr, nullptr, nullptr)};
}

unsigned long next_pause(unsigned long last_milliseconds) {
    if (last_milliseconds == 0) {
        return FIRST_PAUSE_MS;
    }
    return last_milliseconds < LONGEST_PAUSE_MS / 2 ? last_milliseconds * 2 : LONGEST_PAUSE_MS;
}

ReadResult read_some(const InputStream& input, unsigned char* buffer, size_t capacity) {
    return read_some_through(read_from_system, sleep_for, input, buffer, capacity);
}

ReadResult read_some_through(ReadFileCall read_file, PauseCall pause, const InputStream& input,
                             unsigned char* buffer, size_t capacity) {
    HANDLE handle;
    DWORD length;
    if (!transfer_through(input.descriptor, capacity, handle, length)) {
        return {0, errno};
    }
    unsigned long pause_ms = 0;
    for (;;) {
        DWORD got = 0;
        if (read_file(handle, buffer, length, &got)) {
            if (got > 0 || input.empty_read_is_end) {
                return {got, 0}; // none: the end, a console's end-of-file character included
            }
            continue; // an empty message
        }
        DWORD error = GetLastError();
        if (error == ERROR_PIPE_LISTENING) {
            error = wait_for_client(handle); // no writer has opened the pipe yet
            if (error == 0) {
                continue;
            }
        }
        switch (error) {
        case ERROR_MORE_DATA: // the start of a message longer than the buffer
            return {got, 0};
        case ERROR_BROKEN_PIPE:
        case ERROR_HANDLE_EOF:
            return {0, 0};         // the writer of a pipe has closed its end, or came and went
        case ERROR_NO_DATA:        // a non-blocking pipe, empty while its writer is still there
        case ERROR_PIPE_LISTENING: // a non-blocking pipe that no writer has opened yet
            pause_ms = next_pause(pause_ms);
            pause(pause_ms);
            continue;
        default:
            return {0, error_number(input.descriptor, error)};
        }
    }
}

OutputStream output_stream(int descriptor) {
    return {descriptor, GetFileType(windows_handle(descriptor)) == FILE_TYPE_PIPE};
}

int write_all(const OutputStream& output, const char* data, size_t size) {
    return write_all_through(write_to_system, sleep_for, output, data, size);
}

// Straight to the handle: the C runtime's text mode would translate line
// ends through a small buffer, one system call per KiB or so.
int write_all_through(WriteFileCall write_file, PauseCall pause, const OutputStream& output,
                      const char* data, size_t size) {
    size_t largest = LARGEST_TRANSFER; // lowered for the rest once a write is refused
    unsigned long pause_ms = 0;
    while (size > 0) {
        HANDLE handle;
        DWORD length;
        if (!transfer_through(output.descriptor, size < largest ? size : largest, handle, length)) {
            return errno;
        }
        DWORD put = 0;
        if (write_file(handle, data, length, &put)) {
            if (put > 0) {
                data += put;
                size -= put;
                pause_ms = 0;
                continue;
            }
            // A full non-blocking pipe takes nothing and still succeeds; once
            // its reader has gone the write fails.
            if (!output.empty_write_waits) {
                return EIO;
            }
        } else {
            DWORD error = GetLastError();
            if (error == ERROR_NOT_ENOUGH_MEMORY && length > SMALLEST_REFUSED_WRITE) {
                size_t half = length / 2;
                largest = half > SMALLEST_REFUSED_WRITE ? half : SMALLEST_REFUSED_WRITE;
                continue;
            }
            if (error == ERROR_PIPE_LISTENING) {
                error = wait_for_client(handle); // no reader has opened the pipe yet
                if (error == 0) {
                    continue;
                }
            }
            if (error != ERROR_PIPE_LISTENING) {
                return error_number(output.descriptor, error);
            }
        }
        pause_ms = next_pause(pause_ms);
        pause(pause_ms);
    }
    return 0;
}

void enlarge_pipe_buffer(int) {
    // A Windows pipe's buffer is set by whoever made it.
}

bool output_is_unread_input(int input, int output) {
    if (input == output) {
        return false; // opened for reading only: writing to it fails instead
    }
    HANDLE input_handle = windows_handle(input);
    HANDLE output_handle = windows_handle(output);
    BY_HANDLE_FILE_INFORMATION in;
    BY_HANDLE_FILE_INFORMATION out;
    if (GetFileType(output_handle) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(input_handle, &in) ||
        !GetFileInformationByHandle(output_handle, &out) ||
        in.dwVolumeSerialNumber != out.dwVolumeSerialNumber ||
        in.nFileIndexHigh != out.nFileIndexHigh || in.nFileIndexLow != out.nFileIndexLow) {
        return false;
    }
    LARGE_INTEGER position{};
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(input_handle, start, &position, FILE_CURRENT)) {
        position.QuadPart = 0;
    }
    auto size = static_cast<long long>((static_cast<unsigned long long>(out.nFileSizeHigh) << 32) |
                                       out.nFileSizeLow);
    return size > position.QuadPart;
}

void close_input(int descriptor) {
    if (descriptor != STANDARD_INPUT) {
        os_close(descriptor);
    }
}
