#pragma once

// Windows alone: what the tests reach beyond the calls of stream_io.h.

#include "platform/stream_io.h"

#include <cstddef>

// The seams through which a test plays a device or a pipe: read_some and
// write_all make their every ReadFile and WriteFile call through
// read_file and write_file instead, and every pause before asking a pipe
// that is not ready again through pause. The calls are made as ReadFile
// and WriteFile are, without overlapping, and set the last error when they
// fail. The program calls read_some and write_all alone.
using ReadFileCall = bool (*)(void* handle, void* buffer, unsigned long length, unsigned long* got);
using WriteFileCall = bool (*)(void* handle, const void* data, unsigned long length,
                               unsigned long* written);
using PauseCall = void (*)(unsigned long milliseconds);

ReadResult read_some_through(ReadFileCall read_file, PauseCall pause, const InputStream& input,
                             unsigned char* buffer, size_t capacity);
int write_all_through(WriteFileCall write_file, PauseCall pause, const OutputStream& output,
                      const char* data, size_t size);

// The pause before asking a pipe that is still not ready again, from the
// last one; 0 stands for no pause since bytes last moved.
unsigned long next_pause(unsigned long last_milliseconds);
