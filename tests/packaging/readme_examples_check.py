#!/usr/bin/env python3
"""Runs the README's listing examples, the code blocks marked as run by
this check, and fails when the program prints something else."""

import argparse
import os
import sys

from checks import fail, read, run_examples

MARK = b"<!-- example: run by the readme_examples test -->"


def marked_blocks(readme):
    blocks = []
    for part in readme.split(MARK)[1:]:
        fenced = part.split(b"```", 2)
        if len(fenced) < 3 or fenced[0].strip():
            fail("a marked example is not followed by a code block")
        body = fenced[1].split(b"\n", 1)[1]  # past the fence's language tag
        blocks.append([line for line in body.split(b"\n") if line])
    return blocks


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--readme", required=True)
    parser.add_argument("--program", required=True)
    arguments = parser.parse_args()
    blocks = marked_blocks(read(arguments.readme))
    if not blocks:
        fail("no marked examples in " + arguments.readme)
    run_examples(blocks, arguments.program)
    print("README: %d example blocks print what they show" % len(blocks))


if __name__ == "__main__":
    sys.exit(main())
