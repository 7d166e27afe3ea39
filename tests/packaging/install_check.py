#!/usr/bin/env python3
"""Installs the build into a staging folder through DESTDIR and into a
plain prefix, and checks that exactly the program, its manual page and
its copyright land where the prefix says, and that every user can read
them: each folder the installation made 0755, the program 0755 and the
other files 0644, though it runs under umask 077."""

import argparse
import os
import stat
import subprocess
import sys
import tempfile

from checks import EXECUTABLE_MODE, FILE_MODE, FOLDER_MODE, RESTRICTIVE_UMASK, fail, read, run

EXPECTED = {
    "bin/bytesight": None,  # compared by running it
    "share/man/man1/bytesight.1": "packaging/bytesight.1",
    "share/doc/bytesight/copyright": "LICENSE",
}


def installed_files(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def check_modes(root):
    """The installation made root itself and every folder below it."""
    paths, problems = [root], []
    for folder, folders, files in os.walk(root):
        paths += [os.path.join(folder, name) for name in folders + files]
    for path in paths:
        mode = stat.S_IMODE(os.lstat(path).st_mode)
        wanted = (FOLDER_MODE if os.path.isdir(path) else
                  EXECUTABLE_MODE if os.path.basename(path) == "bytesight" else FILE_MODE)
        if mode != wanted:
            problems.append("%s is %04o, not %04o" % (path, mode, wanted))
    if problems:
        fail("installed under umask %03o:\n  %s" % (RESTRICTIVE_UMASK, "\n  ".join(problems)))


def check_tree(root, prefix_inside, source, program):
    check_modes(root)
    found = installed_files(root)
    wanted = {os.path.join(prefix_inside, path) for path in EXPECTED}
    if found != wanted:
        fail("installed %s, expected %s" % (sorted(found), sorted(wanted)))
    for path, origin in EXPECTED.items():
        installed = os.path.join(root, prefix_inside, path)
        if origin and read(installed) != read(os.path.join(source, origin)):
            fail("%s differs from %s" % (installed, origin))
    installed_program = os.path.join(root, prefix_inside, "bin/bytesight")
    if not os.access(installed_program, os.X_OK):
        fail(installed_program + " is not executable")
    if run([installed_program, "-V"]).stdout != run([program, "-V"]).stdout:
        fail("the installed program is not the one built")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--program", required=True)
    arguments = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        staging = os.path.join(folder, "staging")
        run([arguments.cmake, "--install", arguments.build, "--prefix", "/opt/bytesight"],
            env=dict(os.environ, DESTDIR=staging), umask=RESTRICTIVE_UMASK)
        check_tree(staging, "opt/bytesight", arguments.source, arguments.program)

        prefix = os.path.join(folder, "prefix")
        environment = {name: value for name, value in os.environ.items() if name != "DESTDIR"}
        run([arguments.cmake, "--install", arguments.build, "--prefix", prefix], env=environment,
            umask=RESTRICTIVE_UMASK)
        check_tree(prefix, "", arguments.source, arguments.program)
    print("install: DESTDIR and --prefix give bin, man1 and doc as expected, every folder and "
          "the program 0755 and the other files 0644 under umask %03o" % RESTRICTIVE_UMASK)


if __name__ == "__main__":
    sys.exit(main())
