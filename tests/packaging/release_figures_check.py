#!/usr/bin/env python3
"""Holds the figures the README and HACKING give of the release files to
the files they describe: in the README's table of release files (under
Install), the size of each file and of the program inside it, within the
tolerance the README states, and the Linux each static program needs (the
kernel version its C library was built for, from the program's ABI note);
the C library version the .deb files depend on; and in HACKING the amd64
package's file list, exactly as a package made with the SOURCE_DATE_EPOCH
it states lists it. It also runs the README's commands for the amd64
static program on its .tar.gz, and the command that each static .tar.gz's
own README gives to check it against SHA256SUMS, beside the release's
SHA256SUMS, where it must print what that README shows.
packaging/release.sh runs it on the files it has made, on every release file
once it has made them all; with --write it puts the figures of the files
into the two pages instead, and fails, writing nothing, where it would have
to word a row or a page lacks what it would write into.

    release_figures_check.py --dist DIST --readme README.md --hacking HACKING.md
                             [--write] [FILE]...

FILE names a file of DIST to check; with none, every file in DIST is
checked, and every row of the table of release files must name one of them.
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
import time
import zipfile

from checks import (elf_program_headers, fail, need_tool, processors, read, run,
                    shell_example_problems, shell_examples)

# A row of the table of release files: the file, what it is for, its kernel
# and its sizes.
ROW = re.compile(r"^\| `(?P<name>[^`]+)` \| (?P<purpose>.*) \| (?P<kernel>[^|]*) \| "
                 r"(?P<sizes>[^|]*?) ?\|$", re.M)
TABLE_NAME = re.compile(r"^\| `([^`]+)` \|")
SIZES = re.compile(r"^(\d+) KiB, (\d+) KiB$")
# The files of the source release hold no program: their rows give the
# file's size alone.
SOURCE_FILE = re.compile(r"^bytesight-[0-9.]+\.tar\.gz$"
                         r"|^bytesight_[^_]+\.(orig\.tar\.gz|dsc|debian\.tar\.xz)$")
SOURCE_SIZE = re.compile(r"^(\d+) KiB$")
# The static programs' rows say which Linux they need.
NEEDS_LINUX = re.compile(r"\(Linux (?P<version>[0-9.]+) and later\)")
DEPENDS = re.compile(r"libc6 (?P<common>[0-9.]+) or later(?: \((?P<others>[0-9.]+ on [^)]*)\))?")
# HACKING's listing of the amd64 package, made with the SOURCE_DATE_EPOCH
# its cpack command states, and a line of it.
PACKAGE_LISTING = re.compile(
    r"^\$ cd build/default && SOURCE_DATE_EPOCH=(?P<epoch>\d+) cpack -G DEB\n"
    r"(?:(?!\$ ).*\n)*"
    r"\$ TZ=UTC dpkg-deb -c (?P<deb>\S+) \| grep -v /\$\n"
    r"(?P<listing>(?:[-dlrwx]{10} root/root .*\n)+)", re.M)
LISTING_LINE = re.compile(r"^(?P<head>[-dlrwx]{10} \S+ +\d+) (?P<time>\d{4}-\d\d-\d\d \d\d:\d\d) "
                          r"(?P<path>.*)$")

# The README's commands that unpack and run the amd64 static program.
STATIC_COMMANDS = re.compile(r"```sh\n(tar xzf (bytesight-\S+-linux-amd64-static\.tar\.gz)\n.*?)```",
                             re.S)

PT_NOTE = 4
NT_GNU_ABI_TAG = 1


def kib(size):
    return (size + 512) // 1024


# The README's sizes say how large a file is, not its last byte: every change
# of code or text moves them a little, and a stale figure is one that is far
# off. The README says how far a size may be off, in these words.
SIZE_TOLERANCE_PERCENT = 15
SIZE_TOLERANCE_KIB = 4
TOLERANCE_STATED = re.compile(r"within\s+(?P<percent>\d+)\s+%\s+or\s+(?P<kib>\d+)\s+KiB\s+of\s+it")


def near(shown_kib, actual_kib):
    return abs(shown_kib - actual_kib) <= max(SIZE_TOLERANCE_KIB,
                                              SIZE_TOLERANCE_PERCENT / 100 * actual_kib)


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
    """The package's files as dpkg-deb lists them in UTC: the file kind and
    rights, owner, size, time and path of each, folders left out."""
    lines = run([dpkg_deb, "-c", path], env=dict(os.environ, TZ="UTC0")).stdout.decode()
    return [line for line in lines.splitlines() if not line.endswith("/")]


def listing_time(epoch):
    return time.strftime("%Y-%m-%d %H:%M", time.gmtime(epoch))


def listing_at(lines, epoch, problems):
    """The listing a package made with SOURCE_DATE_EPOCH=epoch gives, from
    one made at another time. CPack gives every file the time
    SOURCE_DATE_EPOCH, and nothing else in the listing follows it (the
    build stamp in the program has one width whatever the time), so the
    two differ in the times alone; a file of another time is a fault of
    the package, reported rather than mended."""
    times = {LISTING_LINE.match(line).group("time") for line in lines}
    made = os.environ.get("SOURCE_DATE_EPOCH")
    expected = {listing_time(int(made))} if made else times
    if len(times) != 1 or times != expected:
        problems.append("the amd64 package's files carry the times %s, not the one time "
                        "SOURCE_DATE_EPOCH (%s) gives" % (", ".join(sorted(times)), made))
    return [LISTING_LINE.sub(r"\g<head> %s \g<path>" % listing_time(epoch), line)
            for line in lines]


# The file those commands list with -C.
STATIC_LISTED = re.compile(r"^\./bytesight -C (\S+)$", re.M)


def check_static_commands(readme, dist):
    """The commands run one after another in a folder holding only the
    .tar.gz, each ending well, and the listing the program makes there of
    the unpacked file they name starts with that file's first bytes."""
    shown = STATIC_COMMANDS.search(readme)
    if not shown:
        fail("the README shows no commands that unpack the amd64 static program")
    commands, name = shown.groups()
    listed = STATIC_LISTED.search(commands)
    if not listed:
        fail("the README's commands for the static program list no file with ./bytesight -C")
    if not os.path.exists(os.path.join(dist, name)):
        fail("the README unpacks %s, which is not in %s" % (name, dist))
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(os.path.join(dist, name), folder)
        output = run(["sh", "-e", "-c", commands], cwd=folder,
                     env=dict(os.environ, MANPAGER="cat", PAGER="cat")).stdout
        start = read(os.path.join(folder, name[:-len(".tar.gz")], listed.group(1)))[:16]
    if not output.startswith(b"000000  " + " ".join("%02x" % byte for byte in start).encode()):
        fail("the README's commands for the static program print\n%r" % output[:200])
    return len(commands.splitlines())


def static_readme_sums_problems(dist, names):
    """The README in each static .tar.gz shows a command that checks it
    against SHA256SUMS, which prints what the README shows in a folder
    holding only the .tar.gz and the release's SHA256SUMS, as a user's
    download folder may."""
    sums = os.path.join(dist, "SHA256SUMS")
    if names and not os.path.exists(sums):
        return ["%s has no SHA256SUMS, which the static programs' READMEs check them against"
                % dist]
    problems = []
    for name in names:
        path = name[:-len(".tar.gz")] + "/README"
        with tarfile.open(os.path.join(dist, name)) as archive:
            if path not in archive.getnames():
                problems.append("%s holds no %s" % (name, path))
                continue
            readme = archive.extractfile(path).read().decode("ascii", errors="replace")
        examples = [(command, printed) for command, printed in shell_examples(readme)
                    if "SHA256SUMS" in command.split()]
        if not examples:
            problems.append("the README of %s shows no check against SHA256SUMS" % name)
            continue
        with tempfile.TemporaryDirectory() as folder:
            shutil.copy(os.path.join(dist, name), folder)
            shutil.copy(sums, folder)
            problems += ["the README of %s: %s" % (name, problem) for problem in
                         shell_example_problems(examples, folder, dict(os.environ, LC_ALL="C"))]
    return problems


def releases_section(readme):
    """Where the Install section, which holds the table of release files,
    starts and ends in the README."""
    start = readme.find("\n## Install\n")
    if start < 0:
        fail("the README has no Install section")
    end = readme.find("\n## ", start + 1)
    return start, end if end >= 0 else len(readme)


def shown_depends(readme):
    """The libc6 version the README gives each processor's .deb, from its
    phrase: the common one, and those named in brackets."""
    shown = DEPENDS.search(readme)
    if not shown:
        return None, {}
    claims = {row["debian"]: shown.group("common") for row in processors()}
    for part in (shown.group("others") or "").split("; "):
        if part:
            version, named = part.split(" on ", 1)
            claims.update((processor, version) for processor in named.split(" and "))
    return shown.group(0), claims


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--hacking", required=True)
    parser.add_argument("--write", action="store_true",
                        help="write the figures of the files in DIST into the README and HACKING")
    parser.add_argument("files", nargs="*", metavar="FILE",
                        help="the release files of DIST to check (default: every file there, "
                        "and the table of release files row by row)")
    arguments = parser.parse_args()
    dpkg_deb = need_tool("dpkg-deb", "dpkg")
    readme = read(arguments.readme).decode()
    hacking = read(arguments.hacking).decode()
    in_dist = sorted(set(os.listdir(arguments.dist)) - {"SHA256SUMS"})
    checked = arguments.files or in_dist
    # Problems --write mends by writing the files' figures, and those it
    # cannot: a row it would have to word, a file or a listing that is not
    # there, a package unlike the one the listing shows.
    problems, unmendable = [], []
    unmendable += ["%s is not in %s" % (name, arguments.dist)
                   for name in arguments.files if name not in in_dist]
    checked = [name for name in checked if name in in_dist]

    start, end = releases_section(readme)
    section = readme[start:end]
    stated = TOLERANCE_STATED.search(section)
    tolerance = "within %d %% or %d KiB of it" % (SIZE_TOLERANCE_PERCENT, SIZE_TOLERANCE_KIB)
    if not stated:
        unmendable.append("the README does not say how far a size may be off (%r)" % tolerance)
    elif (int(stated.group("percent")), int(stated.group("kib"))) != (SIZE_TOLERANCE_PERCENT,
                                                                       SIZE_TOLERANCE_KIB):
        problems.append("the README says a size may be %s, the check allows %s" % (
            " ".join(stated.group(0).split()), tolerance))
        section = section[:stated.start()] + tolerance + section[stated.end():]
    named_rows = {}
    for line in section.splitlines():
        cell = TABLE_NAME.match(line)
        if cell and cell.group(1) != "SHA256SUMS":
            named_rows[cell.group(1)] = ROW.match(line)
    for name, row in sorted(named_rows.items()):
        if row is None:
            unmendable.append("the row of %s in the table of release files is not | `file` | "
                              "for | kernel | sizes |" % name)
    lacking = [name for name in checked if name not in named_rows]
    if lacking:
        unmendable.append("the table of release files has no row of %s: add one for each (what "
                          "it is for, its kernel, its sizes left empty for --write)"
                          % ", ".join(lacking))
    without_file = sorted(set(named_rows) - set(in_dist))
    if without_file and not arguments.files and not arguments.write:
        problems += ["%s is in the table of release files but not in %s" % (name, arguments.dist)
                     for name in without_file]

    def replace_row(match):
        name = match.group("name")
        if name not in checked:
            return match.group(0)
        path = os.path.join(arguments.dist, name)
        if SOURCE_FILE.match(name):
            sizes = "%d KiB" % kib(os.path.getsize(path))
            shown_size = SOURCE_SIZE.match(match.group("sizes"))
            if not shown_size or not near(int(shown_size.group(1)), kib(os.path.getsize(path))):
                problems.append("%s: %s, not %s" % (name, sizes, match.group("sizes") or "nothing"))
            elif not arguments.write:
                sizes = match.group("sizes")
            return "| `%s` | %s | %s | %s |" % (name, match.group("purpose"), match.group("kernel"),
                                                sizes)
        program_size, program = packed_program(path, dpkg_deb)
        actual = (kib(os.path.getsize(path)), kib(program_size))
        sizes = "%d KiB, %d KiB" % actual
        shown_sizes = SIZES.match(match.group("sizes"))
        if not shown_sizes or not all(near(int(shown), size)
                                      for shown, size in zip(shown_sizes.groups(), actual)):
            problems.append("%s: %s, not %s" % (name, sizes, match.group("sizes") or "nothing"))
        elif not arguments.write:
            sizes = match.group("sizes")
        purpose = match.group("purpose")
        if program is not None:
            needed = "(Linux %s and later)" % linux_needed(program)
            shown = NEEDS_LINUX.search(purpose)
            if not shown or shown.group(0) != needed:
                problems.append("%s needs %s, the README says %s" % (
                    name, needed, shown.group(0) if shown else "nothing"))
            purpose = NEEDS_LINUX.sub(needed, purpose) if shown else purpose + " " + needed
        return "| `%s` | %s | %s | %s |" % (name, purpose, match.group("kernel"), sizes)

    section = ROW.sub(replace_row, section)
    readme = readme[:start] + section + readme[end:]

    debs = [name for name in checked if name.endswith(".deb")]
    if debs:
        phrase, versions = shown_depends(readme)
        for name in debs:
            depends = run([dpkg_deb, "-f", os.path.join(arguments.dist, name), "Depends"]).stdout
            versions[name.split("_")[2][:-4]] = re.search(r"libc6 \(>= ([0-9.]+)\)",
                                                           depends.decode()).group(1)
        actual_phrase = depends_phrase(versions)
        if phrase is None:
            unmendable.append("the README says nothing of the C library the .deb files need "
                              "(libc6 VERSION or later)")
        elif phrase != actual_phrase:
            problems.append("the .deb files need %s, the README says %s" % (actual_phrase, phrase))
        readme = DEPENDS.sub(actual_phrase, readme)

    amd64 = [name for name in debs if name.endswith("_amd64.deb")]
    shown = PACKAGE_LISTING.search(hacking)
    if amd64 and not shown:
        unmendable.append("HACKING has no listing of the amd64 package, made with a "
                          "SOURCE_DATE_EPOCH it states")
    elif amd64:
        if shown.group("deb") != amd64[0]:
            problems.append("HACKING lists %s, not %s" % (shown.group("deb"), amd64[0]))
        actual = listing_at(package_listing(dpkg_deb, os.path.join(arguments.dist, amd64[0])),
                            int(shown.group("epoch")), unmendable)
        if actual != shown.group("listing").splitlines():
            problems.append("made with SOURCE_DATE_EPOCH=%s, the amd64 package holds\n    %s\n"
                            "  not, as HACKING lists,\n    %s" % (
                                shown.group("epoch"), "\n    ".join(actual),
                                "\n    ".join(shown.group("listing").splitlines())))
        hacking = (hacking[:shown.start("deb")] + amd64[0]
                   + hacking[shown.end("deb"):shown.start("listing")]
                   + "".join(line + "\n" for line in actual) + hacking[shown.end("listing"):])

    commands = 0
    if any(name.endswith("-linux-amd64-static.tar.gz") for name in checked):
        commands = check_static_commands(readme, arguments.dist)
    # Their own READMEs are no text of this README's, which --write mends.
    static = [name for name in checked if name.endswith("-static.tar.gz")]
    sums_problems = static_readme_sums_problems(arguments.dist, static)
    if sums_problems and not arguments.write:
        fail("the static programs' READMEs and %s/SHA256SUMS:\n  %s" % (
            arguments.dist, "\n  ".join(sums_problems)))

    if arguments.write:
        if unmendable:
            fail("nothing written, since --write cannot mend these:\n  " + "\n  ".join(unmendable))
        for path, text in ((arguments.readme, readme), (arguments.hacking, hacking)):
            with open(path, "w", encoding="utf-8") as handle:
                handle.write(text)
        print("README and HACKING figures written from %d release files%s" % (
            len(checked), "; the rows of %s are left as they were, with no file in %s" % (
                ", ".join(without_file), arguments.dist)
            if without_file and not arguments.files else ""))
        return 0
    problems += unmendable
    if problems:
        fail("the README's and HACKING's figures are not those of the files in %s (%s --write "
             "mends the figures):\n  %s" % (arguments.dist, sys.argv[0], "\n  ".join(problems)))
    print("README and HACKING: their figures of %s in %s are theirs (the sizes of the files and "
          "their programs, within the tolerance the README states, the Linux each static "
          "program needs, the C library the packages need, the amd64 package's files)%s" % (
              ", ".join(checked), arguments.dist,
              "; its %d commands for the static program run" % commands if commands else "")
          + ("; the README in each of the %d static .tar.gz files checks it against "
             "SHA256SUMS as it shows" % len(static) if static else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
