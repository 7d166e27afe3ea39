#include "test_system.h"

#include <fcntl.h>
#include <io.h>
#include <stdexcept>
#include <sys/stat.h>
#include <windows.h>

namespace {

struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI run_thread(void* start) {
    ThreadStart copy = *static_cast<ThreadStart*>(start);
    delete static_cast<ThreadStart*>(start);
    copy.body(copy.argument);
    return 0;
}

// Text of the system's in the given code page: the ANSI one is how the
// program writes a name to a file.
std::string narrow(const wchar_t* text, UINT code_page) {
    char bytes[4 * MAX_PATH];
    int count = WideCharToMultiByte(code_page, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
    return count > 0 ? std::string(bytes, static_cast<size_t>(count - 1)) : std::string("?");
}

[[noreturn]] void stop_test(const char* what, const wchar_t* folder, DWORD error) {
    throw std::runtime_error(std::string(what) + " in " + narrow(folder, CP_UTF8) +
                             ": Windows error " + std::to_string(error));
}

// A new empty file in the folder for temporary files, by a name that no
// other program running at the same time gets (GetTempFileNameW creates
// it). msvcrt's tmpfile makes its files in the root of the drive, which
// needs administrator rights from Vista on, and by names that programs
// started together share under wine.
void make_temporary_name(wchar_t (&name)[MAX_PATH]) {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH) {
        stop_test("cannot find the folder for temporary files", L"GetTempPathW's answer",
                  GetLastError());
    }
    if (GetTempFileNameW(folder, L"bst", 0, name) == 0) {
        stop_test("cannot make a temporary file", folder, GetLastError());
    }
}

// Windows has no device that fails every read or write; a descriptor open
// only the other way fails them all: ReadFile and WriteFile refuse the
// handle with access denied, which the program reports as a bad descriptor.
FailingDescriptor open_one_way(int direction) {
    FailingDescriptor failing{-1, {}, {}};
    make_temporary_name(failing.name);
    failing.descriptor = _wopen(failing.name, direction | _O_BINARY, _S_IREAD | _S_IWRITE);
    return failing;
}

} // namespace

FILE* temporary_file() {
    wchar_t name[MAX_PATH];
    make_temporary_name(name);
    // D: deleted once its last descriptor is closed.
    FILE* file = _wfopen(name, L"w+bD");
    if (file == nullptr) {
        DWORD error = GetLastError();
        DeleteFileW(name);
        stop_test("cannot open a temporary file", name, error);
    }
    return file;
}

int make_pipe(int ends[2]) {
    return _pipe(ends, 4096, _O_BINARY);
}

// This toolchain's C++ library has no std::thread: a plain Windows thread.
TestThread start_thread(void (*body)(void*), void* argument) {
    return {CreateThread(nullptr, 0, run_thread, new ThreadStart{body, argument}, 0, nullptr)};
}

void join_thread(TestThread thread) {
    WaitForSingleObject(thread.handle, INFINITE);
    CloseHandle(thread.handle);
}

// The messages end in CR LF, which GoogleTest's capture of standard error,
// reading its file in text mode, hands over as LF.
FailingDescriptor open_failing_input() {
    FailingDescriptor failing = open_one_way(_O_WRONLY);
    failing.message =
        "bytesight: read error on '" + narrow(failing.name, CP_ACP) + "': Bad file descriptor\n";
    return failing;
}

FailingDescriptor open_failing_output() {
    FailingDescriptor failing = open_one_way(_O_RDONLY);
    failing.message = "bytesight: write error on standard output: Bad file descriptor\n";
    return failing;
}

void remove_failing(const FailingDescriptor& failing) {
    _wunlink(failing.name);
}
