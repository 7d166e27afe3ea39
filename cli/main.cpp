/*
 * Fetches the arguments in native form and passes them to run_program, whose result becomes the
 * exit status.
 */
#include "cli/entry.h"

#include "platform/messages.h"

#include <cerrno>

int main(int argc, char** argv) {
    NativeArguments arguments = native_arguments(argc, argv);
    if (arguments.count < 0) {
        report_failure({"cannot read the command line"}, ENOMEM);
        return 1;
    }
    return run_program(arguments.count, arguments.values);
}
