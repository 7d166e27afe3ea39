#pragma once

// Windows alone: what the tests reach beyond the calls of stream_io.h.

#include <cstddef>

// The seam through which a test plays a device that refuses some writes:
// write_all, making its every WriteFile call through write_file instead.
// write_file is called as WriteFile is, without overlapping, and sets the
// last error when it fails. The program calls write_all alone.
using WriteFileCall = bool (*)(void* handle, const void* data, unsigned long length,
                               unsigned long* written);
int write_all_through(WriteFileCall write_file, int descriptor, const char* data, size_t size);
