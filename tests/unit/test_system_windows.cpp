#include "test_system.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int make_pipe(int ends[2]) {
    return _pipe(ends, 4096, _O_BINARY);
}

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

// Windows has no device that fails every read or write; a descriptor open
// only the other way fails them all: ReadFile and WriteFile refuse the
// handle with access denied, which the program reports as a bad descriptor.
int open_one_way(const wchar_t* name, int direction) {
    return _wopen(name, direction | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

} // namespace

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
    const wchar_t* name = L"read_error_input.tmp";
    return {open_one_way(name, _O_WRONLY), name,
            "bytesight: read error on 'read_error_input.tmp': Bad file descriptor\n"};
}

FailingDescriptor open_failing_output() {
    const wchar_t* name = L"write_error_output.tmp";
    return {open_one_way(name, _O_RDONLY), name,
            "bytesight: write error on standard output: Bad file descriptor\n"};
}

void remove_failing(const FailingDescriptor& failing) {
    _wunlink(failing.name);
}
