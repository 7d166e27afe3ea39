/*
 * Builds the kernels' escaping tables at compile time, with the entity text taken from
 * html_entity_for, and counts the digits of an offset.
 */
#include "listing/kernel_tables.h"

#include "listing/html_escape.h"

namespace {

constexpr EntityTable make_entity_table() {
    EntityTable table{};
    EntityCell* cells = table.cells;
    for (size_t value = 0; value < 256; ++value) {
        const char* entity = html_entity_for(static_cast<char>(value));
        if (entity == nullptr) {
            cells[value].text[0] = static_cast<char>(value);
            cells[value].length = 1;
            continue;
        }
        // Counts the entity's characters without its NUL: 4 for <, 6 for the double quote, which
        // fits the 7 bytes of text.
        unsigned char length = 0;
        for (; entity[length] != '\0'; ++length) {
            cells[value].text[length] = entity[length];
        }
        cells[value].length = length;
    }
    return table;
}

// Where each letter of the entities sits in the source vector.
constexpr EscapeLetters LETTERS = {
    {0, 0, 0, 0, '&', ';', 'q', 'u', 'o', 't', 'a', 'm', 'p', 'l', 'g', 0}};

// The search starts at 4 because positions 0 to 3 are left for the group's own characters. '&'
// gives 4 and 'p' gives 12; a letter not in LETTERS gives 0x80, which an x86 byte shuffle turns
// into zero.
constexpr unsigned char letter_position(char letter) {
    for (unsigned char position = 4; position < 16; ++position) {
        if (LETTERS.bytes[position] == static_cast<unsigned char>(letter)) {
            return position;
        }
    }
    return 0x80;
}

constexpr EscapeGroups make_escape_groups() {
    // The character of each class; class 0 stays as it is.
    const char class_characters[] = {'\0', '"', '&', '<', '>'};
    EscapeGroups groups{};
    for (size_t key = 0; key < ESCAPE_GROUP_KEYS; ++key) {
        unsigned char length = 0;
        size_t classes = key;
        for (unsigned char position = 0; position < 4; ++position, classes /= 5) {
            const char* entity = html_entity_for(class_characters[classes % 5]);
            if (entity == nullptr) {
                groups.order[key][length++] = position;
                continue;
            }
            for (; *entity != '\0'; ++entity) {
                groups.order[key][length++] = letter_position(*entity);
            }
        }
        groups.length[key] = length;
        for (size_t unused = length; unused < 32; ++unused) {
            groups.order[key][unused] = 0x80;
        }
    }
    return groups;
}

} // namespace

constinit const EntityTable ENTITY_TABLE = make_entity_table();
constinit const EscapeGroups ESCAPE_GROUPS = make_escape_groups();
constinit const EscapeLetters ESCAPE_LETTERS = LETTERS;

size_t offset_digit_count(uint64_t offset) {
    size_t digits = 6;
    // Six digits reach 0xffffff; 0x1000000 leaves 1 after a shift by 24 and so gets a seventh. The
    // test against 16 comes first because shifting a 64-bit value by 64 is undefined.
    while (digits < 16 && (offset >> (digits * 4)) != 0) {
        ++digits;
    }
    return digits;
}
