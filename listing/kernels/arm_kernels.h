#pragma once

#include "listing/line_layout.h"

#include <cstddef>
#include <cstdint>

// The line kernel for 64-bit ARM, whose base instruction set has NEON: it
// needs no check of the CPU.
size_t format_lines_neon(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                         const LineLayout& layout, char* out);

// The line kernel for 32-bit ARM processors with NEON (ARMv7 and later), for
// builds whose baseline does not promise it: called only where the
// processor has NEON.
size_t format_lines_neon_armv7(const unsigned char* bytes, size_t line_count, uint64_t first_offset,
                               const LineLayout& layout, char* out);
