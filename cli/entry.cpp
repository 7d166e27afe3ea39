#include "cli/entry.h"

#include "cli/argument_scan.h"
#include "cli/texts.h"
#include "listing/listing.h"
#include "platform/messages.h"
#include "platform/stream_io.h"

namespace {

// Help and version are the output asked for: failing to deliver them is a failure.
int finish_text(int error) {
    if (error == 0) {
        return 0;
    }
    report_write_error(error);
    return 1;
}

} // namespace

int run_program(int argument_count, const NativeChar* const* arguments) {
    ScanResult scan = scan_arguments(argument_count, arguments);
    switch (scan.action) {
    case ScanAction::show_help:
        return finish_text(write_help_text(STANDARD_OUTPUT));
    case ScanAction::show_version:
        return finish_text(write_version_text(STANDARD_OUTPUT));
    case ScanAction::invalid_option:
        write_invalid_option(STANDARD_ERROR, arguments[scan.option_index] + 1);
        return 1;
    case ScanAction::list_file: {
        const NativeChar* name = arguments[scan.file_index];
        int input = open_input_file(name);
        if (input < 0) {
            finish_text(write_cannot_open(STANDARD_OUTPUT, name));
            return 1;
        }
        return run_listing(input, name, scan.options);
    }
    case ScanAction::list_standard_input:
        // Its bytes are read untranslated: nothing on the read path has a
        // text mode (on Windows, ReadFile on the handle itself).
        return run_listing(STANDARD_INPUT, nullptr, scan.options);
    }
    return 1;
}
