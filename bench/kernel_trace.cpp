// Formats a sample through one kernel between two marker calls, for a trace
// of the instructions the kernel runs (bench/neon_mca.sh runs it under
// qemu and gives the trace to llvm-mca).
//   kernel_trace KERNEL random|html|latin1 OPTIONS LINES
// OPTIONS are letters as on the command line ("C", "H", "OC"), or "default".
//   kernel_trace --list
// names the kernels the processor it runs on gets, one a line, so that the
// scripts trace every kernel of the registry that the emulated core runs.
//   kernel_trace --chosen
// names the one the program runs there, for the scripts that report it.

#include "bench/samples.h"
#include "listing/kernels/kernels.h"
#include "listing/listing.h"
#include "platform/processor_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The trace runs from the return of the first to the call of the second.
extern "C" [[gnu::noinline]] void kernel_trace_begin() {
    asm volatile("");
}
extern "C" [[gnu::noinline]] void kernel_trace_end() {
    asm volatile("");
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        KernelList kernels = usable_kernels();
        for (size_t index = 0; index < kernels.count; ++index) {
            std::printf("%s\n", kernels.entries[index].name);
        }
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--chosen") == 0) {
        KernelList kernels = usable_kernels();
        std::printf("%s\n", kernels.entries[fastest_kernel_for(kernels, processor_model())].name);
        return 0;
    }
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s KERNEL random|html|latin1 OPTIONS LINES, or %s --list|--chosen\n",
                     argv[0], argv[0]);
        return 2;
    }
    size_t lines = std::strtoul(argv[4], nullptr, 10);
    std::vector<unsigned char> input = std::strcmp(argv[2], "html") == 0     ? html_sample(lines)
                                       : std::strcmp(argv[2], "latin1") == 0 ? latin1_sample(lines)
                                                                             : random_sample(lines);
    std::string letters = std::strcmp(argv[3], "default") == 0 ? "" : argv[3];
    LineLayout layout = layout_for(options_for(letters), LineEnd::lf);
    KernelList kernels = usable_kernels();
    for (size_t index = 0; index < kernels.count; ++index) {
        if (std::strcmp(kernels.entries[index].name, argv[1]) != 0) {
            continue;
        }
        std::vector<char> out(lines * MAX_LINE_BYTES);
        kernel_trace_begin();
        size_t length =
            kernels.entries[index].kernel(input.data(), lines, 0x100000, layout, out.data());
        kernel_trace_end();
        std::printf("%zu bytes\n", length);
        return 0;
    }
    std::fprintf(stderr, "no kernel %s here\n", argv[1]);
    return 2;
}
