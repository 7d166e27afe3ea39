#!/usr/bin/env python3
"""Holds the Debian route check's reading of Depends, which only the
Debian source package's route (as root, in CI) reaches with real
packages, to a few Depends lines: each row the CPack and the debhelper
package's Depends, and the packages the check must find a problem with."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from debian_route_check import depends, depends_problems  # noqa: E402

RUNTIME = "libgcc-s1 (>= 3.0), libstdc++6 (>= 12)"
CASES = [
    # name, CPack's Depends, debhelper's Depends, the packages found wrong
    ("the C++ runtime shared, on an older libc6", "libc6 (>= 2.35)",
     "libc6 (>= 2.34), " + RUNTIME, []),
    ("the C++ runtime linked in (STATIC_CXX_RUNTIME left on)", "libc6 (>= 2.35)",
     "libc6 (>= 2.35)", ["libgcc-s1", "libstdc++6"]),
    ("only libstdc++6 shared", "libc6 (>= 2.35)", "libc6 (>= 2.35), libstdc++6 (>= 12)",
     ["libgcc-s1"]),
    ("a newer libc6", "libc6 (>= 2.34)", "libc6 (>= 2.36), " + RUNTIME, ["libc6"]),
    ("a package only one route depends on", "libc6 (>= 2.34), zlib1g",
     "libc6 (>= 2.34), " + RUNTIME, ["zlib1g"]),
]


def main():
    failures = 0
    for name, cpack, debhelper, expected in CASES:
        problems = depends_problems(depends(cpack), depends(debhelper))
        found = [problem.split(":", 1)[0] for problem in problems]
        if found == expected:
            print("PASS " + name)
        else:
            failures += 1
            print("FAIL %s: expected problems with %s, the check found %s" % (
                name, expected or "none", problems or "none"))
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
