#pragma once

// The AVX-512 kernel's HTML column, a line at a time and without a branch
// (VBMI and VBMI2): each character of a half line gets a slot of
// LONGEST_ENTITY_LENGTH bytes, filled by one byte permute from the line's
// source vector with its own character or its entity's text; a compress
// keeps the first length bytes of each slot, and one 64-byte store writes
// the half. The second half's slots end in the line end's two bytes.
//
// One half line "a<b&" ... in its slots (6 bytes each, . not kept):
//
//   slot:    0       1       2       3      ...  48 49 (second half only)
//   bytes:   a.....  &lt;..  b.....  &amp;.     line end (1 or 2 kept)
//   kept:    a       &lt;    b       &amp;  ->  a&lt;b&amp;...\n
//
// The line's source vector (see HTML_SOURCE_TEXT): bytes 0 to 15 the
// line's display characters, 16 and 17 the line end, then each entity's
// text.

#include "listing/kernels/generic/char_vectors.h"
#include "listing/kernels/x86/avx512_primitives.h"
#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>
#include <string>

namespace {

struct Bytes64 {
    alignas(64) unsigned char bytes[64];
};

// The source vector's places: the line's characters, the line end, and
// the entities' texts from ENTITY_TEXTS_START on, in the order of their
// entity bits.
constexpr size_t HTML_LINE_END_SOURCE = BYTES_PER_LINE;
// The texts sit in the upper 32 bytes, so that the lower 32 are a 32-byte
// kernel's plain column: 16 characters and the line end.
constexpr size_t ENTITY_TEXTS_START = 32;

// The characters of a half line, the bytes of its slots, and the slot of
// the line end's first byte in the second half.
constexpr size_t HALF_LINE_CHARACTERS = BYTES_PER_LINE / 2;
constexpr size_t HALF_LINE_SLOT_BYTES = HALF_LINE_CHARACTERS * LONGEST_ENTITY_LENGTH;
constexpr size_t LINE_END_SLOT = HALF_LINE_SLOT_BYTES;
static_assert(LINE_END_SLOT + 2 <= 64, "a half line's slots and the line end fit one vector");

// The source vector's bytes 0 to 15, which the line's characters take.
constexpr __mmask64 LINE_CHARACTER_BYTES = 0xffff;
constexpr __mmask64 HALF_LINE_SLOTS = (__mmask64{1} << HALF_LINE_SLOT_BYTES) - 1;

// Where each entity bit's text starts in the source vector, or how long
// it is; the text of a character without an entity is itself, 1 long.
constexpr size_t entity_text_start(int bit) {
    size_t start = ENTITY_TEXTS_START;
    for (int before = 0; before < bit; ++before) {
        start += std::char_traits<char>::length(html_entity_for(ENTITY_CHARACTERS[before]));
    }
    return start;
}

constexpr Bytes16 TEXT_START_OF_BIT = by_entity_bit([](char character) -> unsigned char {
    for (int bit = 0; bit < 4; ++bit) {
        if (ENTITY_CHARACTERS[bit] == character) {
            return static_cast<unsigned char>(entity_text_start(bit));
        }
    }
    return 0;
});

constexpr Bytes16 TEXT_LENGTH_OF_BIT = [] {
    Bytes16 lengths = by_entity_bit([](char character) {
        return static_cast<unsigned char>(
            std::char_traits<char>::length(html_entity_for(character)));
    });
    lengths.bytes[0] = 1;
    return lengths;
}();

// The entities' texts in their places, the rest 0: the line end goes into
// bytes 16 and 17, the characters into 0 to 15.
constexpr Bytes64 HTML_SOURCE_TEXT = [] {
    Bytes64 text{};
    for (int bit = 0; bit < 4; ++bit) {
        const char* entity = html_entity_for(ENTITY_CHARACTERS[bit]);
        for (size_t index = 0; entity[index] != '\0'; ++index) {
            text.bytes[entity_text_start(bit) + index] = static_cast<unsigned char>(entity[index]);
        }
    }
    return text;
}();
static_assert(entity_text_start(4) <= 64, "the entities' texts fit the source vector");

// Each byte's own place: the source place of a character without an
// entity, and of the line end's bytes.
constexpr Bytes64 SOURCE_PLACES = [] {
    Bytes64 places{};
    for (size_t index = 0; index < 64; ++index) {
        places.bytes[index] = static_cast<unsigned char>(index);
    }
    return places;
}();

// By half line, each slot byte's character (the line end's places in the
// second half's last two), and each slot byte's place in its slot.
constexpr Bytes64 slot_characters(size_t half) {
    Bytes64 characters{};
    for (size_t slot_byte = 0; slot_byte < HALF_LINE_SLOT_BYTES; ++slot_byte) {
        characters.bytes[slot_byte] = static_cast<unsigned char>(half * HALF_LINE_CHARACTERS +
                                                                 slot_byte / LONGEST_ENTITY_LENGTH);
    }
    if (half == 1) {
        characters.bytes[LINE_END_SLOT] = HTML_LINE_END_SOURCE;
        characters.bytes[LINE_END_SLOT + 1] = HTML_LINE_END_SOURCE + 1;
    }
    return characters;
}
constexpr Bytes64 SLOT_CHARACTERS[2] = {slot_characters(0), slot_characters(1)};

constexpr Bytes64 SLOT_STEPS = [] {
    Bytes64 steps{};
    for (size_t slot_byte = 0; slot_byte < HALF_LINE_SLOT_BYTES; ++slot_byte) {
        steps.bytes[slot_byte] = static_cast<unsigned char>(slot_byte % LONGEST_ENTITY_LENGTH);
    }
    return steps;
}();

// The source vector's constant part: the entities' texts, and the line end
// in bytes 16 and 17, which the plain column's store also writes after the
// 16 characters.
[[gnu::always_inline]] inline __m512i html_source_text(const LineEndText& end) {
    auto line_end = static_cast<short>(static_cast<unsigned char>(end.bytes[0]) |
                                       static_cast<unsigned char>(end.bytes[1]) << 8);
    constexpr __mmask64 LINE_END_BYTES = __mmask64{3} << HTML_LINE_END_SOURCE;
    return _mm512_mask_blend_epi8(LINE_END_BYTES,
                                  Avx512Primitives::load_table(HTML_SOURCE_TEXT.bytes),
                                  _mm512_set1_epi16(line_end));
}

// Each character's entity bit (see entity_bits) and whether any is set.
struct LineEntities {
    __m512i bits;
    __mmask64 characters; // a bit a character with an entity, bits 0 to 15
};

[[gnu::always_inline]] inline LineEntities line_entities(__m512i line) {
    __m512i bits = entity_bits<Avx512Primitives>(line);
    return {bits, _mm512_test_epi8_mask(bits, bits) & LINE_CHARACTER_BYTES};
}

// Writes the display characters of a line with their entities and the line
// end from out on, from the characters in every lane, their entities and
// the source text of the line end (see html_source_text); returns the
// line's end.
[[gnu::always_inline]] inline char* store_slotted_html_column(__m512i chars,
                                                              const LineEntities& entities,
                                                              __m512i source_text,
                                                              size_t line_end_length, char* out) {
    using P = Avx512Primitives;
    __m512i source = _mm512_mask_blend_epi8(LINE_CHARACTER_BYTES, source_text, chars);
    // By character, where its text starts in the source and how long it is.
    __m512i starts =
        _mm512_mask_shuffle_epi8(P::load_table(SOURCE_PLACES.bytes), entities.characters,
                                 P::lanes_of(TEXT_START_OF_BIT), entities.bits);
    __m512i lengths = P::look_up(P::lanes_of(TEXT_LENGTH_OF_BIT), entities.bits);
    __m512i steps = P::load_table(SLOT_STEPS.bytes);
    __mmask64 line_end_slots = ((__mmask64{1} << line_end_length) - 1) << LINE_END_SLOT;
    for (size_t half = 0; half < 2; ++half) {
        __m512i characters = P::load_table(SLOT_CHARACTERS[half].bytes);
        __m512i places = P::add(P::permute(starts, characters), steps);
        __mmask64 kept =
            _mm512_mask_cmplt_epu8_mask(HALF_LINE_SLOTS, steps, P::permute(lengths, characters));
        if (half == 1) {
            kept |= line_end_slots;
        }
        P::store_vector(out, _mm512_maskz_compress_epi8(kept, P::permute(source, places)));
        out += __builtin_popcountll(_cvtmask64_u64(kept));
    }
    return out;
}

} // namespace
