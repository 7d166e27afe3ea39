#!/usr/bin/env python3
"""Runs a program that overwrites its own stack and checks that the stack
protector ends it at once: nothing more of it runs (its buffered output is
never written), standard error holds the one-line message, and the status
is the one Windows gives a stack buffer overrun (0xC0000409, of which wine
passes on the low byte). Each run must also draw a guard of its own, with
a zero byte at the bottom, in place of the one the program was built with."""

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


BUILT_IN_GUARD = 0x2F8A73C1
GUARD_RUNS = 4


def guard_problems(target):
    guards = []
    for _ in range(GUARD_RUNS):
        completed = driver.run(target, ["--guard"], stdin=subprocess.DEVNULL)
        if completed.returncode != 0:
            return ["--guard: status %d, %r" % (completed.returncode, completed.stderr)]
        guards.append(int(completed.stdout, 16))
    problems = ["the guard %08x has no zero byte at the bottom" % guard
                for guard in guards if guard & 0xFF]
    if BUILT_IN_GUARD in guards:
        problems.append("a run kept the guard it was built with")
    if len(set(guards)) == 1:
        problems.append("%d runs all drew the guard %08x" % (GUARD_RUNS, guards[0]))
    return problems


def main():
    options, target = driver.parse_options(driver.option_parser(__doc__))
    report = driver.Report()
    name = "a stack overwrite ends the program at once"
    # Its buffered output would show that the program went on.
    report.result(name, driver.problems_of(lambda: driver.check_run(
        target, driver.run(target, [], stdin=subprocess.DEVNULL), overrun_status, b"", MESSAGE)))
    report.result("each run draws a guard of its own",
                  driver.problems_of(lambda: guard_problems(target)))
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
