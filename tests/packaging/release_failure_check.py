#!/usr/bin/env python3
"""Runs the release command on a build whose tests fail: it must end with
status 1 and ship nothing of that build, neither its file nor a
SHA256SUMS that lists it. The command and the list of processors are
copied into a folder of their own and run there, with stand-ins for
cmake, ctest, cpack and the compilers first on PATH, so that it takes a
second and never touches the build/ or dist/ of the source it came from.
A Linux build and the Windows one each fail in a run of their own; a run
in which every build passes shows that the stand-ins make what a real run
makes."""

import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

from checks import SKIPPED, fail, in_ci

BUILDS = ["linux-amd64", "windows-x86"]
# What the release command asks for these builds beyond the stand-ins.
TOOLS = ["g++", "dpkg-shlibdeps", "i686-w64-mingw32-g++", "i686-w64-mingw32-windres", "wine",
         "mandoc"]
# Cross builds build GoogleTest from these sources, and the release command
# looks for them.
GOOGLETEST_SOURCES = "/usr/src/googletest"

# Each stand-in is started as "cmake --preset BUILD ...", "cmake --build
# --preset BUILD ...", "ctest --preset BUILD ..." or "cpack --config
# build/BUILD/CPackConfig.cmake -B FOLDER".
STAND_INS = {
    "cmake": "exit 0\n",
    "ctest": """if [ "$2" = "$FAILING_BUILD" ]; then
    echo "50% tests passed, 1 tests failed out of 2"
    exit 8
fi
echo "100% tests passed, 0 tests failed out of 2"
""",
    "cpack": """build=${2#build/}
build=${build%/CPackConfig.cmake}
processor=${build#linux-}
case $build in
    windows-*) touch "$4/bytesight-2.1.0-$build.zip" ;;
    *-static) touch "$4/bytesight-2.1.0-$build.tar.gz" ;;
    *) touch "$4/bytesight_2.1.0_$processor.deb" ;;
esac
""",
}

CASES = [
    # name, the build whose tests fail
    ("every build passes", None),
    ("the tests of a Linux build fail", "linux-amd64"),
    ("the tests of the Windows build fail", "windows-x86"),
]


def shipped_file(build):
    """The name the release command wants of the build's file."""
    if build.startswith("windows-"):
        return "bytesight-2.1.0-" + build + ".zip"
    if build.endswith("-static"):
        return "bytesight-2.1.0-" + build + ".tar.gz"
    return "bytesight_2.1.0_" + build[len("linux-"):] + ".deb"


def make_stand_ins(folder):
    os.mkdir(folder)
    scripts = dict(STAND_INS, **{tool: "exit 0\n" for tool in TOOLS})
    for name, body in scripts.items():
        path = os.path.join(folder, name)
        with open(path, "w") as handle:
            handle.write("#!/bin/sh\n" + body)
        os.chmod(path, stat.S_IRWXU)


def release(source, folder, failing_build):
    """Runs the release command copied into folder; returns the run and
    what its dist/ holds."""
    os.makedirs(os.path.join(folder, "packaging"))
    for name in ("release.sh", "processors"):
        shutil.copy(os.path.join(source, "packaging", name), os.path.join(folder, "packaging"))
    # The README's figures of the files made are another check's concern.
    figures_check = os.path.join(folder, "tests", "packaging", "release_figures_check.py")
    os.makedirs(os.path.dirname(figures_check))
    with open(figures_check, "w") as handle:
        handle.write("import sys\nsys.exit(0)\n")
    stand_ins = os.path.join(folder, "stand-ins")
    make_stand_ins(stand_ins)
    environment = dict(os.environ, PATH=stand_ins + os.pathsep + os.environ["PATH"],
                       SOURCE_DATE_EPOCH="1700000000", FAILING_BUILD=failing_build or "",
                       BYTESIGHT_RELEASE_JOBS="2")
    environment.pop("BYTESIGHT_DIST", None)
    completed = subprocess.run(["bash", os.path.join(folder, "packaging", "release.sh")] + BUILDS,
                               env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=60)
    dist = os.path.join(folder, "dist")
    return completed, sorted(os.listdir(dist)) if os.path.isdir(dist) else []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    if not os.path.isdir(GOOGLETEST_SOURCES):
        message = "%s not found (Debian package googletest)" % GOOGLETEST_SOURCES
        if in_ci():
            fail(message + "; CI must install it")
        print("SKIP: " + message)
        return SKIPPED
    failures = 0
    for name, failing_build in CASES:
        with tempfile.TemporaryDirectory() as folder:
            completed, shipped = release(arguments.source, folder, failing_build)
        if failing_build is None:
            expected_status = 0
            wrong = sorted(list(map(shipped_file, BUILDS)) + ["SHA256SUMS"]) != shipped
        else:
            expected_status = 1
            wrong = shipped_file(failing_build) in shipped or "SHA256SUMS" in shipped
        if completed.returncode != expected_status or wrong:
            failures += 1
            print("FAIL %s: status %d (expected %d), dist/ holds %s\n%s" % (
                name, completed.returncode, expected_status, shipped,
                completed.stdout.decode(errors="replace")[-3000:]))
        else:
            print("PASS " + name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
