#!/usr/bin/env python3
"""Runs the build's own CMake scripts on small inputs.

cmake/windows_text.cmake writes the texts of the Windows folder: a good
source must come out with CR LF line ends and the release number in place,
and one that XP's Notepad would show wrongly must stop the build with the
reason and write nothing.

cmake/build_stamp.cmake writes the build's time into a source file at
every build: it must write the time of SOURCE_DATE_EPOCH where there is no
file or the file holds another time, and leave a file that holds this
time untouched, so that a build with nothing changed links nothing.

Two guards that no preset reaches must still stop the build, naming what
is wrong: the Linux toolchain file without a processor or with one that
packaging/processors lacks, and the Debian package's script on a program
whose symbol versions cannot be read or name no GLIBC_ version."""

import argparse
import os
import subprocess
import sys
import tempfile
import time

NOT_ASCII = b"holds a byte that is neither printable ASCII nor a line end"
NO_LINE_END = b"does not end with a line end"
GOOD_OUTPUT = b"bytesight 9.8.7\r\n\r\nSee the manual.\r\n"

CASES = [
    # name, the source, the text written or the reason it is refused
    ("a good text", b"bytesight @VERSION@\n\nSee the manual.\n", GOOD_OUTPUT),
    ("a good text checked out with CR LF", b"bytesight @VERSION@\r\n\r\nSee the manual.\r\n",
     GOOD_OUTPUT),
    ("UTF-8 in the middle", b"caf\xc3\xa9 au lait\nSee the manual.\n", NOT_ASCII),
    ("UTF-8 on the last line", b"See the manual.\ncaf\xc3\xa9\n", NOT_ASCII),
    ("a code page 1252 byte as the last byte", b"See the manual.\ncaf\xe9", NOT_ASCII),
    ("a tab", b"bytesight\t@VERSION@\n", NOT_ASCII),
    ("no line end at the end", b"See the manual.", NO_LINE_END),
]


# 3 November 2023, 08:26:40 UTC: a day of one digit, which takes a space.
STAMP_EPOCH = "1699000000"
STAMP = b'extern const char BUILD_STAMP[];\nconst char BUILD_STAMP[] = "Nov  3 2023 08:26:40";\n'
OLDER_STAMP = STAMP.replace(b"Nov  3", b"Oct 31")
STAMP_CASES = [
    # name, what the file holds before (None: no file)
    ("no stamp yet", None),
    ("the stamp of another time", OLDER_STAMP),
    ("this stamp already", STAMP),
]


def stamp_problems(cmake, script):
    problems = []
    for name, before in STAMP_CASES:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "build_stamp.cpp")
            an_hour_ago = time.time() - 3600
            if before is not None:
                with open(path, "wb") as handle:
                    handle.write(before)
                os.utime(path, (an_hour_ago, an_hour_ago))
            completed = subprocess.run(
                [cmake, "-DOUTPUT=" + path, "-P", script], stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                env=dict(os.environ, SOURCE_DATE_EPOCH=STAMP_EPOCH))
            written = None
            if os.path.exists(path):
                with open(path, "rb") as handle:
                    written = handle.read()
            touched = before is None or os.path.getmtime(path) > an_hour_ago + 1
        if completed.returncode != 0 or written != STAMP or touched != (before != STAMP):
            problems.append("%s: status %d, wrote %r, %s\n%s" % (
                name, completed.returncode, written,
                "rewritten" if touched else "left as it was", completed.stdout.decode()))
        else:
            print("PASS build_stamp.cmake: " + name)
    return problems


# name, the readelf stand-in's output and status, what the script must say
PACKAGE_CASES = [
    ("symbol versions that cannot be read", "", 1, b"cannot read the symbol versions of"),
    ("a program that names no GLIBC_ version", "  Name: GCC_3.0  Flags: none\n", 0,
     b"names no GLIBC_ symbol version"),
]
# name, the -D options beyond the toolchain, what the configure must say
TOOLCHAIN_CASES = [
    ("no processor named", [], b"toolchain-linux.cmake: set BYTESIGHT_DEBIAN_ARCHITECTURE"),
    ("a processor packaging/processors lacks", ["-DBYTESIGHT_DEBIAN_ARCHITECTURE=vax"],
     b"packaging/processors has no processor vax"),
]


def refused(completed, said):
    """A problem, or None where the run failed saying said."""
    joined = b" ".join(completed.stdout.split())
    if completed.returncode != 0 and said in joined:
        return None
    return "status %d, said %r" % (completed.returncode, completed.stdout[-2000:])


def guard_problems(cmake, source):
    problems = []
    for name, versions, status, said in PACKAGE_CASES:
        with tempfile.TemporaryDirectory() as folder:
            readelf = os.path.join(folder, "readelf")
            with open(readelf, "w") as handle:
                handle.write("#!/bin/sh\nprintf '%s'\nexit %d\n" % (versions, status))
            os.chmod(readelf, 0o755)
            changelog = os.path.join(folder, "changelog")
            with open(changelog, "w") as handle:
                handle.write("bytesight (1.0) unstable; urgency=low\n")
            os.makedirs(os.path.join(folder, "stage", "usr", "share", "doc", "bytesight"))
            options = {"CPACK_GENERATOR": "DEB", "CPACK_BYTESIGHT_GZIP": "gzip",
                       "CPACK_TEMPORARY_DIRECTORY": os.path.join(folder, "stage"),
                       "CPACK_PACKAGING_INSTALL_PREFIX": "/usr",
                       "CPACK_BYTESIGHT_MANDIR": "share/man",
                       "CPACK_BYTESIGHT_DOCDIR": "share/doc/bytesight",
                       "CPACK_BYTESIGHT_CHANGELOG": changelog, "CPACK_BYTESIGHT_READELF": readelf}
            completed = subprocess.run(
                [cmake] + ["-D%s=%s" % item for item in options.items()] +
                ["-P", os.path.join(source, "cmake", "debian_package.cmake")],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        problem = refused(completed, said)
        problems.append(("debian_package.cmake: " + name, problem))
    for name, options, said in TOOLCHAIN_CASES:
        with tempfile.TemporaryDirectory() as folder:
            completed = subprocess.run(
                [cmake, "-S", source, "-B", folder, "-G", "Ninja",
                 "-DCMAKE_TOOLCHAIN_FILE=" + os.path.join(source, "cmake", "toolchain-linux.cmake")]
                + options, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT)
        problems.append(("toolchain-linux.cmake: " + name, refused(completed, said)))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True, help="the folder of cmake/")
    arguments = parser.parse_args()
    scripts = os.path.join(arguments.source, "cmake")
    failures = 0
    for problem in stamp_problems(arguments.cmake, os.path.join(scripts, "build_stamp.cmake")):
        failures += 1
        print("FAIL build_stamp.cmake: " + problem)
    for name, problem in guard_problems(arguments.cmake, arguments.source):
        if problem:
            failures += 1
            print("FAIL %s: %s" % (name, problem))
        else:
            print("PASS " + name)
    for name, source, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            source_path = os.path.join(folder, "README.txt.in")
            output_path = os.path.join(folder, "README.txt")
            with open(source_path, "wb") as handle:
                handle.write(source)
            completed = subprocess.run(
                [arguments.cmake, "-DINPUT=" + source_path, "-DOUTPUT=" + output_path,
                 "-DVERSION=9.8.7", "-P", os.path.join(scripts, "windows_text.cmake")],
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            written = None
            if os.path.exists(output_path):
                with open(output_path, "rb") as handle:
                    written = handle.read()
        if expected is GOOD_OUTPUT:
            problem = None if completed.returncode == 0 and written == expected else \
                "status %d, wrote %r" % (completed.returncode, written)
        else:
            # The message breaks its line where it will: compare it joined.
            said = b" ".join(completed.stdout.split())
            problem = None if completed.returncode != 0 and expected in said and \
                written is None else "status %d, wrote %r, said %r" % (
                    completed.returncode, written, completed.stdout)
        if problem:
            failures += 1
            print("FAIL windows_text.cmake: %s: %s" % (name, problem))
        else:
            print("PASS windows_text.cmake: " + name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
