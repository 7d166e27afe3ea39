#include "platform/processor_features.h"

#if defined(__arm__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>

// Linux hands each program the features of the processor it starts on.
bool processor_has_neon() {
    return (getauxval(AT_HWCAP) & HWCAP_NEON) != 0;
}
#elif defined(__aarch64__)
bool processor_has_neon() {
    return true;
}
#else
bool processor_has_neon() {
    return false;
}
#endif
