#pragma once

#include "listing/line_chars.h"
#include "listing/line_layout.h"

#include <cstddef>

// Room for a full line of the longest entity and the terminator.
constexpr size_t ESCAPED_CAPACITY = BYTES_PER_LINE * LONGEST_ENTITY_LENGTH + 1;
static_assert(ESCAPED_CAPACITY == 97);

// Copies the NUL-terminated source into destination (ESCAPED_CAPACITY bytes)
// with ", &, < and > written as entities. Stops at 96 characters, even in
// the middle of an entity; always terminates. Returns destination.
char* escape_html_entities(char* destination, const char* source);
