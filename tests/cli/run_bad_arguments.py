#!/usr/bin/env python3
"""Runs the table of bad_argument_cases.py the way run_cases.py runs
cases.py, several cases at a time since there are hundreds of them."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bad_argument_cases import CASES  # noqa: E402
from run_cases import parse_options, run_table  # noqa: E402


if __name__ == "__main__":
    sys.exit(run_table(CASES, parse_options(), workers=min(4, os.cpu_count() or 1)))
