// Bytes of input per second for every usable line kernel and option set,
// on random bytes and on HTML-dense text.

#include "listing/kernels/kernels.h"
#include "listing/listing.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t SAMPLE_LINES = 2048; // 32 KiB of input, the engine's block

std::vector<unsigned char> random_sample() {
    std::vector<unsigned char> bytes(SAMPLE_LINES * BYTES_PER_LINE);
    std::mt19937 random(2024);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

std::vector<unsigned char> html_sample() {
    const char row[] = "<td class=\"x\">a &amp; b</td>\n";
    std::vector<unsigned char> bytes(SAMPLE_LINES * BYTES_PER_LINE);
    for (size_t index = 0; index < bytes.size(); ++index) {
        bytes[index] = static_cast<unsigned char>(row[index % (sizeof row - 1)]);
    }
    return bytes;
}

DisplayOptions options_for(const std::string& letters) {
    DisplayOptions options;
    options.char_column = letters.find_first_of("CHR") != std::string::npos;
    options.html_entities = letters.find('H') != std::string::npos;
    options.raw_chars = letters.find('R') != std::string::npos;
    options.omit_offset = letters.find('O') != std::string::npos;
    return options;
}

void run_kernel(benchmark::State& state, LinesKernel kernel, LineLayout layout,
                const std::vector<unsigned char>* input) {
    std::vector<char> out(SAMPLE_LINES * MAX_LINE_BYTES);
    size_t written = 0;
    for (auto _ : state) {
        written = kernel(input->data(), SAMPLE_LINES, 0x100000, layout, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input->size()));
    state.counters["out_bytes_per_line"] = static_cast<double>(written) / SAMPLE_LINES;
}

} // namespace

int main(int argc, char** argv) {
    static const std::vector<unsigned char> random_bytes = random_sample();
    static const std::vector<unsigned char> html_text = html_sample();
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
