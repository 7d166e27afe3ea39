#pragma once

// What the generic line code asks of an instruction set, as concepts: each
// kernel file states with a static_assert that its operations meet them,
// so a missing member fails to compile with the concept's name. Every
// Vector holds CHUNK bytes (16, 32 or 64) in 16-byte lanes, and a line's 16
// bytes sit in every lane; nothing here asks for more than 16-byte lanes.
//
// So a kernel of 64-byte vectors (AVX-512) adds three things. Its
// primitives file: a VectorPrimitives struct of CHUNK 64, whose Mask may be
// a mask register (the generic code makes one only with signed_below and
// also_top_bit_set, for select). Its kernel file: a WholeLineOps struct
// with the planners its HtmlWay needs (HtmlPlanners for planned, four
// lines a vector through plan_sources, or PerLineHtml for per_line; not
// sparse, whose entries need 32-byte vectors), a WideOffsetLineOps and
// HtmlGroups of 16 or 32 bytes, and its entry point. And its row in
// cmake/kernels.cmake. The generic code gives it the rest: every table it
// loads or stores (VectorBytes, HtmlPlans) on a 64-byte boundary, and one
// low store for any offset column built whole. tests/unit/chunk64_kernels.cpp
// holds that true: sets of CHUNK 64 built from pairs of AVX2 vectors, held
// to format_line in every layout.

#include "listing/kernels/generic/byte_tables.h"

#include <concepts>
#include <cstddef>
#include <cstdint>

namespace {

// The widest Vector: tables that any kernel's load_table or store_table
// reads or writes (VectorBytes, HtmlPlans) start on a boundary of this.
constexpr size_t MAX_CHUNK = 64;

template <typename P>
concept VectorPrimitives = requires(typename P::Vector vector, typename P::Mask mask,
                                    const unsigned char* bytes, unsigned char* table_out,
                                    const Bytes16& table, char* out, unsigned char byte) {
    // The bytes of a Vector: 16, 32, or 64 for a kernel of 64-byte vectors.
    { P::CHUNK } -> std::convertible_to<size_t>;
    requires P::CHUNK % 16 == 0 && P::CHUNK <= MAX_CHUNK;
    // A line's 16 bytes from anywhere, in every lane.
    { P::load_line(bytes) } -> std::same_as<typename P::Vector>;
    // CHUNK bytes from a CHUNK boundary (x86 faults elsewhere).
    { P::load_table(bytes) } -> std::same_as<typename P::Vector>;
    // A 16-byte table in every lane.
    { P::lanes_of(table) } -> std::same_as<typename P::Vector>;
    // Byte in every place.
    { P::splat(byte) } -> std::same_as<typename P::Vector>;
    // CHUNK bytes to anywhere, in program order among the line's stores.
    P::store_vector(out, vector);
    // CHUNK bytes to a CHUNK boundary.
    P::store_table(table_out, vector);
    // table[shuffle] for each byte within its lane; 0 for ZEROING.
    { P::look_up(vector, vector) } -> std::same_as<typename P::Vector>;
    // The bitwise OR, AND and XOR of two vectors.
    { P::either(vector, vector) } -> std::same_as<typename P::Vector>;
    { P::both(vector, vector) } -> std::same_as<typename P::Vector>;
    { P::flip(vector, vector) } -> std::same_as<typename P::Vector>;
    // Bytewise sums, modulo 256.
    { P::add(vector, vector) } -> std::same_as<typename P::Vector>;
    // The bytes of the first below those of the second, both signed.
    { P::signed_below(vector, vector) } -> std::same_as<typename P::Mask>;
    // The mask with the bytes whose top bit is set added, as select reads it.
    { P::also_top_bit_set(mask, vector) } -> std::same_as<typename P::Mask>;
    // Each byte from the first vector where the mask has it, else the second.
    { P::select(mask, vector, vector) } -> std::same_as<typename P::Vector>;
    // By lane: the low 8 bytes of the first, then those of the second; or
    // the high 8 bytes of each.
    { P::low_halves(vector, vector) } -> std::same_as<typename P::Vector>;
    { P::high_halves(vector, vector) } -> std::same_as<typename P::Vector>;
    // By lane: bytes 0 to 7 of the first and of the second, one of each in
    // turn; or bytes 8 to 15.
    { P::interleave_low(vector, vector) } -> std::same_as<typename P::Vector>;
    { P::interleave_high(vector, vector) } -> std::same_as<typename P::Vector>;
    // Each byte's high or low nibble, 0 to 15.
    { P::high_nibbles(vector) } -> std::same_as<typename P::Vector>;
    { P::low_nibbles(vector) } -> std::same_as<typename P::Vector>;
};

// What the four-group writer stores through (see html_column.h).
template <typename G>
concept GroupStores = requires(typename G::Vector vector, const unsigned char* bytes, char* out) {
    // The bytes of one store: 16, or 32 where one store writes any group.
    { G::CHUNK } -> std::convertible_to<size_t>;
    requires G::CHUNK <= ESCAPE_ENTRY_BYTES;
    // CHUNK bytes of a group entry, from a CHUNK boundary.
    { G::load_table(bytes) } -> std::same_as<typename G::Vector>;
    // CHUNK bytes to anywhere.
    G::store_vector(out, vector);
    // table[shuffle] for each byte; 0 for ZEROING.
    { G::look_up(vector, vector) } -> std::same_as<typename G::Vector>;
};

// The HTML groups' stores of lines built whole: the four-group writer's,
// and the line end carried in the last group's source (see html_column.h).
template <typename G>
concept HtmlGroupStores = GroupStores<G> &&
    requires(typename G::Vector vector, const Bytes16& table, const LineEndText& end) {
    // A 16-byte table in every lane: a planned line's source vectors.
    { G::lanes_of(table) } -> std::same_as<typename G::Vector>;
    // The line end as with_line_end takes it.
    { G::html_line_end(end) } -> std::same_as<typename G::Vector>;
    // A half line's source vector with the line end's first byte in byte 0.
    { G::with_line_end(vector, vector) } -> std::same_as<typename G::Vector>;
};

// The operations of a kernel that goes a line at a time (see one_line.h).
template <typename L>
concept OneLineOps = GroupStores<L> && VectorPrimitives<typename L::Primitives> &&
    std::same_as<typename L::Vector, typename L::Primitives::Vector> &&
    requires(typename L::Vector vector, const unsigned char* bytes, uint64_t offset,
             size_t digit_count, char* out, int half) {
    // A line's 16 bytes from anywhere.
    { L::load_line(bytes) } -> std::same_as<typename L::Vector>;
    // Writes the offset column; returns where it ends. May store
    // up to 8 bytes of scratch past it.
    { L::store_offset(offset, digit_count, out) } -> std::same_as<char*>;
    // Writes the 48 characters of the hexadecimal column.
    L::store_cells(vector, out);
    // Whether any entity bit is set.
    { L::has_entities(vector) } -> std::same_as<bool>;
    // The four group keys from the entity bits, one a byte.
    { L::group_keys(vector) } -> std::same_as<uint32_t>;
    // The source vector of half a line from its letters.
    { L::half_line_source(vector, half) } -> std::same_as<typename L::Vector>;
};

// The ways a kernel that builds lines whole writes the HTML column (see
// html_column.h), each with the operations it needs (see HtmlWayOps).
enum class HtmlWay : unsigned char {
    per_line, // each line on its own, through its store_html_column (PerLineHtml)
    planned,  // a block of lines planned first (HtmlPlanners)
    sparse,   // planned, and the sparse way while the text allows (SparsePlanner too)
};

// The operations of a kernel that builds lines whole in registers (see
// whole_lines.h): its offsets past MAX_WHOLE_LINE_DIGITS digits go a line at
// a time through WideOffsetLineOps, its HTML groups through HtmlGroups.
template <typename W>
concept WholeLineOps = VectorPrimitives<typename W::Primitives> &&
    OneLineOps<typename W::WideOffsetLineOps> && HtmlGroupStores<typename W::HtmlGroups> &&
    requires(typename W::Vector vector, const LineEndText& end, uint64_t offset, size_t digit_count,
             char* out) {
    // The primitives' Vector and CHUNK.
    requires std::same_as<typename W::Vector, typename W::Primitives::Vector>;
    requires W::CHUNK == W::Primitives::CHUNK;
    // How the HTML column is written.
    { W::HTML_WAY } -> std::convertible_to<HtmlWay>;
    // The offset's digit_count digits in bytes 0 on, zero elsewhere.
    { W::offset_digit_text(offset, digit_count) } -> std::same_as<typename W::Vector>;
    // The line end as store_chars_column takes it.
    { W::chars_line_end(end) } -> std::same_as<typename W::Vector>;
    // Writes the 16 characters and the line end's two bytes.
    W::store_chars_column(vector, vector, out);
};

} // namespace
