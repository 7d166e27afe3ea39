// Says which kernels the processor it runs on gets, in the order the
// engine ranks them, and, given their names, fails unless they are those:
// the runs under emulated processors check what each is given in a build
// without the unit tests.

#include "listing/kernels/kernels.h"

#include <cstddef>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    KernelList kernels = usable_kernels();
    std::string names;
    for (size_t index = 0; index < kernels.count; ++index) {
        names += (index > 0 ? " " : "");
        names += kernels.entries[index].name;
    }
    std::printf("usable kernels: %s\n", names.c_str());
    if (argc < 2) {
        return 0;
    }
    std::string expected;
    for (int index = 1; index < argc; ++index) {
        expected += (index > 1 ? " " : "");
        expected += argv[index];
    }
    if (names != expected) {
        std::printf("expected:       %s\n", expected.c_str());
        return 1;
    }
    return 0;
}
