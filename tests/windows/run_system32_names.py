#!/usr/bin/env python3
"""Names in the Windows folder, listed by the 32-bit program in a wine
prefix of either kind. In a 64-bit prefix (WoW64, as on 64-bit Windows)
System32 and SysWOW64 hold different files under one name: a System32 name
lists the System32 file, the one the user named and 64-bit programs see,
not the SysWOW64 one the system shows 32-bit programs there. The names that
only that redirection resolves, Sysnative and a file that SysWOW64 alone
holds, still list. A 32-bit prefix has no SysWOW64 and lists its System32
names as named."""

import argparse
import os
import subprocess
import sys
import tempfile

SYSTEM32_BYTES = b"the System32 file\n"
SYSWOW64_BYTES = b"the SysWOW64 file, which only 32-bit programs see\n"
ONLY_IN_SYSWOW64 = b"a file that only SysWOW64 holds\n"
PROBE = "bytesight-probe.txt"
LONE_PROBE = "bytesight-syswow64-only.txt"


def parse_options():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", required=True, help="command that runs the program")
    parser.add_argument("--prefix", required=True, help="the wine prefix the emulator runs in")
    parser.add_argument("--arch", required=True, choices=["win32", "win64"],
                        help="the kind of prefix it must be")
    return parser.parse_args()


def main():
    options = parse_options()
    options.program = os.path.abspath(options.program)
    emulator = options.emulator.split()

    def run(args, cwd=None):
        return subprocess.run(emulator + [options.program] + args, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd,
                              timeout=120)

    problems = []
    # The first run makes the prefix.
    version = run(["-V"])
    if version.returncode != 0:
        print("the program does not run: %r" % (version,))
        return 1
    with open(os.path.join(options.prefix, "system.reg"), encoding="utf-8",
              errors="replace") as registry:
        if "#arch=%s\n" % options.arch not in registry.read():
            problems.append("%s is not a %s prefix" % (options.prefix, options.arch))
    windows = os.path.join(options.prefix, "drive_c", "windows")
    system32 = os.path.join(windows, "system32")
    syswow64 = os.path.join(windows, "syswow64")
    if os.path.isdir(syswow64) != (options.arch == "win64"):
        problems.append("SysWOW64 %s" % ("is missing" if options.arch == "win64" else "exists"))

    # The listing each file must give, from a copy outside the Windows folder.
    listings = {}

    def listing_of(data):
        if data not in listings:
            with tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, PROBE), "wb") as handle:
                    handle.write(data)
                listings[data] = run(["-C", PROBE], cwd=folder).stdout
        return listings[data]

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
    missing = "C:\\Windows\\System32\\bytesight-no-such-file.txt"
    try:
        for path, data in files.items():
            with open(path, "wb") as handle:
                handle.write(data)
        for what, name, data in cases:
            completed = run(["-C", name])
            expected = listing_of(data)
            if (completed.returncode, completed.stdout, completed.stderr) != (0, expected, b""):
                problems.append("%s (%s): status %r, standard output %r, standard error %r; "
                                "expected the listing %r" %
                                (what, name, completed.returncode, completed.stdout,
                                 completed.stderr, expected))
        completed = run([missing])
        refusal = b"ERROR: cannot open file '%s'\r\n" % missing.encode()
        if (completed.returncode, completed.stdout) != (1, refusal):
            problems.append("a missing System32 file: status %r, standard output %r" %
                            (completed.returncode, completed.stdout))
    finally:
        for path in files:
            if os.path.exists(path):
                os.remove(path)

    for problem in problems:
        print("FAIL " + problem)
    print("%d cases in a %s prefix, %d problems" % (len(cases) + 1, options.arch, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
