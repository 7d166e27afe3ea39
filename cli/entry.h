#pragma once

#include "platform/native_text.h"

// The whole program: scans the arguments, opens the input, lists it or
// writes the text asked for, and returns the exit status.
int run_program(int argument_count, const NativeChar* const* arguments);
