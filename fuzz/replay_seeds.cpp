// Runs a libFuzzer harness without libFuzzer, where there is none (a cross
// build, say): each file named, or each file of each folder named, is given
// to the harness as it is and then with its first byte set to every other
// value, so every seed goes through every option set and every way of
// cutting the input up. A mismatch aborts, as it does under libFuzzer.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void replay(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
    if (!stream.eof() && !stream) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        std::exit(1);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
    if (input.empty()) {
        return;
    }
    for (unsigned first = 0; first < 256; ++first) {
        input[0] = static_cast<uint8_t>(first);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

} // namespace

int main(int argc, char** argv) {
    size_t seeds = 0;
    for (int index = 1; index < argc; ++index) {
        std::filesystem::path named(argv[index]);
        if (!std::filesystem::is_directory(named)) {
            replay(named);
            ++seeds;
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(named)) {
            if (entry.is_regular_file()) {
                replay(entry.path());
                ++seeds;
            }
        }
    }
    std::printf("%zu seeds replayed, no mismatch\n", seeds);
    return seeds > 0 ? 0 : 1;
}
