// The stack protector's guard value and its failure handler for the Windows
// program. MinGW-w64's libssp would draw the guard from ADVAPI32.dll's
// random generator, an import the program otherwise does without; these
// take their place, built from KERNEL32.dll alone.
#include <windows.h>

#include <cstdint>

// The names and types the compiler's stack-protector code refers to.
extern "C" {
void* __stack_chk_guard = reinterpret_cast<void*>(0x2f8a73c1u);
[[noreturn]] void __stack_chk_fail(void);
}

namespace {

// The sources the Microsoft runtime mixes into its own cookie: each varies
// between runs and between processes, and the stack address varies with
// address-space layout randomisation.
__attribute__((no_stack_protector)) std::uint32_t unpredictable_value() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint32_t value = now.dwLowDateTime ^ now.dwHighDateTime;
    value ^= GetCurrentProcessId();
    value ^= GetCurrentThreadId() << 16;
    value ^= GetTickCount();
    value ^=
        static_cast<std::uint32_t>(counter.LowPart) ^ static_cast<std::uint32_t>(counter.HighPart);
    value ^= static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&counter));
    // A zero byte at the bottom stops a string copy from writing the guard
    // back over itself.
    return value & 0xFFFFFF00u;
}

// Before every other constructor, so that no protected function of the
// program is running when the guard changes: such a function would see a
// different guard on its way out.
__attribute__((constructor(101), no_stack_protector)) void set_up_stack_guard() {
    std::uint32_t value = unpredictable_value();
    if (value == 0) {
        value = 0x5a3c9600u;
    }
    __stack_chk_guard = reinterpret_cast<void*>(static_cast<std::uintptr_t>(value));
}

} // namespace

// A protected function found its guard overwritten: the stack no longer
// holds what the program put there, so nothing more of it may run. No
// unwinding, no handlers and no exit code of the runtime: one line on
// standard error, then the process ends with the status Windows gives a
// stack buffer overrun.
extern "C" __attribute__((no_stack_protector)) void __stack_chk_fail(void) {
    static const char message[] = "bytesight: stack buffer overrun detected; stopping\r\n";
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, message, sizeof message - 1, &written, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), 0xC0000409u);
    __builtin_trap();
}
