/*
 * Expands one string into another, charging each byte written to one room count; both loops stop
 * at 1, which leaves the last byte for the terminator.
 */
#include "listing/html_escape.h"

char* escape_html_entities(char* destination, const char* source) {
    size_t room = ESCAPED_CAPACITY;
    char* next = destination;
    for (; *source != '\0' && room > 1; ++source) {
        const char* entity = html_entity_for(*source);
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
