#!/usr/bin/env python3
"""Holds bench/README.md's simulated and counted figures to what the scripts
give now: llvm-mca's cycles of the x86 kernels (bench/x86_mca.sh) and of the
ARM ones (bench/neon_mca.sh arm64 and armhf), and callgrind's instructions
of the AVX2 kernel (bench/callgrind_counts.sh). These depend on the compiler
and the code alone, not on the machine or its load, so the page gives each
table between two markers, its first line naming the command and the
compiler (and llvm-mca) that made it:

    <!-- figures: x86 -->
    `bench/x86_mca.sh`, with g++ (...) 12.2.0 and llvm-mca-14 (...):

    (the command's output)
    <!-- end of figures -->

Every command builds what it measures in a folder of its own under WORK.
A table made with another compiler or llvm-mca than the one at hand, or
whose tools are missing, is skipped with a note on a developer's machine
and fails in CI, where .ci/run installs them. With --write the tables of
every command that runs here are written into the page instead.

    figures_check.py [--source SOURCE] [--work WORK] [--write]
"""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging"))
from checks import SKIPPED, in_ci  # noqa: E402

BLOCK = re.compile(r"^<!-- figures: (?P<name>[\w-]+) -->\n(?P<text>.*?)^<!-- end of figures -->$",
                   re.M | re.S)
MCA = ("llvm-mca-14", "llvm-14")
PROGRAM_BUILD = "program"

# Each table: its marker's name, its command (WORK stands for the work
# folder), the compilers whose versions it depends on (tool, Debian
# package), the other tools it needs and whether llvm-mca made it. The x86
# tables need a compiler for x86-64 itself, and callgrind's counts the AVX2
# kernel running here.
TABLES = [
    dict(name="x86", command=["bench/x86_mca.sh", "WORK/x86-mca"],
         compilers=[("g++", "g++")], tools=[("qemu-x86_64", "qemu-user"), ("objdump", "binutils")],
         mca=True, x86=True),
    dict(name="arm64", command=["bench/neon_mca.sh", "arm64", "WORK/neon-mca"],
         compilers=[("aarch64-linux-gnu-g++", "g++-aarch64-linux-gnu")],
         tools=[("qemu-aarch64", "qemu-user")], mca=True, x86=False),
    dict(name="armhf", command=["bench/neon_mca.sh", "armhf", "WORK/neon-mca-armhf"],
         compilers=[("arm-linux-gnueabihf-g++", "g++-arm-linux-gnueabihf")],
         tools=[("qemu-arm", "qemu-user")], mca=True, x86=False),
    dict(name="callgrind",
         command=["bench/callgrind_counts.sh", "WORK/%s/bytesight" % PROGRAM_BUILD,
                  "WORK/callgrind"],
         compilers=[("g++", "g++")], tools=[("valgrind", "valgrind")], mca=False, x86=True),
]
# What every command builds or runs with.
COMMON_TOOLS = [("cmake", "cmake"), ("ninja", "ninja-build"), ("python3", "python3")]


def first_line(command):
    completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return completed.stdout.decode(errors="replace").strip().splitlines()[0]


def heading(table):
    """The table's first line: its command and the versions that made it."""
    made_with = [first_line([compiler, "--version"]) for compiler, _ in table["compilers"]]
    if table["mca"]:
        version = [line.strip() for line in
                   subprocess.run([MCA[0], "--version"], stdout=subprocess.PIPE).stdout.decode()
                   .splitlines() if "LLVM version" in line][0]
        made_with.append("%s (%s)" % (MCA[0], version))
    command = "`%s`" % table["command"][0]
    if table["name"] == "callgrind":
        command += ", the program built by `cmake --preset default`"
    return "%s, with %s:" % (command, " and ".join(made_with))


def missing_tools(table):
    needed = COMMON_TOOLS + table["compilers"] + table["tools"] + ([MCA] if table["mca"] else [])
    return ["%s (Debian package %s)" % (tool, package) for tool, package in needed
            if not shutil.which(tool)]


def run_command(table, source, work):
    """(output, None, None), or (None, "fail" or "skip", why) where the
    command gives no table here."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("BYTESIGHT_MCA_")}  # the scripts' own defaults
    if table["name"] == "callgrind":
        folder = os.path.join(work, PROGRAM_BUILD)
        for command in (["cmake", "--preset", "default", "-B", folder, "--no-warn-unused-cli",
                         "-DBYTESIGHT_BUILD_TESTS=OFF"],
                        ["cmake", "--build", folder, "--target", "bytesight"]):
            completed = subprocess.run(command, cwd=source, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
            if completed.returncode != 0:
                return None, "fail", "%s failed:\n%s" % (" ".join(command),
                                                         completed.stdout.decode(errors="replace"))
    command = [part.replace("WORK", work) for part in table["command"]]
    completed = subprocess.run(command, cwd=source, env=environment, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    errors = completed.stderr.decode(errors="replace")
    if table["name"] == "callgrind" and completed.returncode == 2:
        return None, "skip", errors.strip()
    if completed.returncode != 0:
        return None, "fail", "%s exited with %d:\n%s" % (" ".join(command), completed.returncode,
                                                        errors)
    return completed.stdout.decode(), None, None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    parser.add_argument("--work", help="the builds' folder (SOURCE/build/bench-figures)")
    parser.add_argument("--write", action="store_true",
                        help="write the tables the commands give here into bench/README.md")
    arguments = parser.parse_args()
    source = os.path.realpath(arguments.source)
    work = os.path.realpath(arguments.work or os.path.join(source, "build", "bench-figures"))
    os.makedirs(work, exist_ok=True)
    page_path = os.path.join(source, "bench", "README.md")
    with open(page_path, encoding="utf-8") as handle:
        page = handle.read()
    blocks = {match.group("name"): match for match in BLOCK.finditer(page)}

    failures, skips, written, checked = [], [], {}, []
    strict = in_ci()
    for table in TABLES:
        name = table["name"]
        started = time.monotonic()
        if name not in blocks:
            failures.append("%s: bench/README.md has no <!-- figures: %s --> ... "
                            "<!-- end of figures --> to hold its table" % (name, name))
            continue
        lacking = missing_tools(table)
        if lacking:
            (failures if strict else skips).append(
                "%s: %s not found%s" % (name, ", ".join(lacking),
                                        "; CI must install what is missing" if strict else ""))
            continue
        if table["x86"] and not first_line(["g++", "-dumpmachine"]).startswith("x86_64"):
            skips.append("%s: g++ here does not build for x86-64" % name)
            continue
        shown = blocks[name].group("text")
        top = heading(table)
        shown_top = shown.splitlines()[0] if shown else ""
        if shown_top != top and not arguments.write:
            made_with = [line.split(", with ", 1)[-1].rstrip(":") for line in (shown_top, top)]
            note = ("%s: the table was made with %s,\n  here it would be made with %s "
                    "(--write makes it again)" % (name, made_with[0], made_with[1]))
            (failures if strict else skips).append(note)
            continue
        output, outcome, why = run_command(table, source, work)
        if output is None:
            (failures if outcome == "fail" else skips).append("%s: %s" % (name, why))
            continue
        made = top + "\n\n" + output
        print("%s: %.0f s" % (name, time.monotonic() - started))
        if arguments.write:
            written[name] = made
        elif made != shown:
            difference = difflib.unified_diff(shown.splitlines(True), made.splitlines(True),
                                              "bench/README.md", "now")
            failures.append("%s: bench/README.md's table is not what %s gives now (--write "
                            "writes it):\n%s" % (name, table["command"][0], "".join(difference)))
        else:
            checked.append(name)

    if arguments.write:
        page = BLOCK.sub(lambda match: match.group(0) if match.group("name") not in written else
                         "<!-- figures: %s -->\n%s<!-- end of figures -->" % (
                             match.group("name"), written[match.group("name")]), page)
        with open(page_path, "w", encoding="utf-8") as handle:
            handle.write(page)
        print("bench/README.md: written the tables of %s" % (", ".join(written) or "nothing"))
        left = failures + skips
        if left:
            print("FAIL: not written:\n  " + "\n  ".join(left))
            return 1
        return 0
    if failures:
        print("FAIL: " + "\n  ".join(failures + skips))
        return 1
    if skips:
        print("SKIP: " + "\n  ".join(skips))
        if checked:
            print("the tables of %s are those the commands give now" % ", ".join(checked))
        return SKIPPED
    print("bench/README.md: the tables of %s are those the commands give now" % ", ".join(checked))
    return 0


if __name__ == "__main__":
    sys.exit(main())
