#!/usr/bin/env python3
"""Checks that includes run one way through the program's layers, from the
entry down to the operating system, and that only the operating-system
layer asks which platform it is built for. Every file of the layers is
read, sources as well as headers. The build runs it before it links the
program (--stamp), since every layer has the source root on its include
path and the compiler would take a wrong-way include as any other."""

import argparse
import os
import re
import sys

# Bottom to top. A file may include files of its own layer or of one below.
LAYERS = [
    ("operating system", lambda path: path.startswith("platform/")),
    ("line layout", lambda path: path in ("listing/line_layout.h", "listing/line_chars.h")),
    ("kernels", lambda path: path.startswith("listing/kernels/")),
    ("engine", lambda path: path.startswith("listing/")),
    ("entry", lambda path: path.startswith("cli/")),
]
# The options record is the one thing the entry hands the engine; it
# includes nothing itself.
SHARED_DOWNWARDS = {"cli/display_options.h": "engine"}
PLATFORM_TEST = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\b_WIN32\b")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
LAYER_FOLDERS = ("cli", "listing", "platform")


def layer_of(path):
    for index, (name, belongs) in enumerate(LAYERS):
        if belongs(path):
            return index, name
    return None, None


def check(source):
    problems = []
    for folder in LAYER_FOLDERS:
        for root, _, files in os.walk(os.path.join(source, folder)):
            for name in sorted(files):
                path = os.path.relpath(os.path.join(root, name), source).replace(os.sep, "/")
                level, layer = layer_of(path)
                with open(os.path.join(source, path), encoding="utf-8") as handle:
                    lines = handle.read().splitlines()
                for number, line in enumerate(lines, 1):
                    where = "%s:%d" % (path, number)
                    if PLATFORM_TEST.match(line) and layer != "operating system":
                        problems.append("%s: asks for _WIN32 outside the operating-system layer"
                                        % where)
                    included = INCLUDE.match(line)
                    if not included:
                        continue
                    target = included.group(1)
                    if target is None:
                        # The include path finds the program's own files
                        # in angle brackets too; the system's are no layer's.
                        target = included.group(2)
                        if (layer_of(target)[0] is None
                                or not os.path.isfile(os.path.join(source, target))):
                            continue
                    target_level, target_layer = layer_of(target)
                    if target_level is None:
                        problems.append("%s: includes %s, which is in no layer" % (where, target))
                        continue
                    if SHARED_DOWNWARDS.get(target) == layer:
                        continue
                    if target_level > level:
                        problems.append("%s: the %s includes %s from the %s above it"
                                        % (where, layer, target, target_layer))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--stamp", help="as a build step: touch this file when all is well, "
                        "and say nothing then")
    options = parser.parse_args()
    if options.stamp and os.path.exists(options.stamp):
        os.remove(options.stamp)
    problems = check(options.source)
    for problem in problems:
        print("FAIL " + problem)
    if problems or not options.stamp:
        print("%d problems" % len(problems))
    if options.stamp and not problems:
        open(options.stamp, "w").close()
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
