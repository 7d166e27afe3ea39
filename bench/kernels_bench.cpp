// Bytes of input per second for every usable line kernel and option set,
// on random bytes and on HTML-dense text.

#include "bench/samples.h"
#include "listing/kernels/kernels.h"
#include "listing/listing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t SAMPLE_LINES = 2048; // 32 KiB of input, the engine's block

// Measures one kernel on one input. The output buffer is allocated before the loop and reused, so
// the timing covers the kernel and not the allocation. The input must hold at least SAMPLE_LINES
// full lines, because the kernel is told that count and not the vector's size.
void run_kernel(benchmark::State& state, LinesKernel kernel, LineLayout layout,
                const std::vector<unsigned char>* input) {
    std::vector<char> out(SAMPLE_LINES * MAX_LINE_BYTES);
    size_t written = 0;
    for (auto _ : state) {
        written = kernel(input->data(), SAMPLE_LINES, 0x100000, layout, out.data());
        // Passing the buffer's address out and then clobbering memory makes the compiler treat the
        // written text as used, so the stores can't be dropped as dead.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Throughput counts input bytes, 32768 per iteration, so option sets with longer output lines
    // stay comparable.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
    // The last length stands for all iterations, as each one formats the same bytes from the same
    // offset.
    state.counters["out_bytes_per_line"] = static_cast<double>(written) / SAMPLE_LINES;
}

} // namespace

int main(int argc, char** argv) {
    // The registered benchmarks keep pointers to these two vectors, so both must live until
    // RunSpecifiedBenchmarks returns.
    static const std::vector<unsigned char> random_bytes = random_sample(SAMPLE_LINES);
    static const std::vector<unsigned char> html_text = html_sample(SAMPLE_LINES);
    const struct {
        const char* name;
        const std::vector<unsigned char>* bytes;
    } inputs[] = {{"random", &random_bytes}, {"html", &html_text}};
    const char* option_sets[] = {"default", "O", "C", "R", "H", "OC", "RH"};
    KernelList kernels = usable_kernels();
    // CR LF is the line end of the Windows program.
    for (LineEnd line_end : {LineEnd::lf, LineEnd::crlf}) {
        for (const auto& input : inputs) {
            for (const char* letters : option_sets) {
                LineLayout layout = layout_for(
                    options_for(std::strcmp(letters, "default") == 0 ? "" : letters), line_end);
                for (size_t index = 0; index < kernels.count; ++index) {
                    // Gives names such as "html/OC/", the kernel's name and then "/crlf" for that
                    // line end; LF adds no suffix.
                    std::string name = std::string(input.name) + "/" + letters + "/" +
                                       kernels.entries[index].name +
                                       (line_end == LineEnd::crlf ? "/crlf" : "");
                    benchmark::RegisterBenchmark(name.c_str(), run_kernel,
                                                 kernels.entries[index].kernel, layout,
                                                 input.bytes);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
