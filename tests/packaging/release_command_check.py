#!/usr/bin/env python3
"""Runs the release command where it must refuse or choose: a build whose
tests fail must end the run with status 1 and ship nothing of that build,
neither its file nor a SHA256SUMS that lists it; a missing tool stops the
run before any build, naming it; with no build named, --skip-missing
makes every build whose tools are there and names the others; a usage
error ends the run before anything is configured, built or deleted; a
.git that is a file (a worktree's) is a checkout the source release is made
from; and a build replaces its own files in dist/ alone.

The command and the list of processors are copied into a folder of their
own and run there, on a PATH of stand-ins for cmake, ctest, cpack and the
compilers and of the few system commands the command runs, so that it
takes a second, finds no tool of the machine's, and never touches the
build/ or dist/ of the source it came from. A Linux build and the Windows
one each fail in a run of their own; a run in which every build passes
shows that the stand-ins make what a real run makes."""

import argparse
import dataclasses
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
         "mandoc", "git", "dpkg-source"]
# What it and the stand-ins run of the system's own.
SYSTEM_COMMANDS = ["bash", "sh", "basename", "cat", "cp", "date", "dirname", "grep", "gzip", "ls",
                   "mkdir", "mktemp", "mv", "nproc", "python3", "rm", "sed", "sha256sum", "tar",
                   "touch"]
# Cross builds build GoogleTest from these sources, and the release command
# looks for them.
GOOGLETEST_SOURCES = "/usr/src/googletest"

# Each stand-in is started as "cmake --preset BUILD ...", "cmake --build
# --preset BUILD ...", "ctest --preset BUILD ..." or "cpack --config
# build/BUILD/CPackConfig.cmake -B FOLDER"; the source release's as "git
# archive ... HEAD", whose tar need hold only the Debian changelog the
# command dates, "dpkg-parsechangelog -l CHANGELOG -S Version" and
# "dpkg-source --build FOLDER" in the folder it writes into.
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
    "git": """case $* in
    *rev-parse*) echo 0123abc ;;
    *archive*)
        tree=$(mktemp -d)
        mkdir -p "$tree/bytesight-2.1.0/packaging/debian"
        echo " -- the bytesight developers <bytesight@example.org>  a date" \
            >"$tree/bytesight-2.1.0/packaging/debian/changelog"
        tar -cf - -C "$tree" bytesight-2.1.0
        rm -rf "$tree" ;;
esac
""",
    "dpkg-parsechangelog": "echo 2.1.0-1\n",
    "dpkg-source": "touch bytesight_2.1.0-1.dsc bytesight_2.1.0-1.debian.tar.xz\n",
}


@dataclasses.dataclass(frozen=True, kw_only=True)
class ReleaseCase:
    """One run of the release command and what it must give; a misspelt
    field is a TypeError here, not a check left out."""

    name: str
    status: int
    # The builds named on its command line.
    args: list = dataclasses.field(default_factory=lambda: list(BUILDS))
    # The build whose tests fail: its file and SHA256SUMS must not be shipped.
    failing: str | None = None
    # The tool left off the PATH.
    missing: str | None = None
    # What dist/ must hold in the end, sorted; None leaves it unchecked.
    shipped: list | None = None
    # A line its output must hold.
    said: str | None = None
    # A line its standard error must hold.
    complained: str | None = None
    # The folder's .git: None, "folder", or "file" as in a git worktree.
    git: str | None = None
    # The files dist/ holds before the run, each its name as its bytes.
    in_dist: list = dataclasses.field(default_factory=list)
    # Whether build/ and dist/ must be left as they were, byte for byte.
    untouched: bool = False
    # The commit's time that git archive wrote into packaging/source_date,
    # with no SOURCE_DATE_EPOCH set; None sets SOURCE_DATE_EPOCH.
    source_date: str | None = None


EVERY_FILE = ["SHA256SUMS", "bytesight-2.1.0-windows-x86.zip", "bytesight_2.1.0_amd64.deb"]
SOURCE_FILES = ["bytesight-2.1.0.tar.gz", "bytesight_2.1.0-1.debian.tar.xz",
                "bytesight_2.1.0-1.dsc", "bytesight_2.1.0.orig.tar.gz"]
# The source tarball's name beside theirs differs only in what follows the
# version.
STATIC_FILES = ["bytesight-2.1.0-linux-amd64-static.tar.gz",
                "bytesight-2.1.0-linux-arm64-static.tar.gz"]
USAGE = "usage: packaging/release.sh [--no-tests] [--slow] [--skip-missing] [BUILD]..."
CASES = [
    ReleaseCase(name="every build passes", status=0, shipped=EVERY_FILE),
    ReleaseCase(name="the tests of a Linux build fail", failing="linux-amd64", status=1),
    ReleaseCase(name="the tests of the Windows build fail", failing="windows-x86", status=1),
    ReleaseCase(name="a tool of the Windows build is missing", missing="mandoc", status=1,
                shipped=[], said="release.sh: windows-x86 needs mandoc"),
    ReleaseCase(name="a tool of the native Linux build is missing", missing="dpkg-shlibdeps",
                status=1, shipped=[], said="release.sh: linux-amd64 needs dpkg-shlibdeps"),
    # The folder the command runs in has no .git, which the source release
    # is made from, however many of its tools there are.
    ReleaseCase(name="the source release outside a git checkout", args=["source"], status=1,
                shipped=[],
                said="release.sh: source needs .git (the source release is made from a git checkout)"),
    # Only the two builds' tools are there: the cross and static builds are
    # left out, each with a note.
    ReleaseCase(name="no build named, with --skip-missing", args=["--skip-missing"], status=0,
                shipped=EVERY_FILE, said="release.sh: linux-arm64 skipped: aarch64-linux-gnu-g++"),
    # Run from an unpacked source tarball, every build leaves the source
    # release out for want of a commit, without failing.
    ReleaseCase(name="no build named, outside a git checkout", args=["--skip-missing"], status=0,
                shipped=EVERY_FILE,
                said="release.sh: source left out: no .git here (an unpacked source release)"),
    # There, with no SOURCE_DATE_EPOCH, every file carries the release
    # commit's time, which the tarball recorded.
    ReleaseCase(name="outside a git checkout, the time the tarball recorded",
                args=["linux-amd64"], source_date="1234567890", status=0,
                shipped=["SHA256SUMS", "bytesight_2.1.0_amd64.deb"],
                said="release.sh: no git history: SOURCE_DATE_EPOCH=1234567890, the time of the"),
    # A git worktree's or a submodule's .git is a file: the whole release
    # holds the source release all the same.
    ReleaseCase(name="no build named, in a git worktree", args=["--skip-missing"], git="file",
                status=0, shipped=sorted(EVERY_FILE + SOURCE_FILES)),
    # The source build replaces its own tarball alone, not the static ones
    # whose names start as its does, and SHA256SUMS still lists them.
    ReleaseCase(name="the source release beside static tarballs", args=["source"],
                git="folder", in_dist=STATIC_FILES, status=0,
                shipped=sorted(["SHA256SUMS"] + SOURCE_FILES + STATIC_FILES)),
    # A usage error, after a build that exists, makes and deletes nothing.
    ReleaseCase(name="an unknown build", args=["linux-amd64", "nosuch"], git="folder",
                in_dist=EVERY_FILE, untouched=True, status=2,
                said="release.sh: no build named nosuch", complained=USAGE),
    ReleaseCase(name="an unknown option", args=["linux-amd64", "--nosuch"], git="folder",
                in_dist=EVERY_FILE, untouched=True, status=2,
                said="release.sh: unknown option --nosuch", complained=USAGE),
]


def shipped_file(build):
    """The name the release command wants of the build's file."""
    if build.startswith("windows-"):
        return "bytesight-2.1.0-" + build + ".zip"
    if build.endswith("-static"):
        return "bytesight-2.1.0-" + build + ".tar.gz"
    return "bytesight_2.1.0_" + build[len("linux-"):] + ".deb"


def make_path(folder, missing):
    """A folder of the stand-ins, without missing, and of the system's
    commands: the whole PATH of the run."""
    os.mkdir(folder)
    scripts = {name: STAND_INS.get(name, "exit 0\n")
               for name in list(STAND_INS) + TOOLS if name != missing}
    for name, body in scripts.items():
        path = os.path.join(folder, name)
        with open(path, "w") as handle:
            handle.write("#!/bin/sh\n" + body)
        os.chmod(path, stat.S_IRWXU)
    for name in SYSTEM_COMMANDS:
        found = shutil.which(name)
        if not found:
            fail("%s not found" % name)
        os.symlink(found, os.path.join(folder, name))


def contents(folder):
    """Every file under folder by its relative path, with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as handle:
                found[os.path.relpath(path, folder)] = handle.read()
    return found


def release(source, folder, case):
    """Runs the release command copied into folder; returns the run, what
    its dist/ holds, and whether build/ and dist/ are as they were."""
    os.makedirs(os.path.join(folder, "packaging"))
    for name in ("release.sh", "processors"):
        shutil.copy(os.path.join(source, "packaging", name), os.path.join(folder, "packaging"))
    # The project's version line, which the source release reads.
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as handle:
        handle.write('project(bytesight VERSION 2.1.0 DESCRIPTION "Hexadecimal lister"'
                     ' LANGUAGES CXX)\n')
    if case.git == "folder":
        os.mkdir(os.path.join(folder, ".git"))
    elif case.git == "file":
        with open(os.path.join(folder, ".git"), "w") as handle:
            handle.write("gitdir: /elsewhere/.git/worktrees/bytesight\n")
    dist = os.path.join(folder, "dist")
    os.makedirs(os.path.join(folder, "build", "linux-amd64"))
    with open(os.path.join(folder, "build", "linux-amd64", "tests.log"), "w") as handle:
        handle.write("an earlier run's log\n")
    os.mkdir(dist)
    for name in case.in_dist:
        with open(os.path.join(dist, name), "w") as handle:
            handle.write(name + "\n")
    before = {name: contents(os.path.join(folder, name)) for name in ("build", "dist")}
    # The README's figures of the files made are another check's concern.
    figures_check = os.path.join(folder, "tests", "packaging", "release_figures_check.py")
    os.makedirs(os.path.dirname(figures_check))
    with open(figures_check, "w") as handle:
        handle.write("import sys\nsys.exit(0)\n")
    path = os.path.join(folder, "path")
    make_path(path, case.missing)
    environment = {"PATH": path, "SOURCE_DATE_EPOCH": "1700000000", "BYTESIGHT_RELEASE_JOBS": "2",
                   "FAILING_BUILD": case.failing or "", "LC_ALL": "C"}
    if case.source_date is not None:
        with open(os.path.join(folder, "packaging", "source_date"), "w") as handle:
            handle.write(case.source_date + "\n")
        del environment["SOURCE_DATE_EPOCH"]
    completed = subprocess.run(
        [path + "/bash", os.path.join(folder, "packaging", "release.sh")] +
        case.args, env=environment, stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    after = {name: contents(os.path.join(folder, name)) for name in ("build", "dist")}
    sums = os.path.join(dist, "SHA256SUMS")
    listed = None
    if os.path.isfile(sums):
        with open(sums) as handle:
            listed = sorted(line.split()[-1] for line in handle if line.strip())
    return completed, sorted(os.listdir(dist)) if os.path.isdir(dist) else [], listed, \
        before == after


def problems_of(case, completed, shipped, listed, unchanged):
    problems = []
    if completed.returncode != case.status:
        problems.append("status %d, expected %d" % (completed.returncode, case.status))
    if case.shipped is not None and shipped != case.shipped:
        problems.append("dist/ holds %s, expected %s" % (shipped, case.shipped))
    if case.failing is not None and (shipped_file(case.failing) in shipped or
                                     "SHA256SUMS" in shipped):
        problems.append("dist/ holds %s" % shipped)
    # A run that passes sums every file dist/ holds.
    others = [name for name in shipped if name != "SHA256SUMS"]
    if case.status == 0 and listed is not None and listed != others:
        problems.append("SHA256SUMS lists %s, not %s" % (listed, others))
    if case.untouched and not unchanged:
        problems.append("build/ or dist/ changed")
    output = completed.stdout.decode(errors="replace")
    errors = completed.stderr.decode(errors="replace")
    if case.said is not None and case.said not in output + errors:
        problems.append("it did not say %r" % case.said)
    if case.complained is not None and case.complained not in errors.splitlines():
        problems.append("its standard error did not hold %r" % case.complained)
    if problems:
        problems.append("it said:\n" + output[-3000:] + "\nand on standard error:\n" +
                        errors[-2000:])
    return problems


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
    for case in CASES:
        with tempfile.TemporaryDirectory() as folder:
            problems = problems_of(case, *release(arguments.source, folder, case))
        if problems:
            failures += 1
            print("FAIL %s: %s" % (case.name, "\n  ".join(problems)))
        else:
            print("PASS " + case.name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
