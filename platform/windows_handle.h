#pragma once

// Windows alone: the system's handle behind a C runtime descriptor, which
// the reads, the writes and the console messages go through.

#include <io.h>
#include <windows.h>

inline HANDLE windows_handle(int descriptor) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}
