#include "listing/html_escape.h"

namespace {

const char* entity_for(char character) {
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

} // namespace

char* escape_html_entities(char* destination, const char* source) {
    size_t room = ESCAPED_CAPACITY;
    char* next = destination;
    for (; *source != '\0' && room > 1; ++source) {
        const char* entity = entity_for(*source);
        if (entity == nullptr) {
            *next++ = *source;
            --room;
            continue;
        }
        for (; *entity != '\0' && room > 1; ++entity) {
            *next++ = *entity;
            --room;
        }
    }
    *next = '\0';
    return destination;
}
