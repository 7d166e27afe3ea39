#!/usr/bin/env python3
"""Holds the README's figures to the release files they describe: the size
of each file in the Releases table and of the program inside it, the
Linux each static program needs (the kernel version its C library was
built for, from the program's ABI note), the C library version the .deb
files depend on, and the amd64 package's file list; and runs the README's
commands for the amd64 static program on its .tar.gz. packaging/release.sh
runs it once it has made every release file; with --write it puts the
figures of the files in DIST into the README instead.

    release_figures_check.py --dist DIST --readme README.md [--write]
"""

import argparse
import collections
import os
import re
import shutil
import struct
import sys
import tarfile
import tempfile
import zipfile

from checks import elf_program_headers, fail, need_tool, read, run

# A row of the Releases table: the file, what it is for, and its sizes.
ROW = re.compile(r"^\| `(?P<name>[^`]+)` \| (?P<purpose>.*) \| (?P<kernel>[^|]*) \| "
                 r"(?P<sizes>\d+ KiB, \d+ KiB) \|$", re.M)
# The static programs' rows say which Linux they need.
NEEDS_LINUX = re.compile(r"\(Linux (?P<version>[0-9.]+) and later\)")
DEPENDS = re.compile(r"libc6 [0-9.]+ or later(?: \([0-9.]+ on [^)]*\))?")
# The listing of the amd64 package in the Package section.
PACKAGE_LISTING = re.compile(r"(?<=\| grep -v /\$\n)((?:[-dlrwx]{10} root/root .*\n)+)")

# The README's commands that unpack and run the amd64 static program.
STATIC_COMMANDS = re.compile(r"```sh\n(tar xzf (bytesight-\S+-linux-amd64-static\.tar\.gz)\n.*?)```",
                             re.S)

PT_NOTE = 4
NT_GNU_ABI_TAG = 1


def kib(size):
    return (size + 512) // 1024


# The README's sizes say how large a file is, not its last byte: every change
# of code or text moves them a little, and a stale figure is one that is far
# off.
SIZE_TOLERANCE = 0.15


def near(shown_kib, actual_kib):
    return abs(shown_kib - actual_kib) <= max(4, SIZE_TOLERANCE * actual_kib)


def packed_program(path, dpkg_deb):
    """The program's size inside a release file."""
    name = os.path.basename(path)
    if name.endswith(".deb"):
        for line in run([dpkg_deb, "-c", path]).stdout.decode().splitlines():
            if line.endswith(" ./usr/bin/bytesight"):
                return int(line.split()[2]), None
    elif name.endswith(".tar.gz"):
        with tarfile.open(path) as archive:
            member = next(m for m in archive.getmembers() if m.name.endswith("/bytesight"))
            return member.size, archive.extractfile(member).read()
    elif name.endswith(".zip"):
        with zipfile.ZipFile(path) as archive:
            return archive.getinfo("bytesight.exe").file_size, None
    fail("no program found in " + name)


def linux_needed(program):
    """The oldest Linux the program's C library starts on, from its ABI
    note, as "3.2"."""
    order, wide, _, entries = elf_program_headers(program)
    for entry in entries:
        kind, = struct.unpack_from(order + "I", program, entry)
        if kind != PT_NOTE:
            continue
        if wide:
            start, = struct.unpack_from(order + "Q", program, entry + 8)
            size, = struct.unpack_from(order + "Q", program, entry + 32)
        else:
            start, = struct.unpack_from(order + "I", program, entry + 4)
            size, = struct.unpack_from(order + "I", program, entry + 16)
        position = start
        while position + 12 <= start + size:
            name_size, description_size, note_type = struct.unpack_from(order + "III", program,
                                                                         position)
            name = program[position + 12:position + 12 + name_size]
            description = position + 12 + (name_size + 3) // 4 * 4
            if name == b"GNU\0" and note_type == NT_GNU_ABI_TAG:
                _, major, minor, patch = struct.unpack_from(order + "IIII", program, description)
                return "%d.%d" % (major, minor) + (".%d" % patch if patch else "")
            position = description + (description_size + 3) // 4 * 4
    fail("the static program has no ABI note")


def depends_phrase(versions):
    """"libc6 2.35 or later (2.34 on armel and armhf)" from each .deb's
    processor and the version it depends on."""
    common = collections.Counter(versions.values()).most_common(1)[0][0]
    others = collections.defaultdict(list)
    for processor, version in sorted(versions.items()):
        if version != common:
            others[version].append(processor)
    phrase = "libc6 %s or later" % common
    if others:
        phrase += " (%s)" % "; ".join("%s on %s" % (version, " and ".join(processors))
                                      for version, processors in sorted(others.items()))
    return phrase


def package_listing(dpkg_deb, path):
    lines = run([dpkg_deb, "-c", path]).stdout.decode().splitlines()
    return [line for line in lines if not line.endswith("/")]


def without_times(lines):
    """The lines without their times and sizes, which follow each build."""
    return [re.sub(r" +\d+ \d{4}-\d\d-\d\d \d\d:\d\d ", " ", line) for line in lines]


def check_static_commands(readme, dist):
    """The commands run one after another in a folder holding only the
    .tar.gz, each ending well, and the listing the program makes there of
    the unpacked README.md starts as it should."""
    shown = STATIC_COMMANDS.search(readme)
    if not shown:
        fail("the README shows no commands that unpack the amd64 static program")
    commands, name = shown.groups()
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(dist, name), folder)
        output = run(["sh", "-e", "-c", commands], cwd=folder,
                     env=dict(os.environ, MANPAGER="cat", PAGER="cat")).stdout
    if not output.startswith(b"000000  23 20 62 79 74 65 73 69 67 68 74 0a"):
        fail("the README's commands for the static program print\n%r" % output[:200])
    return len(commands.splitlines())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--write", action="store_true",
                        help="write the figures of the files in DIST into the README")
    arguments = parser.parse_args()
    dpkg_deb = need_tool("dpkg-deb", "dpkg")
    readme = read(arguments.readme).decode()
    problems = []

    def replace_row(match):
        path = os.path.join(arguments.dist, match.group("name"))
        if not os.path.exists(path):
            problems.append("%s is in the Releases table but not in %s" % (
                match.group("name"), arguments.dist))
            return match.group(0)
        program_size, program = packed_program(path, dpkg_deb)
        actual = (kib(os.path.getsize(path)), kib(program_size))
        sizes = "%d KiB, %d KiB" % actual
        shown_sizes = [int(figure) for figure in re.findall(r"\d+", match.group("sizes"))]
        if not all(near(shown, size) for shown, size in zip(shown_sizes, actual)):
            problems.append("%s: %s, not %s" % (match.group("name"), sizes, match.group("sizes")))
        elif not arguments.write:
            sizes = match.group("sizes")
        purpose = match.group("purpose")
        if program is not None:
            needed = "(Linux %s and later)" % linux_needed(program)
            shown = NEEDS_LINUX.search(purpose)
            if not shown or shown.group(0) != needed:
                problems.append("%s needs %s, the README says %s" % (
                    match.group("name"), needed, shown.group(0) if shown else "nothing"))
            purpose = NEEDS_LINUX.sub(needed, purpose) if shown else purpose + " " + needed
        return "| `%s` | %s | %s | %s |" % (match.group("name"), purpose, match.group("kernel"),
                                            sizes)

    readme, rows = ROW.subn(replace_row, readme)
    listed = set(re.findall(r"^\| `([^`]+)` \|", readme, flags=re.M)) - {"SHA256SUMS"}
    for name in sorted(set(os.listdir(arguments.dist)) - {"SHA256SUMS"} - listed):
        problems.append("%s is not in the Releases table" % name)

    debs = sorted(name for name in os.listdir(arguments.dist) if name.endswith(".deb"))
    versions = {}
    for name in debs:
        depends = run([dpkg_deb, "-f", os.path.join(arguments.dist, name), "Depends"]).stdout
        versions[name.split("_")[2][:-4]] = re.search(r"libc6 \(>= ([0-9.]+)\)",
                                                       depends.decode()).group(1)
    phrase = depends_phrase(versions)
    shown = DEPENDS.search(readme)
    if not shown or shown.group(0) != phrase:
        problems.append("the .deb files need %s, the README says %s" % (
            phrase, shown.group(0) if shown else "nothing"))
    readme = DEPENDS.sub(phrase, readme)

    amd64 = [name for name in debs if name.endswith("_amd64.deb")]
    shown = PACKAGE_LISTING.search(readme)
    if amd64 and shown:
        actual = package_listing(dpkg_deb, os.path.join(arguments.dist, amd64[0]))
        # The times and sizes are those of the build; a listing that differs
        # in them alone is left as it stands.
        if without_times(actual) != without_times(shown.group(1).splitlines()):
            problems.append("the amd64 package holds\n    %s\n  not, as the README lists,\n    %s" % (
                "\n    ".join(actual), "\n    ".join(shown.group(1).splitlines())))
            readme = readme.replace(shown.group(1), "".join(line + "\n" for line in actual))
    elif amd64:
        problems.append("the README has no listing of the amd64 package")

    commands = check_static_commands(readme, arguments.dist)

    if arguments.write:
        with open(arguments.readme, "w", encoding="utf-8") as handle:
            handle.write(readme)
        print("README figures written from %d release files" % rows)
        return 0
    if problems:
        fail("the README's figures are not those of the files in %s (%s --write mends "
             "them):\n  %s" % (arguments.dist, sys.argv[0], "\n  ".join(problems)))
    print("README: the sizes of %d release files and their programs, the Linux each static "
          "program needs, the C library the packages need and the amd64 package's files "
          "are those of %s; its %d commands for the static program run" % (
              rows, arguments.dist, commands))
    return 0


if __name__ == "__main__":
    sys.exit(main())
