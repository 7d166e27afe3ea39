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

} // namespace

constinit const EntityTable ENTITY_TABLE = make_entity_table();

size_t offset_digit_count(uint64_t offset) {
    size_t digits = 6;
    while (digits < 16 && (offset >> (digits * 4)) != 0) {
        ++digits;
    }
    return digits;
}
