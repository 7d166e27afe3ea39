/*
 * Builds the line kernels' lookup tables during compilation, so that a kernel formats bytes by
 * copying cells and shuffling vectors. The escape tables rest on one list of shared entity
 * letters: letter_position turns a letter into its place in the source vector, and the group and
 * sparse builders write those places as shuffle orders. An assertion first proves that the list
 * suffices. The only code run at run time counts an offset's hexadecimal digits.
 */
#include "listing/kernels/kernel_tables.h"

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The high four bits pick the first digit: 0x3f gives "3f" and two spaces.
constexpr HexCells make_hex_cells() {
    HexCells table{};
    for (size_t value = 0; value < 256; ++value) {
        char* cell = table.cells[value];
        cell[0] = HEX_DIGITS[value >> 4];
        cell[1] = HEX_DIGITS[value & 15];
        cell[2] = ' ';
        cell[3] = ' ';
    }
    return table;
}

constexpr DisplayChars make_display_chars(bool raw) {
    DisplayChars table{};
    for (size_t value = 0; value < 256; ++value) {
        table.chars[value] = display_char(static_cast<unsigned char>(value), raw);
    }
    return table;
}

constexpr EntityTable make_entity_table() {
    EntityTable table{};
    EntityCell* cells = table.cells;
    for (size_t value = 0; value < 256; ++value) {
        // An entity longer than the seven bytes of text would index past the array, which constant
        // evaluation rejects, so the build would fail.
        const char* entity = html_entity_for(static_cast<char>(value));
        if (entity == nullptr) {
            // A byte without an entity is its own text, zero included, so length is at least 1 and
            // a kernel advancing by it moves on.
            cells[value].text[0] = static_cast<char>(value);
            cells[value].length = 1;
            continue;
        }
        unsigned char length = 0;
        for (; entity[length] != '\0'; ++length) {
            cells[value].text[length] = entity[length];
        }
        cells[value].length = length;
    }
    return table;
}

constexpr EscapeLetters LETTERS = {
    {'&', ';', 'u', 'o', 't', 'm', 'p', 0, '&', ';', 'u', 'o', 't', 'm', 'p', 0}};

// Where a shared letter sits in the source vector, or 0x80.
constexpr unsigned char letter_position(char letter) {
    for (unsigned char position = 8; position < 16; ++position) {
        if (LETTERS.bytes[position] == static_cast<unsigned char>(letter)) {
            return position;
        }
    }
    return 0x80;
}

constexpr bool letters_cover_entities() {
    for (char character : ESCAPE_CLASS_CHARACTERS) {
        const char* entity = html_entity_for(character);
        for (size_t index = 0; entity != nullptr && entity[index] != '\0'; ++index) {
            // The second letter is exempt because it comes from the character's own place. Any
            // other letter missing from the list would become a zero byte in the output.
            if (index != 1 && letter_position(entity[index]) == 0x80) {
                return false;
            }
        }
    }
    return true;
}
static_assert(letters_cover_entities(), "every letter but the second is a shared letter");

constexpr EscapeGroups make_escape_groups() {
    EscapeGroups groups{};
    for (unsigned char place = 0; place < ESCAPE_GROUP_PLACES; ++place) {
        for (size_t key = 0; key < ESCAPE_GROUP_KEYS; ++key) {
            unsigned char* order = groups.shuffles[place][key];
            unsigned char length = 0;
            size_t classes = key;
            // Takes the key's base-4 digits lowest first, one per character. Key 6 is 2 + 1 * 4:
            // an ampersand, a quote and two plain characters. In place 0 the order is 8 0 13 14 9,
            // then 8 1 10 11 12 9, then 2 3, 13 bytes in all.
            for (unsigned char index = 0; index < 4; ++index, classes /= 4) {
                auto position = static_cast<unsigned char>((place == 0 ? 0 : 4) + index);
                const char* entity = html_entity_for(ESCAPE_CLASS_CHARACTERS[classes % 4]);
                if (entity == nullptr) {
                    order[length++] = position;
                    continue;
                }
                for (size_t letter = 0; entity[letter] != '\0'; ++letter) {
                    order[length++] = letter == 1 ? position : letter_position(entity[letter]);
                }
            }
            // Stored before the line end is appended, so it counts text alone. It depends on the
            // key only, so each place writes the same value.
            groups.length[key] = length;
            if (place == 2) {
                for (unsigned char source_byte : LINE_END_SOURCE_BYTES) {
                    order[length++] = source_byte;
                }
            }
            for (size_t unused = length; unused < ESCAPE_ENTRY_BYTES; ++unused) {
                order[unused] = 0x80;
            }
        }
    }
    return groups;
}

// Appends the order of half a line's text to order: position in the half
// holds the character with an entity of class escape_class (none for 0).
constexpr size_t append_half_text(size_t position, unsigned char escape_class,
                                  unsigned char* order) {
    size_t length = 0;
    for (unsigned char index = 0; index < 8; ++index) {
        const char* entity =
            index == position ? html_entity_for(ESCAPE_CLASS_CHARACTERS[escape_class]) : nullptr;
        if (entity == nullptr) {
            order[length++] = index;
            continue;
        }
        for (size_t letter = 0; entity[letter] != '\0'; ++letter) {
            order[length++] = letter == 1 ? index : letter_position(entity[letter]);
        }
    }
    return length;
}

constexpr SparseEscapes make_sparse_escapes() {
    SparseEscapes escapes{};
    for (size_t other_extra = 0; other_extra <= MAX_SPARSE_EXTRA; ++other_extra) {
        for (size_t index = 0; index < SPARSE_HALF_INDEXES; ++index) {
            // Undoes 3 * position + class: index 8 gives position 2 and class 2. Index 0 gets
            // position 8, past the half.
            size_t position = index == 0 ? 8 : (index - 1) / 3;
            auto escape_class = static_cast<unsigned char>(index == 0 ? 0 : (index - 1) % 3 + 1);
            unsigned char* first = escapes.first[other_extra][index];
            unsigned char* second = escapes.second[other_extra][index];
            // Bytes an entry does not claim must shuffle to zero, or ORing the two results would
            // corrupt the other half's text.
            for (size_t byte = 0; byte < ESCAPE_ENTRY_BYTES; ++byte) {
                first[byte] = second[byte] = 0x80;
            }
            size_t length = append_half_text(position, escape_class, first);
            // This is the first byte past both texts; the second half's entry fills the one after.
            // With a quote in the first half and "<" in the second, the texts take 13 + 11 = 24
            // bytes, and the line end goes to 24 and 25.
            first[length + 8 + other_extra] = 15;
            size_t second_start = 8 + other_extra;
            size_t second_length = append_half_text(position, escape_class, second + second_start);
            second[second_start + second_length + 1] = 15;
        }
    }
    return escapes;
}

} // namespace

// constinit makes the build fail unless a table is computed at compile time, so no other file's
// static initialisation can see one unfilled.
constinit const HexCells HEX_CELLS = make_hex_cells();
constinit const DisplayChars PLAIN_CHARS = make_display_chars(false);
constinit const DisplayChars RAW_CHARS = make_display_chars(true);
constinit const EntityTable ENTITY_TABLE = make_entity_table();
constinit const EscapeGroups ESCAPE_GROUPS = make_escape_groups();
constinit const SparseEscapes SPARSE_ESCAPES = make_sparse_escapes();
constinit const EscapeLetters ESCAPE_LETTERS = LETTERS;

size_t offset_digit_count(uint64_t offset) {
    size_t digits = MIN_OFFSET_DIGITS;
    // The bound is tested first because shifting a 64-bit value by 64 is undefined. 0xffffff keeps
    // 6 digits, 0x1000000 needs 7, and 16 is the most.
    while (digits < 16 && (offset >> (digits * 4)) != 0) {
        ++digits;
    }
    return digits;
}
