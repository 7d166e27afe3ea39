#include "platform/processor_features.h"

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

bool processor_has(ProcessorFeature feature) {
    switch (feature) {
    case ProcessorFeature::ssse3:
    case ProcessorFeature::avx2:
#if defined(__x86_64__) || defined(__i386__)
        // The CPU's own word; for AVX2 it also says whether the operating
        // system saves the wide registers.
        __builtin_cpu_init();
        return feature == ProcessorFeature::ssse3 ? __builtin_cpu_supports("ssse3")
                                                  : __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case ProcessorFeature::neon:
#if defined(__aarch64__)
        return true; // part of the base instruction set
#elif defined(__arm__) && defined(__linux__)
        // Optional on 32-bit ARM (Debian's armhf and armel baselines do not
        // promise it), and the processor's feature registers are closed to
        // programs: Linux hands each program the features of its processor.
        return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
#else
        return false;
#endif
    }
    return false;
}
