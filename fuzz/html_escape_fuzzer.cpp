// escape_html_entities on any source: the result is terminated within the
// destination's ESCAPED_CAPACITY bytes, holds at most 96 characters, and is
// the full escape of the source cut at 96 characters, even mid-entity.

#include "listing/html_escape.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

std::string full_escape(const char* source) {
    std::string text;
    for (; *source != '\0'; ++source) {
        switch (*source) {
        case '"':
            text += "&quot;";
            break;
        case '&':
            text += "&amp;";
            break;
        case '<':
            text += "&lt;";
            break;
        case '>':
            text += "&gt;";
            break;
        default:
            text += *source;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A source of exactly its own length, so reading past its NUL is caught.
    std::unique_ptr<char[]> source(new char[size + 1]);
    std::memcpy(source.get(), data, size);
    source[size] = '\0';
    std::unique_ptr<char[]> destination(new char[ESCAPED_CAPACITY]);
    std::memset(destination.get(), 0x5a, ESCAPED_CAPACITY);

    char* result = escape_html_entities(destination.get(), source.get());
    if (result != destination.get()) {
        std::fprintf(stderr, "the destination is not returned\n");
        std::abort();
    }
    const void* terminator = std::memchr(destination.get(), '\0', ESCAPED_CAPACITY);
    if (terminator == nullptr) {
        std::fprintf(stderr, "no terminator within %zu bytes\n", ESCAPED_CAPACITY);
        std::abort();
    }
    std::string actual(destination.get());
    std::string expected = full_escape(source.get()).substr(0, ESCAPED_CAPACITY - 1);
    if (actual.size() > 96 || actual != expected) {
        std::fprintf(stderr, "escape differs\n--- expected\n%s\n--- actual\n%s\n", expected.c_str(),
                     actual.c_str());
        std::abort();
    }
    return 0;
}
