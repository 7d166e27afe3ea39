// Every usable line kernel on every option set, on random bytes, HTML-dense
// text and Latin-1 text, against the limit of writing the listing at all:
// memcpy of the same bytes, one call a block as a kernel writes them.
//
// Each row gives its input rate (bytes_per_second) and its output rate
// (out_bytes_per_second, bytes of listing a second). A memcpy row copies
// one kernel call's listing a call; its bytes_per_second is the input rate
// a kernel would list at as fast as that. After the run, a table gives each
// kernel's best output rate as a share of memcpy's best in the same run.

#include "bench/samples.h"
#include "listing/kernels/kernels.h"
#include "listing/listing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 32 KiB of input a call, half the engine's read block: its listing (100 to
// 180 KB) stays in a 512 KiB L2 cache with its input, or with the memcpy
// row's source, as the engine's output buffer stays in cache between its
// writes.
constexpr size_t SAMPLE_LINES = 2048;

// Each call lists the next of SAMPLE_BLOCKS different blocks, 1 MiB in all,
// as the program lists input it has not seen: a processor learns the
// branches of one block called again and again, and a kernel that branches
// on what a line holds (whether it has entities, how many) then measured
// faster here than the program ran with it.
constexpr size_t SAMPLE_BLOCKS = 32;
constexpr size_t SAMPLE_BLOCK_BYTES = SAMPLE_LINES * BYTES_PER_LINE;

void count_rates(benchmark::State& state, size_t input_bytes, size_t output_bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input_bytes));
    state.counters["out_bytes_per_line"] = static_cast<double>(output_bytes) / SAMPLE_LINES;
    state.counters["out_bytes_per_second"] = benchmark::Counter(
        static_cast<double>(output_bytes) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void run_kernel(benchmark::State& state, LinesKernel kernel, LineLayout layout,
                const std::vector<unsigned char>* input) {
    std::vector<char> out(SAMPLE_LINES * MAX_LINE_BYTES);
    size_t block = 0;
    double written = 0;
    for (auto _ : state) {
        written += static_cast<double>(kernel(input->data() + block * SAMPLE_BLOCK_BYTES,
                                              SAMPLE_LINES, 0x100000, layout, out.data()));
        block = (block + 1) % SAMPLE_BLOCKS;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    double calls = std::max(1.0, static_cast<double>(state.iterations()));
    count_rates(state, SAMPLE_BLOCK_BYTES, static_cast<size_t>(written / calls));
}

// The reference: the listing's bytes copied in one call, as a kernel call
// writes them, into a buffer of the kernels' size. The two ends are placed
// by hand, 64-byte aligned and half a page apart modulo 4 KiB: glibc's
// memcpy copies blocks of these sizes with rep movsb, which on a Zen 3 ran
// twenty times slower where the allocator happened to put the destination
// 16 bytes past the source modulo 4 KiB.
void run_memcpy(benchmark::State& state, size_t input_bytes, size_t listing_bytes) {
    constexpr size_t PAGE = 4096;
    constexpr size_t OUT_ROOM = (SAMPLE_LINES * MAX_LINE_BYTES + PAGE - 1) / PAGE * PAGE;
    std::vector<char> memory(PAGE + OUT_ROOM + PAGE / 2 + listing_bytes, ' ');
    uintptr_t start = reinterpret_cast<uintptr_t>(memory.data());
    char* out = memory.data() + (PAGE - start % PAGE);
    const char* listing = out + OUT_ROOM + PAGE / 2;
    for (auto _ : state) {
        std::memcpy(out, listing, listing_bytes);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    count_rates(state, input_bytes, listing_bytes);
}

// A summary row: where it is, what it ran, and its best rates so far.
struct RowRates {
    std::string name; // as registered
    std::string input;
    std::string options;
    bool crlf;
    std::string kernel; // "memcpy" for the reference
    size_t memcpy_row;  // the index of the group's reference row
    double out_bytes_per_line;
    double input_rate = 0;
    double output_rate = 0;
};

// The console's rows as usual, and each row's best rates kept for the
// summary; aggregates of repetitions are left out, since the best is taken.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    explicit SummaryReporter(std::vector<RowRates>* rows)
        : ConsoleReporter(OO_Tabular), rows_(rows) {}

    void ReportRuns(const std::vector<Run>& reports) override {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) {
                continue;
            }
            for (RowRates& row : *rows_) {
                if (row.name == run.run_name.function_name) {
                    row.input_rate =
                        std::max(row.input_rate, run.counters.at("bytes_per_second").value);
                    row.output_rate =
                        std::max(row.output_rate, run.counters.at("out_bytes_per_second").value);
                }
            }
        }
    }

  private:
    std::vector<RowRates>* rows_;
};

void print_summary(const std::vector<RowRates>& rows) {
    if (std::none_of(rows.begin(), rows.end(),
                     [](const RowRates& row) { return row.output_rate > 0; })) {
        return; // the filter matched nothing
    }
    std::printf("\nEach row's best run. Output in bytes of listing a second; share: the"
                " kernel's output rate\nas a share of memcpy's, copying the same bytes a call,"
                " in this run.\n\n");
    std::printf("| Input | Options | Line end | Bytes a line | memcpy GB/s | Kernel |"
                " Input GiB/s | Output GB/s | Share of memcpy |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const RowRates& row : rows) {
        if (row.kernel == "memcpy" || row.output_rate == 0) {
            continue; // the reference itself, or filtered out
        }
        double memcpy_rate = rows[row.memcpy_row].output_rate;
        std::printf("| %s | %s | %s | %.1f | ", row.input.c_str(), row.options.c_str(),
                    row.crlf ? "CR LF" : "LF", row.out_bytes_per_line);
        if (memcpy_rate > 0) {
            std::printf("%.1f", memcpy_rate / 1e9);
        }
        std::printf(" | %s | %.2f | %.1f | ", row.kernel.c_str(),
                    row.input_rate / (1024.0 * 1024 * 1024), row.output_rate / 1e9);
        if (memcpy_rate > 0) {
            std::printf("%.2f", row.output_rate / memcpy_rate);
        }
        std::printf(" |\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    constexpr size_t ALL_LINES = SAMPLE_LINES * SAMPLE_BLOCKS;
    static const std::vector<unsigned char> random_bytes = random_sample(ALL_LINES);
    static const std::vector<unsigned char> html_text = html_sample(ALL_LINES);
    static const std::vector<unsigned char> latin1_text = latin1_sample(ALL_LINES);
    const struct {
        const char* name;
        const char* shown;
        const std::vector<unsigned char>* bytes;
    } inputs[] = {{"random", "random bytes", &random_bytes},
                  {"html", "HTML-dense text", &html_text},
                  {"latin1", "Latin-1 text", &latin1_text}};
    const struct {
        const char* letters;
        const char* shown;
    } option_sets[] = {
        {"default", "(default)"}, {"O", "-O"},    {"C", "-C"}, {"R", "-R"}, {"H", "-H"},
        {"OC", "-O -C"},          {"RH", "-H -R"}};
    KernelList kernels = usable_kernels();
    std::vector<char> listing(SAMPLE_LINES * MAX_LINE_BYTES);
    std::vector<RowRates> rows;
    // CR LF is the line end of the Windows program.
    for (LineEnd line_end : {LineEnd::lf, LineEnd::crlf}) {
        for (const auto& input : inputs) {
            for (const auto& option_set : option_sets) {
                LineLayout layout = layout_for(
                    options_for(
                        std::strcmp(option_set.letters, "default") == 0 ? "" : option_set.letters),
                    line_end);
                std::string group = std::string(input.name) + "/" + option_set.letters + "/";
                std::string ending = line_end == LineEnd::crlf ? "/crlf" : "";
                // Every kernel writes the same bytes, so the scalar one's
                // mean length a block is the length memcpy copies.
                size_t all_bytes = 0;
                for (size_t block = 0; block < SAMPLE_BLOCKS; ++block) {
                    all_bytes += kernels.entries[0].kernel(
                        input.bytes->data() + block * SAMPLE_BLOCK_BYTES, SAMPLE_LINES, 0x100000,
                        layout, listing.data());
                }
                size_t listing_bytes = all_bytes / SAMPLE_BLOCKS;
                RowRates row{group + "memcpy" + ending,
                             input.shown,
                             option_set.shown,
                             line_end == LineEnd::crlf,
                             "memcpy",
                             rows.size(),
                             static_cast<double>(listing_bytes) / SAMPLE_LINES};
                benchmark::RegisterBenchmark(row.name.c_str(), run_memcpy, SAMPLE_BLOCK_BYTES,
                                             listing_bytes);
                rows.push_back(row);
                for (size_t index = 0; index < kernels.count; ++index) {
                    row.kernel = kernels.entries[index].name;
                    row.name = group + row.kernel + ending;
                    benchmark::RegisterBenchmark(row.name.c_str(), run_kernel,
                                                 kernels.entries[index].kernel, layout,
                                                 input.bytes);
                    rows.push_back(row);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter(&rows);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_summary(rows);
    benchmark::Shutdown();
    return 0;
}
