#!/usr/bin/env python3
"""Runs the table of bad_argument_cases.py the way run_cases.py runs
cases.py."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402
from bad_argument_cases import CASES  # noqa: E402

if __name__ == "__main__":
    sys.exit(driver.main(CASES, workers=min(4, os.cpu_count() or 1), description=__doc__))
