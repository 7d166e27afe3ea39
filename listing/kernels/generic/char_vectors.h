#pragma once

// What the vector kernels make of a line's bytes, written once over any
// instruction set's primitives (see VectorPrimitives): the digit pairs of
// the hexadecimal column, and for the character column the display
// characters, the entity bits and the letters the entities are built from.

#include "listing/kernels/generic/byte_tables.h"
#include "listing/kernels/generic/contracts.h"

namespace {

// The hexadecimal digits of every byte as digit pairs (high nibble's digit
// first) in byte order, by lane: those of bytes 0 to 7 and of 8 to 15.
template <VectorPrimitives P> struct DigitPairs {
    typename P::Vector low;
    typename P::Vector high;
};

template <VectorPrimitives P>
[[gnu::always_inline]] inline DigitPairs<P> digit_pairs(typename P::Vector bytes) {
    const typename P::Vector digits = P::lanes_of(HEX_DIGITS_16);
    typename P::Vector high_digits = P::look_up(digits, P::high_nibbles(bytes));
    typename P::Vector low_digits = P::look_up(digits, P::low_nibbles(bytes));
    return {P::interleave_low(high_digits, low_digits),
            P::interleave_high(high_digits, low_digits)};
}

// Printable ASCII as itself, high bytes as themselves when RAW, everything
// else ".", as display_char has it.
template <VectorPrimitives P, bool RAW>
[[gnu::always_inline]] inline typename P::Vector display_chars(typename P::Vector bytes) {
    // Bytes 0x20 to 0x7e land on -128 to -34 once shifted by 0x60, so one
    // signed comparison finds them.
    typename P::Mask kept = P::signed_below(P::add(bytes, P::splat(0x60)), P::splat(0xdf));
    if constexpr (RAW) {
        kept = P::also_top_bit_set(kept, bytes);
    }
    return P::select(kept, bytes, P::splat('.'));
}

// Each character's entity bit (see ENTITY_CHARACTERS), 0 for the others.
// Only the characters with entities have both nibbles' bits, and those stand
// for themselves, so a line's bytes tell as well as its display characters.
template <VectorPrimitives P>
[[gnu::always_inline]] inline typename P::Vector entity_bits(typename P::Vector chars) {
    return P::both(P::look_up(P::lanes_of(ENTITY_BITS_BY_HIGH_NIBBLE), P::high_nibbles(chars)),
                   P::look_up(P::lanes_of(ENTITY_BITS_BY_LOW_NIBBLE), P::low_nibbles(chars)));
}

// The characters with the second letter of each entity in place of its
// character (see ESCAPE_GROUPS).
template <VectorPrimitives P>
[[gnu::always_inline]] inline typename P::Vector with_own_letters(typename P::Vector chars,
                                                                  typename P::Vector bits) {
    return P::flip(chars, P::look_up(P::lanes_of(OWN_LETTER_OF_BIT), bits));
}

} // namespace
