#!/usr/bin/env python3
"""Names in the Windows folder, listed by the 32-bit program in a wine
prefix of either kind. In a 64-bit prefix (WoW64, as on 64-bit Windows)
System32 and SysWOW64 hold different files under one name: a System32 name
lists the System32 file, the one the user named and 64-bit programs see,
not the SysWOW64 one the system shows 32-bit programs there. The names that
only that redirection resolves, Sysnative and a file that SysWOW64 alone
holds, still list. A 32-bit prefix has no SysWOW64 and lists its System32
names as named."""

import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402

SYSTEM32_BYTES = b"the System32 file\n"
SYSWOW64_BYTES = b"the SysWOW64 file, which only 32-bit programs see\n"
ONLY_IN_SYSWOW64 = b"a file that only SysWOW64 holds\n"
PROBE = "bytesight-probe.txt"
LONE_PROBE = "bytesight-syswow64-only.txt"
MISSING = "C:\\Windows\\System32\\bytesight-no-such-file.txt"


def prefix_problems(prefix, arch):
    """What is wrong with the prefix for a test of its kind."""
    problems = []
    with open(os.path.join(prefix, "system.reg"), encoding="utf-8",
              errors="replace") as registry:
        if "#arch=%s\n" % arch not in registry.read():
            problems.append("%s is not a %s prefix" % (prefix, arch))
    if os.path.isdir(os.path.join(prefix, "drive_c", "windows", "syswow64")) != (arch == "win64"):
        problems.append("SysWOW64 %s" % ("is missing" if arch == "win64" else "exists"))
    return problems


def main():
    parser = driver.option_parser(__doc__)
    parser.add_argument("--prefix", required=True, help="the wine prefix the emulator runs in")
    parser.add_argument("--arch", required=True, choices=["win32", "win64"],
                        help="the kind of prefix it must be")
    options, target = driver.parse_options(parser)
    report = driver.Report()

    # The first run makes the prefix.
    problems = driver.problems_of(lambda: driver.check_run(
        target, driver.run(target, ["-V"], stdin=subprocess.DEVNULL), stdout=None, stderr=None))
    if problems:
        report.result("the program runs", problems)
        return report.finish()
    report.result("a %s prefix" % options.arch, prefix_problems(options.prefix, options.arch))

    windows = os.path.join(options.prefix, "drive_c", "windows")
    system32 = os.path.join(windows, "system32")
    syswow64 = os.path.join(windows, "syswow64")
    files = {os.path.join(system32, PROBE): SYSTEM32_BYTES}
    cases = [("a System32 name", "C:\\Windows\\System32\\" + PROBE, SYSTEM32_BYTES)]
    if options.arch == "win64":
        files[os.path.join(syswow64, PROBE)] = SYSWOW64_BYTES
        files[os.path.join(syswow64, LONE_PROBE)] = ONLY_IN_SYSWOW64
        cases += [("a System32 name in capitals", "C:\\WINDOWS\\SYSTEM32\\" + PROBE,
                   SYSTEM32_BYTES),
                  ("a SysWOW64 name", "C:\\Windows\\SysWOW64\\" + PROBE, SYSWOW64_BYTES),
                  ("a Sysnative name", "C:\\Windows\\Sysnative\\" + PROBE, SYSTEM32_BYTES),
                  ("a System32 name of a file only SysWOW64 holds",
                   "C:\\Windows\\System32\\" + LONE_PROBE, ONLY_IN_SYSWOW64)]
    try:
        for path, data in files.items():
            with open(path, "wb") as handle:
                handle.write(data)
        # The listing each file must give is that of a copy outside the
        # Windows folder.
        for what, name, data in cases:
            report.result("%s (%s)" % (what, name), driver.problems_of(lambda: driver.check_run(
                target, driver.run(target, ["-C", name], stdin=subprocess.DEVNULL),
                stdout=driver.listing_of(data, ["-C"]))))
        report.result("a missing System32 file", driver.problems_of(lambda: driver.check_run(
            target, driver.run(target, [MISSING], stdin=subprocess.DEVNULL), 1,
            b"ERROR: cannot open file '%s'\n" % MISSING.encode(), None)))
    finally:
        for path in files:
            if os.path.exists(path):
                os.remove(path)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
