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

// How long to wait before asking a non-blocking pipe again: Windows gives
// no wait for one to become ready, and this wait rounds up to the timer
// tick, which keeps the retries from spinning a core.
constexpr DWORD NOT_READY_PAUSE_MS = 1;

// Consoles before Windows 8 refuse a single write of more than about
// 64 KiB with ERROR_NOT_ENOUGH_MEMORY, having written nothing, and one short
// of memory refuses less: a refused write is tried again at half the size,
// down to this many bytes. Asking whether the handle is a console before
// every write would cost a round trip to the system each time.
constexpr size_t SMALLEST_REFUSED_WRITE = 256;

// What write_all writes through outside the tests.
bool write_to_system(void* handle, const void* data, unsigned long length, unsigned long* written) {
    return WriteFile(handle, data, length, written, nullptr) != 0;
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

ReadResult read_some(const InputStream& input, unsigned char* buffer, size_t capacity) {
    HANDLE handle;
    DWORD length;
    if (!transfer_through(input.descriptor, capacity, handle, length)) {
        return {0, errno};
    }
    for (;;) {
        DWORD got = 0;
        if (ReadFile(handle, buffer, length, &got, nullptr)) {
            if (got > 0 || input.empty_read_is_end) {
                return {got, 0}; // none: the end, a console's end-of-file character included
            }
            continue; // an empty message
        }
        switch (DWORD error = GetLastError()) {
        case ERROR_MORE_DATA: // the start of a message longer than the buffer
            return {got, 0};
        case ERROR_BROKEN_PIPE:
        case ERROR_HANDLE_EOF:
            return {0, 0};  // the writer of a pipe has closed its end
        case ERROR_NO_DATA: // a non-blocking pipe, empty while its writer is still there
            Sleep(NOT_READY_PAUSE_MS);
            continue;
        default:
            return {0, error_number(input.descriptor, error)};
        }
    }
}

int write_all(int descriptor, const char* data, size_t size) {
    return write_all_through(write_to_system, descriptor, data, size);
}

// Straight to the handle: the C runtime's text mode would translate line
// ends through a small buffer, one system call per KiB or so.
int write_all_through(WriteFileCall write_file, int descriptor, const char* data, size_t size) {
    size_t largest = LARGEST_TRANSFER; // lowered for the rest once a write is refused
    while (size > 0) {
        HANDLE handle;
        DWORD length;
        if (!transfer_through(descriptor, size < largest ? size : largest, handle, length)) {
            return errno;
        }
        DWORD put = 0;
        if (!write_file(handle, data, length, &put)) {
            DWORD error = GetLastError();
            if (error == ERROR_NOT_ENOUGH_MEMORY && length > SMALLEST_REFUSED_WRITE) {
                size_t half = length / 2;
                largest = half > SMALLEST_REFUSED_WRITE ? half : SMALLEST_REFUSED_WRITE;
                continue;
            }
            return error_number(descriptor, error);
        }
        if (put == 0) {
            // A full non-blocking pipe takes nothing and still succeeds; once
            // its reader has gone the write fails. Anything else that takes
            // nothing would take nothing for ever.
            if (GetFileType(handle) != FILE_TYPE_PIPE) {
                return EIO;
            }
            Sleep(NOT_READY_PAUSE_MS);
            continue;
        }
        data += put;
        size -= put;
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
