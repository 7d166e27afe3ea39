#!/usr/bin/env python3
"""Runs a program that overwrites its own stack and checks that the stack
protector ends it at once: nothing more of it runs (its buffered output is
never written), standard error holds the one-line message, and the status
is the one Windows gives a stack buffer overrun (0xC0000409, of which wine
passes on the low byte)."""

import argparse
import subprocess
import sys

MESSAGE = b"bytesight: stack buffer overrun detected; stopping\r\n"
STATUS_STACK_BUFFER_OVERRUN = 0xC0000409


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--crlf", action="store_true")
    parser.add_argument("--platform", default="")
    options = parser.parse_args()
    completed = subprocess.run(options.emulator.split() + [options.program],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=120)
    problems = []
    if completed.returncode not in (STATUS_STACK_BUFFER_OVERRUN,
                                    STATUS_STACK_BUFFER_OVERRUN & 0xFF):
        problems.append("status %d" % completed.returncode)
    if completed.stdout:
        problems.append("the program went on and wrote %r" % completed.stdout[:80])
    if completed.stderr != MESSAGE:
        problems.append("standard error holds %r" % completed.stderr[:200])
    for problem in problems:
        print("FAIL " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
