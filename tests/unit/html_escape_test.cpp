/*
 * Checks escape_html_entities through a helper that gives it a buffer of ESCAPED_CAPACITY
 * characters and reads the result back as a string. The cases cover which characters are replaced,
 * and the cut at 96 characters, which may fall inside an entity.
 */
#include "listing/html_escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string escape(const std::string& source) {
    char destination[ESCAPED_CAPACITY];
    // The fill leaves no stray zero in the buffer, so the text read back ends where the function
    // itself put its terminator.
    std::memset(destination, 'X', sizeof destination);
    EXPECT_EQ(escape_html_entities(destination, source.c_str()), destination);
    return destination;
}

TEST(HtmlEscape, ReplacesOnlyTheFourCharacters) {
    EXPECT_EQ(escape(""), "");
    EXPECT_EQ(escape("<a href=\"x\">&</a>"), "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    EXPECT_EQ(escape("it's"), "it's");
    EXPECT_EQ(escape("\xe9\xff."), "\xe9\xff.");
}

TEST(HtmlEscape, SixteenQuotationMarksFitExactly) {
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        expected += "&quot;";
    }
    // Each entity takes 6 characters, and 16 of them make 96.
    EXPECT_EQ(escape(std::string(16, '"')), expected);
}

TEST(HtmlEscape, CutsAtNinetySixCharacters) {
    // 17 quotation marks would need 102 characters.
    std::string escaped = escape(std::string(17, '"'));
    EXPECT_EQ(escaped.size(), 96u);
    EXPECT_EQ(escaped.substr(90), "&quot;");

    // 95 plain characters leave room for one more: the entity is cut short.
    escaped = escape(std::string(95, 'a') + "&b");
    EXPECT_EQ(escaped, std::string(95, 'a') + "&");
    escaped = escape(std::string(100, 'z'));
    EXPECT_EQ(escaped, std::string(96, 'z'));
    // After 93 characters three places remain: the first '<' gives "&lt" without its semicolon,
    // and the second gives nothing.
    escaped = escape(std::string(93, 'a') + "<<");
    EXPECT_EQ(escaped, std::string(93, 'a') + "&lt");
}

} // namespace
