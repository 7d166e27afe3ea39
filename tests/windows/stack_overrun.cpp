// Writes past a local buffer on purpose, the way a fault in the program
// would, so the test sees what the stack protector does then: the guard
// our platform code sets up catches it when the function returns. With
// --guard, it prints the guard it was given instead, which must differ
// from run to run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" void* __stack_chk_guard;

namespace {

__attribute__((noinline)) void overrun(const char* text, std::size_t length) {
    char buffer[16];
    std::memcpy(buffer, text, length);
    std::fwrite(buffer, 1, sizeof buffer, stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--guard") == 0) {
        std::printf("%08lx\n", static_cast<unsigned long>(
                                   reinterpret_cast<std::uintptr_t>(__stack_chk_guard)));
        return 0;
    }
    static char text[256];
    std::memset(text, 'x', sizeof text);
    // Through a volatile length, so the compiler cannot see the overrun.
    volatile std::size_t length = sizeof text;
    overrun(text, length);
    std::puts("returned from the overrun");
    return 0;
}
