// Says which kernels the processor it runs on gets, in the order the
// engine ranks them, and which of them runs; given their names (and, after
// --runs, the one that runs), fails unless they are those: the runs under
// emulated processors check what each is given in a build without the unit
// tests.
//   usable_kernels [--runs KERNEL] [KERNEL...]

#include "listing/kernels/kernels.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    KernelList kernels = usable_kernels();
    LinesKernel chosen = select_lines_kernel();
    std::string names;
    std::string runs = "none of them";
    for (size_t index = 0; index < kernels.count; ++index) {
        names += (index > 0 ? " " : "");
        names += kernels.entries[index].name;
        if (kernels.entries[index].kernel == chosen) {
            runs = kernels.entries[index].name;
        }
    }
    std::printf("usable kernels: %s\nruns:           %s\n", names.c_str(), runs.c_str());

    int first = 1;
    bool as_expected = true;
    if (argc > 2 && std::strcmp(argv[1], "--runs") == 0) {
        if (runs != argv[2]) {
            std::printf("expected to run: %s\n", argv[2]);
            as_expected = false;
        }
        first = 3;
    }
    if (first < argc) {
        std::string expected;
        for (int index = first; index < argc; ++index) {
            expected += (index > first ? " " : "");
            expected += argv[index];
        }
        if (names != expected) {
            std::printf("expected:       %s\n", expected.c_str());
            as_expected = false;
        }
    }
    return as_expected ? 0 : 1;
}
