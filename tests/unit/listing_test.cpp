#include "listing/kernels/kernels.h"
#include "listing/line_format.h"
#include "listing/listing.h"
#include "test_system.h"

#if BYTESIGHT_TEST_CHUNK64_KERNELS
#include "chunk64_kernels.h"
#include "platform/processor_features.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds options from letters as the command line would: H and R bring the character column with
// them, order does not matter, and a letter without a case is ignored.
DisplayOptions make_options(const char* letters) {
    DisplayOptions options;
    for (const char* letter = letters; *letter != '\0'; ++letter) {
        switch (*letter) {
        case 'C':
            options.char_column = true;
            break;
        case 'H':
            options.char_column = options.html_entities = true;
            break;
        case 'R':
            options.char_column = options.raw_chars = true;
            break;
        case 'O':
            options.omit_offset = true;
            break;
        }
    }
    return options;
}

LineLayout make_layout(const char* letters, LineEnd line_end = LineEnd::lf) {
    return layout_for(make_options(letters), line_end);
}

const LineEnd LINE_ENDS[] = {LineEnd::lf, LineEnd::crlf};

const char* name_of(LineEnd line_end) {
    return line_end == LineEnd::crlf ? "CR LF" : "LF";
}

// The text with every line feed written as line_end.
std::string ended_with(const std::string& text, LineEnd line_end) {
    if (line_end == LineEnd::lf) {
        return text;
    }
    std::string ended;
    for (char character : text) {
        // Every '\n' in the expected texts is a line end, since a line feed in the input shows as
        // '.' in the character column; a CR can therefore go before each one.
        if (character == '\n') {
            ended += '\r';
        }
        ended += character;
    }
    return ended;
}

std::string read_all(int descriptor) {
    std::string text;
    char chunk[65536];
    // read gives 0 at the end and -1 on an error, and both end the loop, so after an error the
    // text is what had arrived until then.
    for (ssize_t got; (got = read(descriptor, chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<size_t>(got));
    }
    return text;
}

// Lists input through the whole engine with the given kernel, from one
// temporary file to another.
std::string list_bytes(const std::string& input, const LineLayout& layout, LinesKernel kernel,
                       int* status = nullptr) {
    FILE* input_file = temporary_file();
    FILE* output_file = temporary_file();
    std::fwrite(input.data(), 1, input.size(), input_file);
    std::fflush(input_file);
    int input_descriptor = dup(fileno(input_file));
    lseek(input_descriptor, 0, SEEK_SET);
    int result = list_stream(input_descriptor, nullptr, fileno(output_file), layout, kernel);
    if (status != nullptr) {
        *status = result;
    }
    lseek(fileno(output_file), 0, SEEK_SET);
    std::string output = read_all(fileno(output_file));
    std::fclose(input_file);
    std::fclose(output_file);
    return output;
}

// Whether this build and processor run the kernels of 64-byte vectors
// that hold the generic line code at an AVX-512 kernel's CHUNK (see
// chunk64_kernels.h).
bool runs_chunk64_kernels() {
#if BYTESIGHT_TEST_CHUNK64_KERNELS
    return processor_has(ProcessorFeature::avx2);
#else
    return false;
#endif
}

// Every kernel this processor can run, and where it runs them the
// kernels of 64-byte vectors, which the program never picks.
KernelList kernels_under_test() {
    KernelList kernels = usable_kernels();
#if BYTESIGHT_TEST_CHUNK64_KERNELS
    if (runs_chunk64_kernels()) {
        for (NamedKernel kernel :
             {NamedKernel{"chunk64 planned", format_lines_chunk64_planned},
              NamedKernel{"chunk64 per line", format_lines_chunk64_per_line},
              NamedKernel{"chunk64 one line", format_lines_chunk64_one_line}}) {
            if (kernels.count < MAX_KERNELS) {
                kernels.entries[kernels.count++] = kernel;
            }
        }
    }
#endif
    return kernels;
}

// What run gives with each kernel under test, against expected; a failure
// names the first kernel that differs and shows how.
template <typename Run>
testing::AssertionResult every_kernel_gives(const std::string& expected, Run run) {
    KernelList kernels = kernels_under_test();
    for (size_t index = 0; index < kernels.count; ++index) {
        std::string got = run(kernels.entries[index].kernel);
        if (got != expected) {
            std::string kernel = std::string("the ") + kernels.entries[index].name + " kernel";
            return testing::internal::EqFailure("the reference", kernel.c_str(),
                                                testing::PrintToString(expected),
                                                testing::PrintToString(got), false);
        }
    }
    return testing::AssertionSuccess();
}

// The listing of input through the whole engine by each kernel, against
// expected.
testing::AssertionResult every_kernel_lists(const std::string& input, const LineLayout& layout,
                                            const std::string& expected) {
    return every_kernel_gives(
        expected, [&](LinesKernel kernel) { return list_bytes(input, layout, kernel); });
}

std::string sequence(int first, int count) {
    std::string bytes;
    for (int value = first; value < first + count; ++value) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// One missing byte in the hex column: two digits and the blank after them. It has to stay above
// LISTING_CASES, whose initializer calls pad and so reads PAD while the namespace's objects are
// still being built in order of definition.
const std::string PAD(3, ' ');

// The blanks that stand for cells missing from a line of 16: a line of 14 bytes takes pad(2),
// which is 6 blanks.
std::string pad(int cells) {
    std::string padding;
    for (int i = 0; i < cells; ++i) {
        padding += PAD;
    }
    return padding;
}

struct ListingCase {
    const char* name;
    std::string input;
    const char* options;
    // Written with LF line ends; the test converts it with ended_with for the CR LF run.
    std::string expected;
};

const ListingCase LISTING_CASES[] = {
    {"empty", "", "", "\n"},
    {"empty omit offset", "", "O", "\n"},
    {"empty char column", "", "C", " \n"},
    {"empty html", "", "H", " \n"},
    {"sixteen bytes", sequence(0, 16), "",
     "000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"},
    {"seventeen bytes", sequence(0, 17), "",
     "000000  00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n000010  10 \n"},
    {"lowercase", "\xab", "", "000000  ab \n"},
    {"omit offset", sequence(0x30, 18), "O",
     "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f \n40 41 \n"},
    {"hello world", "Hello, World!\n", "C",
     "000000  48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 0a " + pad(2) + " Hello, World!.\n"},
    {"high and control bytes", "A\xe9\x7f\t", "C", "000000  41 e9 7f 09 " + pad(12) + " A...\n"},
    {"raw high bytes", "A\xe9\x7f\t", "R", "000000  41 e9 7f 09 " + pad(12) + " A\xe9..\n"},
    {"raw and html", "\xe9<'", "RH", "000000  e9 3c 27 " + pad(13) + " \xe9&lt;'\n"},
    {"second line padded", sequence(0x41, 17), "C",
     "000000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP\n"
     "000010  51 " +
         pad(15) + " Q\n"},
    {"omit offset with column", "ABC", "OC", "41 42 43 " + pad(13) + " ABC\n"},
    {"anchor element", "<a href=\"x\">&</a>", "H",
     "000000  3c 61 20 68 72 65 66 3d 22 78 22 3e 26 3c 2f 61 "
     " &lt;a href=&quot;x&quot;&gt;&amp;&lt;/a\n"
     "000010  3e " +
         pad(15) + " &gt;\n"},
    {"sixteen quotation marks", std::string(16, '"'), "H",
     "000000  22 22 22 22 22 22 22 22 22 22 22 22 22 22 22 22  "
     "&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;&quot;"
     "&quot;\n"},
    {"nul bytes", std::string(3, '\0'), "C", "000000  00 00 00 " + pad(13) + " ...\n"},
    {"entities first and last", "<abcdefghijklmn>", "H",
     "000000  3c 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 3e  &lt;abcdefghijklmn&gt;\n"},
    {"entities beside dots", "\x01&\xff\"abcdefghijkl", "H",
     "000000  01 26 ff 22 61 62 63 64 65 66 67 68 69 6a 6b 6c  .&amp;.&quot;abcdefghijkl\n"},
    {"entities beside raw high bytes", "\x01&\xff\"abcdefghijkl", "RH",
     "000000  01 26 ff 22 61 62 63 64 65 66 67 68 69 6a 6b 6c  .&amp;\xff&quot;abcdefghijkl\n"},
};

TEST(Listing, CaseTableWithEveryKernel) {
    for (LineEnd line_end : LINE_ENDS) {
        for (const ListingCase& test : LISTING_CASES) {
            EXPECT_TRUE(every_kernel_lists(test.input, make_layout(test.options, line_end),
                                           ended_with(test.expected, line_end)))
                << name_of(line_end) << ": " << test.name;
        }
    }
}

TEST(Listing, OffsetsWidenPast24And32Bits) {
    // format_line is called directly because no input file could reach these offsets. Six digits
    // are the least: 0xfffff0 still fits them, and the next line, 0x1000000, takes a seventh.
    char line[MAX_LINE_BYTES];
    const unsigned char byte = 0;
    const struct {
        uint64_t offset;
        std::string expected;
    } cases[] = {
        {0xfffff0, "fffff0  00 \n"},
        {0x1000000, "1000000  00 \n"},
        {0xfffffff0, "fffffff0  00 \n"},
        {0x100000000, "100000000  00 \n"},
        {0xfffffffffffffff0, "fffffffffffffff0  00 \n"},
    };
    for (const auto& test : cases) {
        size_t length = format_line(&byte, 1, test.offset, LineLayout{}, line);
        // The text is taken by the returned length, so the buffer needs no terminating zero.
        EXPECT_EQ(std::string(line, length), test.expected);
    }
}

// H and R already include the character column, so C is listed only in sets that have neither.
const char* const OPTION_SETS[] = {"", "O", "C", "R", "H", "RH", "OC", "OR", "OH", "ORH"};

// Random bytes, drawn a line of 16 at a time: most lines with one byte in
// four a character HTML escapes, some with nothing but those characters,
// some all quotation marks (the longest escaped column).
std::string random_input(std::mt19937& random, size_t length) {
    std::string input(length, '\0');
    unsigned escaped_one_in = 4; // 0: quotation marks only
    for (size_t index = 0; index < length; ++index) {
        if (index % BYTES_PER_LINE == 0) {
            unsigned pick = random() % 8;
            // Of eight picks, 0 to 4 give the mixed line, 5 and 6 a line of the four escaped
            // characters, and 7 a line of quotation marks. Index 0 draws too, so the starting
            // value above is replaced before it is used.
            escaped_one_in = pick < 5 ? 4 : pick < 7 ? 1 : 0;
        }
        // Zero has to be tested first, since a remainder by 0 is undefined. With 1 the remainder
        // is 0 for each byte, so the whole line comes from the four characters.
        input[index] = escaped_one_in == 0              ? '"'
                       : random() % escaped_one_in == 0 ? "\"&<>"[random() % 4]
                                                        : static_cast<char>(random());
    }
    return input;
}

// The reference kernel: format_line for each line.
size_t lines_by_format_line(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                            const LineLayout& layout, char* out) {
    size_t length = 0;
    for (size_t line = 0; line < line_count; ++line) {
        // Lines are packed end to end, each starting where the last one stopped. Each call takes a
        // full 16 bytes, so line_count must not include a partial last line.
        length += format_line(bytes + line * BYTES_PER_LINE, BYTES_PER_LINE,
                              first_offset + line * BYTES_PER_LINE, layout, out + length);
    }
    return length;
}

TEST(Listing, EveryKernelMatchesFormatLineOnRandomInput) {
    std::mt19937 random(12345);
    for (LineEnd line_end : LINE_ENDS) {
        for (const char* letters : OPTION_SETS) {
            LineLayout layout = make_layout(letters, line_end);
            // Every length up to 512 (each remainder of a line and of a pair
            // of lines), then a stride coprime to both up to 3000. The line
            // end changes only the end of each line: CR LF takes a sparser
            // sweep.
            size_t every_length_below = line_end == LineEnd::lf ? 512 : 64;
            // For LF the length goes 511, 512, 549 and on by 37; for CR LF the wider steps begin
            // after 64.
            for (size_t length = 0; length < 3000; length += length < every_length_below ? 1 : 37) {
                std::string input = random_input(random, length);
                // Both sides run through list_stream, so the kernel is all that differs between
                // them. What the engine itself prints is pinned by the fixed texts of
                // LISTING_CASES.
                ASSERT_TRUE(every_kernel_lists(input, layout,
                                               list_bytes(input, layout, lines_by_format_line)))
                    << "-" << letters << " " << name_of(line_end) << " length " << length;
            }
        }
    }
}

// The listing of one pipe into another, on a thread of its own.
struct PipeListing {
    int input;
    int output;
    // Set by the listing thread and read by the test after join_thread, which is what makes the
    // unlocked access sound. It starts at -1, so a result that was not stored cannot pass for
    // success.
    int status;
    LineLayout layout;
    TestThread thread;
};

void list_pipe(void* listing) {
    PipeListing& job = *static_cast<PipeListing*>(listing);
    job.status = list_stream(job.input, nullptr, job.output, job.layout, select_lines_kernel());
    // Closing the write end is what lets a test reading the other end of the pipe see the end of
    // the listing. The job therefore owns its output descriptor, and a caller that still needs the
    // file must pass a duplicate.
    close(job.output);
}

TEST(Listing, EveryKernelMatchesFormatLineAcrossInputBlocks) {
    std::mt19937 random(777);
    for (size_t block : {16384u, 32768u, 65536u, 131072u}) {
        // Lengths just around a block, with and without a partial last line. For 16384 bytes, or
        // 1024 lines, they leave 1022 lines and 15 bytes, 1023 and 15, 1024 exactly, 1024 and 1,
        // 1024 and 15, and 1026 and 1.
        for (size_t length : {block - 17, block - 1, block, block + 1, block + 15, block + 33}) {
            std::string input = random_input(random, length);
            for (const char* letters : {"", "C", "RH"}) {
                for (LineEnd line_end : LINE_ENDS) {
                    LineLayout layout = make_layout(letters, line_end);
                    ASSERT_TRUE(every_kernel_lists(input, layout,
                                                   list_bytes(input, layout, lines_by_format_line)))
                        << "-" << letters << " " << name_of(line_end) << " length " << length;
                }
            }
        }
    }
}

// -H text whose density of entities changes every few hundred lines: plain
// bytes, one entity a half line at most, then dense HTML, in stretches
// that are no multiple of a kernel's block of lines, so that a kernel
// choosing its way a block at a time switches both ways, mid-stretch too.
TEST(Listing, EveryKernelMatchesFormatLineAsHtmlDensityChanges) {
    std::mt19937 random(2026);
    std::string input;
    for (size_t stretch = 0; input.size() < 600000; ++stretch) {
        // Between 37 and 3036 lines. The size is checked between stretches, so the last one is
        // finished even when it passes 600000 bytes.
        size_t lines = 37 + random() % 3000;
        for (size_t line = 0; line < lines; ++line) {
            for (size_t index = 0; index < BYTES_PER_LINE; ++index) {
                char byte = static_cast<char>('a' + random() % 26);
                // Stretches take turns by their number modulo 3: 0 has no entities, 1 draws anew
                // for each byte and escapes one in eight on average, and 2 escapes about one in
                // three.
                bool escaped = stretch % 3 == 1 ? index % 8 == random() % 8
                                                : stretch % 3 == 2 && random() % 3 == 0;
                input += escaped ? "\"&<>"[random() % 4] : byte;
            }
        }
    }
    for (const char* letters : {"H", "RH"}) {
        for (LineEnd line_end : LINE_ENDS) {
            LineLayout layout = make_layout(letters, line_end);
            ASSERT_TRUE(
                every_kernel_lists(input, layout, list_bytes(input, layout, lines_by_format_line)))
                << "-" << letters << " " << name_of(line_end);
        }
    }
}

// Text a line of 16 at a time: with lines_dense from first_dense on as
// random_input draws them, and the others plain letters with an entity
// character now and then, so that a kernel that chooses its HTML way a
// block of lines at a time takes the sparse way for those.
std::string mixed_input(std::mt19937& random, size_t line_count, size_t first_dense,
                        size_t lines_dense) {
    std::string input;
    for (size_t line = 0; line < line_count; ++line) {
        if (line >= first_dense && line < first_dense + lines_dense) {
            input += random_input(random, BYTES_PER_LINE);
            continue;
        }
        for (size_t index = 0; index < BYTES_PER_LINE; ++index) {
            input +=
                random() % 50 == 0 ? "\"&<>"[random() % 4] : static_cast<char>('a' + random() % 26);
        }
    }
    return input;
}

// Where a block's lines reach an offset at which the offset column grows
// by a digit: the block's first offset is lines_before lines below it.
struct Widening {
    uint64_t wider_from;
    size_t lines_before;
    size_t line_count;
};

// Short blocks reach each width from 7 digits to 16, every step a kernel's
// offset tables take, with the wider line at each of their first places;
// blocks of more than a plan block of 64 lines reach 2^24 and 2^32 early,
// late and at either side of a plan block's edge, their first plan block of
// sparse HTML and the next of dense.
std::vector<Widening> widenings() {
    std::vector<Widening> all;
    for (size_t digits = 7; digits <= 16; ++digits) {
        uint64_t wider_from = uint64_t{1} << ((digits - 1) * 4);
        for (size_t lines_before = 0; lines_before <= 5; ++lines_before) {
            for (size_t line_count : {1u, 2u, 3u, 6u, 7u, 16u}) {
                all.push_back({wider_from, lines_before, line_count});
            }
        }
    }
    for (uint64_t wider_from : {0x1000000ull, 0x100000000ull}) {
        for (size_t lines_before : {1u, 32u, 63u, 64u}) {
            all.push_back({wider_from, lines_before, 65});
        }
        for (size_t lines_before : {16u, 17u, 65u, 100u, 128u, 129u}) {
            all.push_back({wider_from, lines_before, 130});
        }
    }
    return all;
}

// Kernels called directly, in every layout and with both line ends, each
// held to format_line line by line.
TEST(Listing, EveryKernelWidensOffsetsInsideABlock) {
    std::mt19937 random(99);
    for (const Widening& widening : widenings()) {
        uint64_t first_offset = widening.wider_from - widening.lines_before * BYTES_PER_LINE;
        std::string input = widening.line_count > 64
                                ? mixed_input(random, widening.line_count, 64, 64)
                                : random_input(random, widening.line_count * BYTES_PER_LINE);
        const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
        std::string out(widening.line_count * MAX_LINE_BYTES, '\0');
        for (LineEnd line_end : LINE_ENDS) {
            for (const char* letters : OPTION_SETS) {
                LineLayout layout = make_layout(letters, line_end);
                std::string expected(out.data(),
                                     lines_by_format_line(bytes, widening.line_count, first_offset,
                                                          layout, out.data()));
                ASSERT_TRUE(every_kernel_gives(expected,
                                               [&](LinesKernel kernel) {
                                                   return out.substr(
                                                       0, kernel(bytes, widening.line_count,
                                                                 first_offset, layout, out.data()));
                                               }))
                    << "-" << letters << " " << name_of(line_end) << " from " << std::hex
                    << first_offset << std::dec << ", " << widening.line_count << " lines";
            }
        }
    }
}

// The longest line there is, a 16-digit offset and sixteen &quot; ended by
// CR LF, in blocks of every kernel's sizes: each line and the scratch a
// kernel writes past it stay within MAX_LINE_BYTES a line, where a byte
// more would land on whatever follows the output buffer.
TEST(Listing, EveryKernelKeepsTheLongestLinesWithinTheirBound) {
    constexpr size_t LONGEST_LINE = 16 + 2 + BYTES_PER_LINE * 3 + 1 + BYTES_PER_LINE * 6 + 2;
    constexpr char UNTOUCHED = '\x5a';
    const std::string input(32 * BYTES_PER_LINE, '"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    KernelList kernels = kernels_under_test();
    for (size_t index = 0; index < kernels.count; ++index) {
        for (const char* letters : {"H", "RH"}) {
            for (size_t line_count : {1u, 2u, 3u, 7u, 8u, 16u, 32u}) {
                std::string out(line_count * MAX_LINE_BYTES + 64, UNTOUCHED);
                size_t length =
                    kernels.entries[index].kernel(bytes, line_count, 0xfffffffffffff000,
                                                  make_layout(letters, LineEnd::crlf), out.data());
                EXPECT_EQ(length, line_count * LONGEST_LINE);
                EXPECT_EQ(out.find_first_not_of(UNTOUCHED, line_count * MAX_LINE_BYTES),
                          std::string::npos)
                    << kernels.entries[index].name << " -" << letters << ", " << line_count
                    << " lines";
            }
        }
    }
}

// The kernels of 64-byte vectors leave up to 64 bytes of scratch past a
// store. The longest lines they build whole (14 offset digits, sixteen
// &quot; ended by CR LF) and those of every other layout, in blocks of
// their sizes, list as format_line has them, and the scratch stays within
// MAX_LINE_BYTES a line.
TEST(Listing, Chunk64KernelsKeepTheirWidestLinesWithinTheirBound) {
    if (!runs_chunk64_kernels()) {
        GTEST_SKIP() << "no AVX2 here: the kernels of 64-byte vectors do not run";
    }
    constexpr char UNTOUCHED = '\x5a';
    constexpr uint64_t WIDEST_WHOLE_LINES = 0xffffffffffff00; // 14 digits, 16 lines below 2^56
    const std::string input(16 * BYTES_PER_LINE, '"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
    KernelList kernels = kernels_under_test();
    size_t tested = 0;
    for (size_t index = 0; index < kernels.count; ++index) {
        if (std::string(kernels.entries[index].name).rfind("chunk64", 0) != 0) {
            continue;
        }
        ++tested;
        for (const char* letters : OPTION_SETS) {
            for (size_t line_count : {1u, 3u, 4u, 5u, 16u}) {
                LineLayout layout = make_layout(letters, LineEnd::crlf);
                std::string expected(line_count * MAX_LINE_BYTES, '\0');
                expected.resize(lines_by_format_line(bytes, line_count, WIDEST_WHOLE_LINES, layout,
                                                     expected.data()));
                std::string out(line_count * MAX_LINE_BYTES + 64, UNTOUCHED);
                size_t length = kernels.entries[index].kernel(bytes, line_count, WIDEST_WHOLE_LINES,
                                                              layout, out.data());
                EXPECT_EQ(out.substr(0, length), expected)
                    << kernels.entries[index].name << " -" << letters << ", " << line_count
                    << " lines";
                EXPECT_EQ(out.find_first_not_of(UNTOUCHED, line_count * MAX_LINE_BYTES),
                          std::string::npos)
                    << kernels.entries[index].name << " -" << letters << ", " << line_count
                    << " lines";
            }
        }
    }
    EXPECT_EQ(tested, 3u) << "the kernels of 64-byte vectors are among those under test";
}

// Bytes that arrive a few at a time, in pieces that split lines anywhere,
// give the listing of the same bytes read at once.
TEST(Listing, PiecemealInputListsAsAWhole) {
    std::mt19937 random(4242);
    std::string input = random_input(random, 5000);
    for (const char* letters : {"", "C", "OH"}) {
        LineLayout layout = make_layout(letters);
        int input_pipe[2];
        ASSERT_EQ(make_pipe(input_pipe), 0);
        FILE* output_file = temporary_file();
        PipeListing lister{input_pipe[0], dup(fileno(output_file)), -1, layout, {}};
        lister.thread = start_thread(list_pipe, &lister);
        for (size_t start = 0; start < input.size();) {
            size_t piece = std::min<size_t>(1 + random() % 40, input.size() - start);
            if (write(input_pipe[1], input.data() + start, static_cast<unsigned>(piece)) !=
                static_cast<int>(piece)) {
                ADD_FAILURE() << "write to the pipe failed";
                break; // the lister still has to see the end of its input
            }
            start += piece;
        }
        close(input_pipe[1]);
        join_thread(lister.thread);
        int status = lister.status;
        close(input_pipe[0]);
        lseek(fileno(output_file), 0, SEEK_SET);
        EXPECT_EQ(read_all(fileno(output_file)), list_bytes(input, layout, lines_by_format_line))
            << "-" << letters;
        std::fclose(output_file);
        EXPECT_EQ(status, 0);
    }
}

TEST(Listing, FullLinesGoOutBeforeWaitingForMoreInput) {
    int input_pipe[2];
    int output_pipe[2];
    ASSERT_EQ(make_pipe(input_pipe), 0);
    ASSERT_EQ(make_pipe(output_pipe), 0);
    PipeListing lister{input_pipe[0], output_pipe[1], -1, make_layout("C"), {}};
    lister.thread = start_thread(list_pipe, &lister);
    // Sixteen bytes complete a line, while X and Y begin a second one that cannot be written yet.
    ASSERT_EQ(write(input_pipe[1], "0123456789abcdefXY", 18), 18);
    const std::string first_line =
        "000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  0123456789abcdef\n";
    std::string seen(first_line.size(), '\0');
    size_t have = 0;
    // A pipe may hand over the line in parts. Each read asks for no more than the rest of the
    // first line, so nothing that follows is taken here.
    while (have < seen.size()) {
        ssize_t got = read(output_pipe[0], seen.data() + have, seen.size() - have);
        ASSERT_GT(got, 0);
        have += static_cast<size_t>(got);
    }
    EXPECT_EQ(seen, first_line); // while the input is still open
    close(input_pipe[1]);
    // Reading goes on until list_pipe closes its end, and comes before the join so that the lister
    // cannot be left waiting on a full pipe.
    std::string rest = read_all(output_pipe[0]);
    join_thread(lister.thread);
    close(output_pipe[0]);
    // Offset 0x10 is 16, the bytes already listed; two cells are filled and 14 are padded.
    EXPECT_EQ(rest, "000010  58 59 " + pad(14) + " XY\n");
    EXPECT_EQ(lister.status, 0);
}

TEST(Listing, ReadErrorFinishesTheListingAndFails) {
    FailingDescriptor input = open_failing_input();
    ASSERT_GE(input.descriptor, 0);
    FILE* output_file = temporary_file();
    testing::internal::CaptureStderr();
    int status = list_stream(input.descriptor, input.name, fileno(output_file), make_layout("C"),
                             select_lines_kernel());
    std::string diagnostic = testing::internal::GetCapturedStderr();
    lseek(fileno(output_file), 0, SEEK_SET);
    EXPECT_EQ(read_all(fileno(output_file)), " \n");
    std::fclose(output_file);
    remove_failing(input);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(diagnostic, input.message);
}

TEST(Listing, WriteErrorFails) {
    FailingDescriptor output = open_failing_output();
    ASSERT_GE(output.descriptor, 0);
    // Far more input than one read takes: the listing stops at the first
    // write that fails rather than read on.
    const std::string input(1 << 20, 'x');
    FILE* input_file = temporary_file();
    std::fwrite(input.data(), 1, input.size(), input_file);
    std::fflush(input_file);
    lseek(fileno(input_file), 0, SEEK_SET);
    testing::internal::CaptureStderr();
    int status = list_stream(dup(fileno(input_file)), nullptr, output.descriptor, LineLayout{},
                             select_lines_kernel());
    std::string diagnostic = testing::internal::GetCapturedStderr();
    // The descriptor list_stream read from shares its position with this one.
    long long read_to = lseek(fileno(input_file), 0, SEEK_CUR);
    close(output.descriptor);
    std::fclose(input_file);
    remove_failing(output);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(diagnostic, output.message);
    EXPECT_LT(read_to, static_cast<long long>(input.size()));
}

} // namespace
