#!/usr/bin/env python3
"""Holds the include-direction check, which the build runs before it links
the program, to what it must refuse and what it must let through: each
case is a small tree of layer files and the problems the check must find
in it, by file and line."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_direction  # noqa: E402

# (name, {file: text}, the places the check must report, in order)
CASES = [
    ("a source of the operating system including the entry",
     {"platform/messages.cpp": '#include "platform/messages.h"\n#include "cli/texts.h"\n',
      "platform/messages.h": "", "cli/texts.h": ""},
     ["platform/messages.cpp:2"]),
    ("the engine's own files in angle brackets",
     {"listing/listing.cpp": "#include <cstdio>\n#include <cli/texts.h>\n",
      "cli/texts.h": ""},
     ["listing/listing.cpp:2"]),
    ("a kernel including the engine above it",
     {"listing/kernels/kernel_scalar.cpp": '#include "listing/line_layout.h"\n'
                                           '#include "listing/listing.h"\n',
      "listing/line_layout.h": "", "listing/listing.h": ""},
     ["listing/kernels/kernel_scalar.cpp:2"]),
    ("the options record: the engine may include it, a kernel may not",
     {"listing/listing.cpp": '#include "cli/display_options.h"\n',
      "listing/kernels/kernels.cpp": '#include "cli/display_options.h"\n',
      "cli/display_options.h": ""},
     ["listing/kernels/kernels.cpp:1"]),
    ("a name the source root does not place",
     {"platform/stream_io_posix.cpp": '#include "stream_io.h"\n',
      "platform/stream_io.h": ""},
     ["platform/stream_io_posix.cpp:1"]),
    ("the platform asked outside the operating-system layer",
     {"listing/listing.cpp": "#ifdef _WIN32\n#endif\n",
      "platform/messages.cpp": "#ifdef _WIN32\n#endif\n"},
     ["listing/listing.cpp:1"]),
    ("the platform asked in an #elif outside the operating-system layer",
     {"listing/listing.cpp": "#if defined(__linux__)\n#elif defined(_WIN32)\n#endif\n"},
     ["listing/listing.cpp:2"]),
    ("includes that run down",
     {"cli/entry.cpp": '#include "listing/listing.h"\n#include "platform/messages.h"\n',
      "listing/listing.h": '#include "listing/kernels/kernels.h"\n',
      "listing/kernels/kernels.h": '#include "platform/processor_features.h"\n',
      "platform/messages.h": "", "platform/processor_features.h": ""},
     []),
]


def main():
    failures = 0
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory() as source:
            for path, text in files.items():
                os.makedirs(os.path.dirname(os.path.join(source, path)), exist_ok=True)
                with open(os.path.join(source, path), "w", encoding="utf-8") as handle:
                    handle.write(text)
            problems = include_direction.check(source)
        found = [problem.split(": ", 1)[0] for problem in problems]
        if found == expected:
            print("PASS " + name)
        else:
            failures += 1
            print("FAIL %s: expected problems at %s, the check found %s"
                  % (name, expected or "none", problems or "none"))
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
