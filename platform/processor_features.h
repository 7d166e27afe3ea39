#pragma once

// The instruction-set extensions a line kernel may need beyond its
// processor's baseline.
enum class ProcessorFeature : unsigned char { ssse3, avx2, neon };

// Whether the processor the program runs on has feature, asked of the
// processor or of the operating system; false where neither can tell, and
// for another processor's feature.
bool processor_has(ProcessorFeature feature);
