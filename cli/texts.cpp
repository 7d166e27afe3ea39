/*
 * Composes the program's help, version and error texts. Each function lists its pieces in output
 * order and passes them to write_message in one call, with the descriptor chosen by the caller.
 * The constants end without a newline, so the lists supply the line breaks.
 */
#include "cli/texts.h"

#include "platform/messages.h"

namespace {

constexpr char AUTHOR_CREDIT[] = "Written by the bytesight developers.";
constexpr char RIGHTS_NOTICE[] =
    "Copyright (c) 2026 the bytesight developers. Released under the MIT License.";
constexpr char DISCLAIMER[] =
    "Use this product at your own risk. Provided 'as is'. There is NO warranty;\n"
    "not even for MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE.";
constexpr char WEB_ADDRESS[] = "https://bytesight.example.org/";

} // namespace

int write_help_text(int descriptor) {
    return write_message(
        descriptor,
        {"Usage: ", PROGRAM_NAME, " [OPTION]... [FILE]\n",
         "Display contents of FILE in hexadecimal.\n"
         "With no FILE, read standard input.\n"
         " -C Canonical hex+ASCII display: add display of bytes as printable ASCII chars\n"
         " -O omit offset column\n"
         " -H add ASCII display with escaped Html entities (e.g. '&' --> '&amp;')\n"
         " -R add display of bytes in Raw format\n"
         " -V display version information and exit\n"
         " -h display this help and exit\n"
         "\n"
         "More info at <",
         WEB_ADDRESS, ">\n\n"});
}

// The first line starts "bytesight 2.1.0 (" and closes with the build stamp; a blank line then
// separates the credit from the notices.
int write_version_text(int descriptor) {
    return write_message(descriptor,
                         {PROGRAM_NAME, " ", PROGRAM_VERSION, " (", BUILD_STAMP, ")\n",
                          AUTHOR_CREDIT, "\n\n", RIGHTS_NOTICE, "\n", DISCLAIMER, "\n\n"});
}

int write_cannot_open(int descriptor, const NativeChar* file_name) {
    return write_message(descriptor, {"ERROR: cannot open file '", user_text(file_name), "'\n"});
}

// The pointer leads into the argument just after its dash, so the text there may run on. Limiting
// it to the length of one native character makes "-xyz" report "Invalid option -x", and keeps a
// character of several units whole.
void write_invalid_option(int descriptor, const NativeChar* option_character) {
    // Nothing more can be reported if standard error itself fails.
    write_message(descriptor,
                  {"Invalid option -",
                   user_text(option_character, native_character_length(option_character)), "\n",
                   "Try `", PROGRAM_NAME, " -h' for more information.\n"});
}
