#pragma once

#include "platform/native_text.h"

#include <cstdio>
#include <string>

// What the unit tests need of the operating system, written once for each
// platform (the build picks the file): a temporary file, a pipe, a thread,
// and descriptors that fail every read or every write.

// A file of its own, open for reading and writing in binary, that goes
// away when it is closed. Test programs run side by side, under wine as
// well, so its name is the system's own pick in the folder for temporary
// files. One that cannot be made stops the test, with the reason and the
// folder, by an exception that GoogleTest reports.
FILE* temporary_file();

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
    int descriptor;       // -1 when it cannot be opened
    NativeChar name[260]; // MAX_PATH: the longest a temporary file's name is on Windows
    std::string message;
};
FailingDescriptor open_failing_input();
FailingDescriptor open_failing_output();

// Removes any file made for it, once its descriptor is closed.
void remove_failing(const FailingDescriptor& failing);
