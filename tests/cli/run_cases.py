#!/usr/bin/env python3
"""Runs the program as a user would, once for each case of the table in
cases.py, and reports every case whose output or status differs."""

import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cases import CASES  # noqa: E402


def describe(data, limit=400):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "... (%d bytes)" % len(data)


def check(expected, actual, what):
    """expected is bytes to match exactly, or a function returning an
    error text or None."""
    if callable(expected):
        problem = expected(actual)
        return None if problem is None else "%s: %s" % (what, problem)
    if expected != actual:
        return "%s:\n  expected %s\n  actual   %s" % (what, describe(expected), describe(actual))
    return None


# qemu warns at start-up of each feature of an emulated processor that it
# cannot give (an x86 core's long mode, say); that says nothing of the program.
EMULATOR_WARNINGS = re.compile(
    rb"\A(?:qemu-[\w-]+: warning: TCG doesn't support requested feature: [^\n]*\n)+")


def run_case(case, program, emulator, line_end):
    with tempfile.TemporaryDirectory() as folder:
        for name, content in case.get("files", {}).items():
            with open(os.path.join(folder, name), "wb") as handle:
                handle.write(content)
        command = emulator + [program] + case["args"]
        completed = subprocess.run(
            command,
            input=case.get("stdin", b""),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            cwd=folder,
            timeout=120,
        )
    stderr = EMULATOR_WARNINGS.sub(b"", completed.stderr) if emulator else completed.stderr
    problems = [
        check_text(case.get("stdout", b""), completed.stdout, line_end, "standard output"),
        check_text(case.get("stderr", b""), stderr, line_end, "standard error"),
        check(case.get("status", 0), completed.returncode, "status"),
    ]
    return [problem for problem in problems if problem]


def check_text(expected, actual, line_end, what):
    """Checks a text stream written with the platform's line end: CR LF
    where the program's streams are in text mode."""
    if line_end == b"\n":
        return check(expected, actual, what)
    if not callable(expected):
        return check(expected.replace(b"\n", line_end), actual, what)
    if actual.count(b"\n") != actual.count(line_end):
        return "%s: a line feed without the carriage return before it" % what
    return check(expected, actual.replace(line_end, b"\n"), what)


def parse_options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="", help="command that runs the program")
    parser.add_argument("--crlf", action="store_true", help="expect CR LF line ends on output")
    parser.add_argument("--only", default="", help="run only cases whose name holds this")
    parser.add_argument("--platform", default="posix", choices=["posix", "windows"],
                        help="the program's platform: cases for the other one are skipped")
    return parser.parse_args()


def run_table(cases, options, workers=1):
    """Runs the cases that options choose, workers at a time, and reports
    each failing one; returns the exit status."""
    emulator = options.emulator.split() if options.emulator else []
    line_end = b"\r\n" if options.crlf else b"\n"
    program = os.path.abspath(options.program)
    chosen = [
        case for case in cases
        if options.only in case["name"] and case.get("platform", options.platform) == options.platform
    ]
    # A case the platform cannot produce names the reason in the table.
    for case in chosen:
        if options.platform in case.get("skip", {}):
            print("SKIP %s: %s" % (case["name"], case["skip"][options.platform]))
    skipped = sum(1 for case in chosen if options.platform in case.get("skip", {}))
    chosen = [case for case in chosen if options.platform not in case.get("skip", {})]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda case: run_case(case, program, emulator, line_end), chosen))
    failures = 0
    for case, problems in zip(chosen, results):
        if problems:
            failures += 1
            print("FAIL %s (args %.200r)" % (case["name"], case["args"]))
            for problem in problems:
                print("  " + problem[:2000])
    print("%d of %d cases passed, %d skipped" % (len(chosen) - failures, len(chosen), skipped))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(run_table(CASES, parse_options()))
