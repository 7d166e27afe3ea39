#include "listing/kernel_tables.h"

namespace {

constexpr EntityTable make_entity_table() {
    EntityTable table{};
    EntityCell* cells = table.cells;
    for (size_t value = 0; value < 256; ++value) {
        cells[value].text[0] = static_cast<char>(value);
        cells[value].length = 1;
    }
    const struct {
        char character;
        const char* entity;
    } entities[] = {{'"', "&quot;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};
    for (const auto& entry : entities) {
        EntityCell& cell = cells[static_cast<unsigned char>(entry.character)];
        unsigned char length = 0;
        for (; entry.entity[length] != '\0'; ++length) {
            cell.text[length] = entry.entity[length];
        }
        cell.length = length;
    }
    return table;
}

// Where each letter of the entities sits in the source vector.
constexpr EscapeLetters LETTERS = {
    {0, 0, 0, 0, '&', ';', 'q', 'u', 'o', 't', 'a', 'm', 'p', 'l', 'g', 0}};

constexpr unsigned char letter_position(char letter) {
    for (unsigned char position = 4; position < 16; ++position) {
        if (LETTERS.bytes[position] == static_cast<unsigned char>(letter)) {
            return position;
        }
    }
    return 0x80;
}

constexpr EscapeGroups make_escape_groups() {
    const char* entities[] = {nullptr, "&quot;", "&amp;", "&lt;", "&gt;"};
    EscapeGroups groups{};
    for (size_t key = 0; key < ESCAPE_GROUP_KEYS; ++key) {
        unsigned char length = 0;
        size_t classes = key;
        for (unsigned char position = 0; position < 4; ++position, classes /= 5) {
            const char* entity = entities[classes % 5];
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
    while (digits < 16 && (offset >> (digits * 4)) != 0) {
        ++digits;
    }
    return digits;
}
