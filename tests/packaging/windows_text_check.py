#!/usr/bin/env python3
"""Runs cmake/windows_text.cmake, which writes the texts of the Windows
folder, on small sources: a good one must come out with CR LF line ends
and the release number in place, and one that XP's Notepad would show
wrongly must stop the build with the reason and write nothing."""

import argparse
import os
import subprocess
import sys
import tempfile

NOT_ASCII = b"holds a byte that is neither printable ASCII nor a line end"
NO_LINE_END = b"does not end with a line end"
GOOD_OUTPUT = b"bytesight 9.8.7\r\n\r\nSee the manual.\r\n"

CASES = [
    # name, the source, the text written or the reason it is refused
    ("a good text", b"bytesight @VERSION@\n\nSee the manual.\n", GOOD_OUTPUT),
    ("a good text checked out with CR LF", b"bytesight @VERSION@\r\n\r\nSee the manual.\r\n",
     GOOD_OUTPUT),
    ("UTF-8 in the middle", b"caf\xc3\xa9 au lait\nSee the manual.\n", NOT_ASCII),
    ("UTF-8 on the last line", b"See the manual.\ncaf\xc3\xa9\n", NOT_ASCII),
    ("a code page 1252 byte as the last byte", b"See the manual.\ncaf\xe9", NOT_ASCII),
    ("a tab", b"bytesight\t@VERSION@\n", NOT_ASCII),
    ("no line end at the end", b"See the manual.", NO_LINE_END),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--script", required=True, help="cmake/windows_text.cmake")
    arguments = parser.parse_args()
    failures = 0
    for name, source, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            source_path = os.path.join(folder, "README.txt.in")
            output_path = os.path.join(folder, "README.txt")
            with open(source_path, "wb") as handle:
                handle.write(source)
            completed = subprocess.run(
                [arguments.cmake, "-DINPUT=" + source_path, "-DOUTPUT=" + output_path,
                 "-DVERSION=9.8.7", "-P", arguments.script],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            written = None
            if os.path.exists(output_path):
                with open(output_path, "rb") as handle:
                    written = handle.read()
        if expected is GOOD_OUTPUT:
            problem = None if completed.returncode == 0 and written == expected else \
                "status %d, wrote %r" % (completed.returncode, written)
        else:
            # The message breaks its line where it will: compare it joined.
            said = b" ".join(completed.stdout.split())
            problem = None if completed.returncode != 0 and expected in said and \
                written is None else "status %d, wrote %r, said %r" % (
                    completed.returncode, written, completed.stdout)
        if problem:
            failures += 1
            print("FAIL %s: %s" % (name, problem))
        else:
            print("PASS " + name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
