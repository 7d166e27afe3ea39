#!/usr/bin/env python3
"""Builds the program twice from copies of the source in two different
folders with the same SOURCE_DATE_EPOCH and checks that the results are
the same bytes. Then checks the build stamp: its form, that it follows
SOURCE_DATE_EPOCH, that it leaves the program's size as it is (HACKING's
package listing depends on that), that a rebuild carries the
time of that rebuild, and that a build with the SOURCE_DATE_EPOCH of the
example in HACKING prints the version line HACKING shows."""

import argparse
import calendar
import filecmp
import os
import re
import shutil
import sys
import tempfile
import time

from checks import LAYER_LIBRARIES, fail, read, run

# 1 Nov 2023 20:04:30 UTC: a one-digit day shows the space padding.
EPOCH = 1698869070
EPOCH_STAMP = b"Nov  1 2023 20:04:30"
# 29 Feb 2024 23:59:59 UTC, for the rebuild.
LATER_EPOCH = 1709251199
LATER_STAMP = b"Feb 29 2024 23:59:59"

STAMP_FORM = re.compile(rb"^bytesight \S+ \(([A-Z][a-z]{2} [ 123][0-9] [0-9]{4} "
                        rb"[0-2][0-9]:[0-5][0-9]:[0-5][0-9])\)\n")

# HACKING's example of a build with a stated SOURCE_DATE_EPOCH and the
# version line it prints.
EXAMPLE = re.compile(rb"^\$ SOURCE_DATE_EPOCH=(?P<epoch>\d+) cmake --build "
                     rb"--preset default\n"
                     rb"\$ build/default/bytesight -V \| head -1\n(?P<line>.*\n)", re.M)

# Debug information is where folder paths would show, so the copies are
# built with it.
BUILD_TYPE = "RelWithDebInfo"


LEFT_OUT = (".git", "build", "out", "dist", "__pycache__")


def copy_source(source, destination):
    """The source's files, without its build folders, in folders and files
    of the copy's own: the tree may be read-only (an unpacked release on a
    read-only share), and the copy is built in and changed. A file keeps
    only whether it is executable."""
    for folder, folders, files in os.walk(source):
        folders[:] = sorted(name for name in folders if name not in LEFT_OUT)
        copied = os.path.join(destination, os.path.relpath(folder, source))
        os.makedirs(copied, mode=0o755, exist_ok=True)
        os.chmod(copied, 0o755)
        for name in files:
            if name in LEFT_OUT:
                continue
            target = os.path.join(copied, name)
            shutil.copyfile(os.path.join(folder, name), target)
            executable = os.stat(os.path.join(folder, name)).st_mode & 0o111
            os.chmod(target, 0o755 if executable else 0o644)


class Builder:
    def __init__(self, arguments):
        self.arguments = arguments

    def configure(self, source, build):
        command = [self.arguments.cmake, "-S", source, "-B", build, "-G", self.arguments.generator,
                   "-DCMAKE_BUILD_TYPE=" + BUILD_TYPE,
                   "-DCMAKE_CXX_COMPILER=" + self.arguments.compiler,
                   "-DBYTESIGHT_BUILD_TESTS=OFF"]
        if self.arguments.make_program:
            command.append("-DCMAKE_MAKE_PROGRAM=" + self.arguments.make_program)
        run(command)

    def build(self, build, epoch):
        environment = {name: value for name, value in os.environ.items()
                       if name != "SOURCE_DATE_EPOCH"}
        if epoch is not None:
            environment["SOURCE_DATE_EPOCH"] = str(epoch)
        run([self.arguments.cmake, "--build", build, "-j2"], env=environment)


def stamp_of(program):
    version = run([program, "-V"]).stdout
    match = STAMP_FORM.match(version)
    if not match:
        fail("version line not of the form 'bytesight V (Mmm dd yyyy hh:mm:ss)': %r" % version)
    return match.group(1)


def check_same(first, second, name):
    if not filecmp.cmp(os.path.join(first, name), os.path.join(second, name), shallow=False):
        fail("%s differs between the two builds" % name)


def check_stamp_follows_builds(builder, source, build, hacking):
    program = os.path.join(build, "bytesight")
    size = os.path.getsize(program)
    # Nothing changed but the time: the stamp is still the new build's.
    builder.build(build, LATER_EPOCH)
    if stamp_of(program) != LATER_STAMP:
        fail("rebuild kept the stamp %r" % stamp_of(program))
    if os.path.getsize(program) != size:
        fail("another SOURCE_DATE_EPOCH made the program %d bytes, not %d"
             % (os.path.getsize(program), size))
    example = EXAMPLE.search(read(hacking))
    if not example:
        fail("HACKING shows no build with a SOURCE_DATE_EPOCH and the version line it prints")
    builder.build(build, int(example.group("epoch")))
    line = run([program, "-V"]).stdout.split(b"\n")[0] + b"\n"
    if line != example.group("line"):
        fail("built with SOURCE_DATE_EPOCH=%s, the program prints %r, not %r as HACKING shows"
             % (example.group("epoch").decode(), line, example.group("line")))
    # A source change: the stamp is the time of the build that made it.
    with open(os.path.join(source, "cli", "main.cpp"), "a") as handle:
        handle.write("\n")
    before = int(time.time())
    builder.build(build, None)
    after = int(time.time())
    stamp = stamp_of(program).decode()
    made = calendar.timegm(time.strptime(stamp, "%b %d %Y %H:%M:%S"))
    if not before <= made <= after:
        fail("stamp %s is not the time of the build (%d..%d UTC)" % (stamp, before, after))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--compiler", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--make-program", default="")
    parser.add_argument("--hacking", required=True)
    arguments = parser.parse_args()
    builder = Builder(arguments)
    with tempfile.TemporaryDirectory() as folder:
        # One build folder inside its source and one beside it: both layouts
        # must give the same bytes.
        first_source = os.path.join(folder, "first")
        first_build = os.path.join(first_source, "build")
        second_source = os.path.join(folder, "second", "bytesight-copy")
        second_build = os.path.join(folder, "second", "out-of-tree")
        for source, build in ((first_source, first_build), (second_source, second_build)):
            copy_source(arguments.source, source)
            builder.configure(source, build)
            builder.build(build, EPOCH)
        for name in ["bytesight"] + ["lib%s.a" % layer for layer in LAYER_LIBRARIES]:
            check_same(first_build, second_build, name)
        if stamp_of(os.path.join(first_build, "bytesight")) != EPOCH_STAMP:
            fail("SOURCE_DATE_EPOCH=%d gave the stamp %r, expected %r"
                 % (EPOCH, stamp_of(os.path.join(first_build, "bytesight")), EPOCH_STAMP))
        check_stamp_follows_builds(builder, first_source, first_build, arguments.hacking)
    print("reproducible: two folders gave the same program; the stamp follows each build, "
          "leaves its size alone and is the one HACKING shows for its SOURCE_DATE_EPOCH")


if __name__ == "__main__":
    sys.exit(main())
