#!/usr/bin/env python3
"""Runs the program as a user would, once for each case of the table in
cases.py, and reports every case whose output or status differs."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402
from cases import CASES  # noqa: E402

if __name__ == "__main__":
    sys.exit(driver.main(CASES, workers=min(4, os.cpu_count() or 1), description=__doc__))
