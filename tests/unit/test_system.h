#pragma once

#include "platform/native_text.h"

#include <string>

// What the unit tests need of the operating system, written once for each
// platform (the build picks the file): a pipe, a thread, and descriptors
// that fail every read or every write.

// A pipe, its read end first; returns 0, or -1 when none can be made.
int make_pipe(int ends[2]);

// A thread that runs body(argument) until join_thread waits for it.
struct TestThread {
    void* handle;
};
TestThread start_thread(void (*body)(void*), void* argument);
void join_thread(TestThread thread);

// A descriptor open so that every read of it (or every write) fails, the
// name list_stream is to be given for it, and the whole message that the
// failure must give, as the test captures it.
struct FailingDescriptor {
    int descriptor; // -1 when it cannot be opened
    const NativeChar* name;
    std::string message;
};
FailingDescriptor open_failing_input();
FailingDescriptor open_failing_output();

// Removes any file made for it, once its descriptor is closed.
void remove_failing(const FailingDescriptor& failing);
