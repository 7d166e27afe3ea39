/*
 * Fills buffers of exactly lines * BYTES_PER_LINE bytes with three kinds of content, and turns
 * option letters into the flags that layout_for takes. The generators use fixed seeds or a
 * repeated row, so the same line count gives the same bytes on every run and results can be
 * compared. Nothing is shared between calls.
 */
#pragma once

// The inputs and option sets the kernel measurements share.

#include "cli/display_options.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <iterator>
#include <random>
#include <string>
#include <vector>

inline std::vector<unsigned char> random_sample(size_t lines) {
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    std::mt19937 random(2024);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    return bytes;
}

// Rows of a table, dense in the characters HTML escapes.
inline std::vector<unsigned char> html_sample(size_t lines) {
    const char row[] = "<td class=\"x\">a &amp; b</td>\n";
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    for (size_t index = 0; index < bytes.size(); ++index) {
        // sizeof counts the terminating NUL, so one is taken off: the row is 29 bytes and index 29
        // wraps to '<' without putting a NUL in the sample.
        bytes[index] = static_cast<unsigned char>(row[index % (sizeof row - 1)]);
    }
    return bytes;
}

// Latin-1 prose: quotation marks, ampersands and accented letters among
// words, as against_cat.py writes it.
inline std::vector<unsigned char> latin1_sample(size_t lines) {
    // Two words are split into adjacent literals because a hex escape takes every hex digit after
    // it: "\xfcber" would read b and e as part of the escape.
    const char* const words[] = {"caf\xe9",
                                 "na\xefve",
                                 "\"quoted\"",
                                 "R&D",
                                 "\xe0 la",
                                 "se\xf1or",
                                 "text",
                                 "of",
                                 "the",
                                 "\xfc"
                                 "ber",
                                 "fa\xe7"
                                 "ade",
                                 "<b>",
                                 "d\xe9j\xe0"};
    std::vector<unsigned char> bytes(lines * BYTES_PER_LINE);
    std::mt19937 random(2026);
    size_t index = 0;
    while (index < bytes.size()) {
        // The bound is tested at each letter, so the last word may be cut short to fill the buffer
        // exactly.
        for (const char* letter = words[random() % std::size(words)];
             *letter != '\0' && index < bytes.size(); ++letter) {
            bytes[index++] = static_cast<unsigned char>(*letter);
        }
        if (index < bytes.size()) {
            bytes[index++] = ' ';
        }
    }
    return bytes;
}

inline DisplayOptions options_for(const std::string& letters) {
    DisplayOptions options;
    // H and R imply the character column, so "RH" sets three flags; an empty string leaves all
    // four false, and other letters are ignored.
    options.char_column = letters.find_first_of("CHR") != std::string::npos;
    options.html_entities = letters.find('H') != std::string::npos;
    options.raw_chars = letters.find('R') != std::string::npos;
    options.omit_offset = letters.find('O') != std::string::npos;
    return options;
}
