#pragma once

#include <cstddef>

// Room for a full line of the longest entity ("&quot;") and the terminator.
constexpr size_t ESCAPED_CAPACITY = 97;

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

// Copies the NUL-terminated source into destination (ESCAPED_CAPACITY bytes)
// with ", &, < and > written as entities. Stops at 96 characters, even in
// the middle of an entity; always terminates. Returns destination.
char* escape_html_entities(char* destination, const char* source);
