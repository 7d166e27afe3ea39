#pragma once

// Whether the processor runs NEON instructions. Every 64-bit ARM processor
// does; on 32-bit ARM, NEON is optional and only the operating system can
// say, since the processor's feature registers are closed to programs.
// False where the system cannot tell, and on other processors.
bool processor_has_neon();
