#!/usr/bin/env python3
"""Runs a program that overwrites its own stack and checks that the stack
protector ends it at once: nothing more of it runs (its buffered output is
never written), standard error holds the one-line message, and the status
is the one Windows gives a stack buffer overrun (0xC0000409, of which wine
passes on the low byte)."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402

MESSAGE = b"bytesight: stack buffer overrun detected; stopping\n"
STATUS_STACK_BUFFER_OVERRUN = 0xC0000409


def overrun_status(status):
    if status in (STATUS_STACK_BUFFER_OVERRUN, STATUS_STACK_BUFFER_OVERRUN & 0xFF):
        return None
    return "%d, not that of a stack buffer overrun" % status


def main():
    options, target = driver.parse_options(driver.option_parser(__doc__))
    report = driver.Report()
    name = "a stack overwrite ends the program at once"
    # Its buffered output would show that the program went on.
    report.result(name, driver.problems_of(lambda: driver.check_run(
        target, driver.run(target, [], stdin=subprocess.DEVNULL), overrun_status, b"", MESSAGE)))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
