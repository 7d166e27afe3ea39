#include "cli/entry.h"

#ifdef _WIN32
// The C runtime may expand wildcards in the arguments before main sees
// them; bytesight takes every name exactly as it was typed.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
    return run_program(argc, argv);
}
