#pragma once

// What the command line asked the listing to show; written only by the
// argument scan, read by the listing engine.
struct DisplayOptions {
    bool char_column = false;
    bool html_entities = false;
    bool raw_chars = false;
    bool omit_offset = false;
};
