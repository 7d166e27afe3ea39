#!/usr/bin/env python3
"""Runs the table of bad_argument_cases.py the way run_cases.py runs
cases.py, several cases at a time since there are hundreds of them."""

import argparse
import concurrent.futures
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bad_argument_cases import CASES  # noqa: E402
from run_cases import run_case  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="", help="command that runs the program")
    parser.add_argument("--crlf", action="store_true", help="expect CR LF line ends on output")
    parser.add_argument("--only", default="", help="run only cases whose name holds this")
    options = parser.parse_args()
    emulator = options.emulator.split() if options.emulator else []
    line_end = b"\r\n" if options.crlf else b"\n"
    program = os.path.abspath(options.program)

    chosen = [case for case in CASES if options.only in case["name"]]
    workers = min(4, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(lambda case: run_case(case, program, emulator, line_end), chosen))
    failures = 0
    for case, problems in zip(chosen, results):
        if problems:
            failures += 1
            print("FAIL %s (args %.200r)" % (case["name"], case["args"]))
            for problem in problems:
                print("  " + problem[:2000])
    print("%d of %d cases passed" % (len(chosen) - failures, len(chosen)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
