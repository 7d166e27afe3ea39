#pragma once

// The characters of the character column: which character stands for a
// byte, and which characters are written as HTML entities.

// Printable ASCII as itself, high bytes as themselves when raw, all else ".".
// The classes of the "C" locale, fixed here so no locale can change them.
constexpr char display_char(unsigned char byte, bool raw) {
    bool printable = byte >= 0x20 && byte <= 0x7e;
    return printable || (byte >= 0x80 && raw) ? static_cast<char>(byte) : '.';
}

// The entity that stands for character, or nullptr when it stays as it is.
constexpr const char* html_entity_for(char character) {
    switch (character) {
    case '"':
        return "&quot;";
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return nullptr;
    }
}
