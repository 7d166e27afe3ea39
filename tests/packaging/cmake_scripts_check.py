#!/usr/bin/env python3
"""Runs the build's own CMake scripts on small inputs.

cmake/windows_text.cmake writes the texts of the Windows folder: a good
source must come out with CR LF line ends and the release number in place,
and one that XP's Notepad would show wrongly must stop the build with the
reason and write nothing.

cmake/static_readme.cmake writes the static program's README: a good
source must come out with LF line ends and the release, the processor,
its description and the Linux of the program's ABI note in place (the
description of every row of packaging/processors whole, and CMake's name
for a processor without a row), and one that is not ASCII, names a value
the script does not fill in or comes with a program without an ABI note
must stop the build with the reason and write nothing.

cmake/build_stamp.cmake writes the build's time into a source file at
every build: it must write the time of SOURCE_DATE_EPOCH where there is no
file or the file holds another time, and leave a file that holds this
time untouched, so that a build with nothing changed links nothing.

Two guards that no preset reaches must still stop the build, naming what
is wrong: the Linux toolchain file without a processor or with one that
packaging/processors lacks, and the Debian package's script on a program
whose symbol versions cannot be read or name no GLIBC_ version.

The Debian package's script must give a tree staged under umask 077 from a
read-only source 0755 folders and a 0644 changelog. cmake/archive_members.cmake,
run by CPack on the files it made, must give every member of a .tar.gz
(pax and GNU headers), .zip and .deb packed by another user under umask
077 root as owner and the release modes, leaving their order, names, times
and contents as they were, and must leave such an archive as it is once
it has been through."""

import argparse
import gzip
import io
import os
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile

from checks import ar_member_problems, processors, tar_member_problems, zip_member_problems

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


# The static README's cases: the source, the processor, what readelf
# --notes prints of the program, and the text written or the reason it is
# refused. The processor is looked up in packaging/processors.
ABI_NOTE = "  GNU  0x00000010  NT_GNU_ABI_TAG (ABI version tag)\n    OS: Linux, ABI: %s\n"
STATIC_SOURCE = b"bytesight @VERSION@ (@ARCHITECTURE@)\n  @PROCESSOR@\nfrom Linux @LINUX@ on\n"
RISCV64 = b"bytesight 9.8.7 (riscv64)\n  64-bit RISC-V Linux (RV64GC)\nfrom Linux %s on\n"
STATIC_CASES = [
    ("a good text", STATIC_SOURCE, "riscv64", ABI_NOTE % "3.2.0", RISCV64 % b"3.2"),
    ("a good text checked out with CR LF", STATIC_SOURCE.replace(b"\n", b"\r\n"), "riscv64",
     ABI_NOTE % "4.15.0", RISCV64 % b"4.15"),
    ("an ABI note with a patch level", STATIC_SOURCE, "riscv64", ABI_NOTE % "2.6.32",
     RISCV64 % b"2.6.32"),
    ("a processor without a row", STATIC_SOURCE, "loong64", ABI_NOTE % "5.19.0",
     b"bytesight 9.8.7 (loong64)\n  loongarch64 Linux\nfrom Linux 5.19 on\n"),
    ("UTF-8", b"bytesight \xe2\x80\x94 @VERSION@\n", "riscv64", ABI_NOTE % "3.2.0", NOT_ASCII),
    ("no line end at the end", b"bytesight @VERSION@", "riscv64", ABI_NOTE % "3.2.0",
     NO_LINE_END),
    ("a misspelt name", b"bytesight @VERSON@\n", "riscv64", ABI_NOTE % "3.2.0",
     b"holds @VERSON@, which is not a name this script fills in"),
    ("a program without an ABI note", STATIC_SOURCE, "riscv64", "",
     b"has no ABI note that names the Linux it needs"),
]
# Each processor's description, whole, in a README that gives it alone.
STATIC_CASES += [("the description of " + row["debian"], b"@PROCESSOR@\n", row["debian"],
                  ABI_NOTE % "3.2.0", row["description"].encode() + b"\n")
                 for row in processors()]


def text_script_problem(command, output_path, expected, writes):
    """Runs a script that writes a text from its source: None where it
    wrote expected, or, where it must refuse (writes false), where it
    failed with expected in its message and wrote nothing; else the
    problem."""
    completed = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
    written = None
    if os.path.exists(output_path):
        with open(output_path, "rb") as handle:
            written = handle.read()
    if writes:
        return None if completed.returncode == 0 and written == expected else \
            "status %d, wrote %r" % (completed.returncode, written)
    # The message breaks its line where it will: compare it joined.
    said = b" ".join(completed.stdout.split())
    return None if completed.returncode != 0 and expected in said and written is None else \
        "status %d, wrote %r, said %r" % (completed.returncode, written, completed.stdout)


def windows_text_problems(cmake, scripts):
    """Each case of CASES through windows_text.cmake: (name, problem or
    None)."""
    problems = []
    for name, source, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            source_path = os.path.join(folder, "README.txt.in")
            output_path = os.path.join(folder, "README.txt")
            with open(source_path, "wb") as handle:
                handle.write(source)
            problem = text_script_problem(
                [cmake, "-DINPUT=" + source_path, "-DOUTPUT=" + output_path, "-DVERSION=9.8.7",
                 "-P", os.path.join(scripts, "windows_text.cmake")],
                output_path, expected, expected is GOOD_OUTPUT)
        problems.append(("windows_text.cmake: " + name, problem))
    return problems


def static_readme_problems(cmake, source):
    """Each case of STATIC_CASES through static_readme.cmake, with
    packaging/processors and a readelf that prints the case's notes:
    (name, problem or None)."""
    problems = []
    for name, text, architecture, notes, expected in STATIC_CASES:
        with tempfile.TemporaryDirectory() as folder:
            source_path = os.path.join(folder, "README.in")
            output_path = os.path.join(folder, "README")
            readelf = os.path.join(folder, "readelf")
            with open(source_path, "wb") as handle:
                handle.write(text)
            with open(readelf, "w", encoding="ascii") as handle:
                handle.write("#!/bin/sh\nprintf '%%s' '%s'\n" % notes)
            os.chmod(readelf, 0o755)
            problem = text_script_problem(
                [cmake, "-DINPUT=" + source_path, "-DOUTPUT=" + output_path, "-DVERSION=9.8.7",
                 "-DARCHITECTURE=" + architecture,
                 "-DPROCESSORS=" + os.path.join(source, "packaging", "processors"),
                 "-DMACHINE=loongarch64", "-DREADELF=" + readelf,
                 "-DPROGRAM=" + os.path.join(folder, "bytesight"),
                 "-P", os.path.join(source, "cmake", "static_readme.cmake")],
                output_path, expected, expected.endswith(b"\n"))
        problems.append(("static_readme.cmake: " + name, problem))
    return problems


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


def staged_modes_problems(cmake, source):
    """debian_package.cmake on a stage that umask 077 made (folders 0700)
    with a changelog from a read-only tree (0444)."""
    with tempfile.TemporaryDirectory() as folder:
        stage = os.path.join(folder, "stage")
        pages = os.path.join(stage, "usr", "share", "man", "man1")
        os.makedirs(pages, mode=0o700)
        os.makedirs(os.path.join(stage, "usr", "share", "doc", "bytesight"), mode=0o700)
        for path in [os.path.join(stage, "usr"), os.path.join(stage, "usr", "share")]:
            os.chmod(path, 0o700)
        with open(os.path.join(pages, "bytesight.1"), "w") as handle:
            handle.write(".TH BYTESIGHT 1\n")
        os.chmod(os.path.join(pages, "bytesight.1"), 0o644)
        changelog = os.path.join(folder, "changelog")
        with open(changelog, "w") as handle:
            handle.write("bytesight (1.0) unstable; urgency=low\n")
        os.chmod(changelog, 0o444)
        options = {"CPACK_GENERATOR": "DEB", "CPACK_BYTESIGHT_GZIP": "gzip",
                   "CPACK_TEMPORARY_DIRECTORY": stage, "CPACK_PACKAGING_INSTALL_PREFIX": "/usr",
                   "CPACK_BYTESIGHT_MANDIR": "share/man",
                   "CPACK_BYTESIGHT_DOCDIR": "share/doc/bytesight",
                   "CPACK_BYTESIGHT_CHANGELOG": changelog}
        completed = subprocess.run(
            [cmake] + ["-D%s=%s" % item for item in options.items()] +
            ["-P", os.path.join(source, "cmake", "debian_package.cmake")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if completed.returncode != 0:
            return ["status %d\n%s" % (completed.returncode, completed.stdout.decode())]
        problems = []
        for path, folders, files in os.walk(stage):
            for name in folders + files:
                full = os.path.join(path, name)
                mode = stat.S_IMODE(os.stat(full).st_mode)
                wanted = 0o755 if name in folders else 0o644
                if mode != wanted:
                    problems.append("%s is %04o, not %04o" % (
                        os.path.relpath(full, stage), mode, wanted))
        return problems


# The members of the archives packed by another user under umask 077:
# name, tar type, mode, contents. Names past 100 bytes take a pax record or
# a GNU long-name header; a user name past 32 bytes takes a pax record.
STRANGER_MEMBERS = [
    ("top", tarfile.DIRTYPE, 0o700, b""),
    ("top/program", tarfile.REGTYPE, 0o700, b"\x7fELF program"),
    ("top/README.md", tarfile.REGTYPE, 0o600, b"# read me\n"),
    ("top/bytesight.1", tarfile.REGTYPE, 0o444, b".TH BYTESIGHT 1\n"),
    ("top/" + "a-long-name-" * 10, tarfile.REGTYPE, 0o600, b"long"),
]
STRANGER = 1001
ARCHIVE_EPOCH = 1699000000


def stranger_tar(tar_format, user):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tar_format) as archive:
        for name, kind, mode, contents in STRANGER_MEMBERS:
            member = tarfile.TarInfo(name)
            member.type, member.mode, member.size = kind, mode, len(contents)
            member.uid = member.gid = STRANGER
            member.uname = member.gname = user
            member.mtime = ARCHIVE_EPOCH
            archive.addfile(member, io.BytesIO(contents) if contents else None)
    return gzip.compress(buffer.getvalue(), mtime=0)


def stranger_zip():
    buffer = io.BytesIO()
    owner = struct.pack("<HHBBIBI", 0x7875, 11, 1, 4, STRANGER, 4, STRANGER)
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, kind, mode, contents in STRANGER_MEMBERS:
            is_folder = kind == tarfile.DIRTYPE
            info = zipfile.ZipInfo(name + "/" if is_folder else name,
                                   time.gmtime(ARCHIVE_EPOCH)[:6])
            info.create_system = 3
            info.external_attr = ((stat.S_IFDIR if is_folder else stat.S_IFREG) | mode) << 16
            info.extra = owner
            archive.writestr(info, contents)
    return buffer.getvalue()


DEB_MEMBERS = [("debian-binary", b"2.0\n"), ("control.tar.gz", b"control"),
               ("data.tar.gz", b"an odd size")]


def stranger_deb():
    members = b"".join(
        b"%-16s%-12d%-6d%-6d%-8s%-10d`\n" % (name.encode(), ARCHIVE_EPOCH, STRANGER, STRANGER,
                                            b"100600", len(contents))
        + contents + b"\n" * (len(contents) % 2) for name, contents in DEB_MEMBERS)
    return b"!<arch>\n" + members


def tar_view(path):
    with tarfile.open(path) as archive:
        return [(member.name, member.type, member.mtime,
                 archive.extractfile(member).read() if member.isfile() else b"")
                for member in archive.getmembers()]


def zip_view(path):
    with zipfile.ZipFile(path) as archive:
        return [(info.filename, info.date_time, archive.read(info))
                for info in archive.infolist()]


def deb_view(path):
    data, view, at = open(path, "rb").read(), [], 8
    while at + 60 <= len(data):
        size = int(data[at + 48:at + 58])
        view.append((data[at:at + 28], data[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return view


def is_program(name):
    return name.endswith("/program")


def tar_problems(path):
    with open(path, "rb") as handle:
        start = handle.read(10)
    problems = [] if start[3] == 0 and start[4:8] == bytes(4) else \
        ["the gzip header holds a name or a time: %r" % start]
    with tarfile.open(path) as archive:
        return problems + tar_member_problems(archive, path, is_program)


def zip_problems(path):
    problems, with_mode, with_owner = zip_member_problems(path, is_program)
    if (with_mode, with_owner) != (len(STRANGER_MEMBERS),) * 2:
        problems.append("%d members record a mode and %d an owner, not all %d" % (
            with_mode, with_owner, len(STRANGER_MEMBERS)))
    return problems


# name, the file, how it is made, what it holds, its owners' and modes' problems
ARCHIVE_CASES = [
    ("a .tar.gz with pax headers", "pax.tar.gz",
     lambda: stranger_tar(tarfile.PAX_FORMAT, "contributor"), tar_view, tar_problems),
    ("a .tar.gz with a pax user name past 32 bytes", "long-user.tar.gz",
     lambda: stranger_tar(tarfile.PAX_FORMAT, "a-user-name-longer-than-32-bytes-here"),
     tar_view, tar_problems),
    ("a .tar.gz with GNU long names", "gnu.tar.gz",
     lambda: stranger_tar(tarfile.GNU_FORMAT, "contributor"), tar_view, tar_problems),
    ("a .zip", "windows.zip", stranger_zip, zip_view, zip_problems),
    ("a .deb", "package.deb", stranger_deb, deb_view, ar_member_problems),
]


def archive_problems(cmake, source):
    """archive_members.cmake as CPack runs it, on every case at once, then
    again on what it made."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        paths, views = [], []
        for _, name, make, view, _ in ARCHIVE_CASES:
            path = os.path.join(folder, name)
            with open(path, "wb") as handle:
                handle.write(make())
            paths.append(path)
            views.append(view(path))
        command = [cmake, "-DCPACK_BYTESIGHT_PYTHON=" + sys.executable,
                   "-DCPACK_PACKAGE_FILES=" + ";".join(paths),
                   "-P", os.path.join(source, "cmake", "archive_members.cmake")]
        runs = []
        for _ in range(2):
            completed = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.STDOUT)
            if completed.returncode != 0:
                return [("archive_members.cmake", "status %d\n%s" % (
                    completed.returncode, completed.stdout.decode()))]
            runs.append([open(path, "rb").read() for path in paths])
        for (name, _, _, view, member_problems), path, before, first, second in zip(
                ARCHIVE_CASES, paths, views, runs[0], runs[1]):
            found = member_problems(path)
            if view(path) != before:
                found.append("its members' order, names, times or contents changed")
            if first != second:
                found.append("a second run changed it again")
            problems.append(("archive_members.cmake: " + name, "; ".join(found) or None))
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
    checked = guard_problems(arguments.cmake, arguments.source)
    checked.append(("debian_package.cmake: a stage made under umask 077 from a read-only tree",
                    "; ".join(staged_modes_problems(arguments.cmake, arguments.source)) or None))
    checked += archive_problems(arguments.cmake, arguments.source)
    checked += static_readme_problems(arguments.cmake, arguments.source)
    checked += windows_text_problems(arguments.cmake, scripts)
    for name, problem in checked:
        if problem:
            failures += 1
            print("FAIL %s: %s" % (name, problem))
        else:
            print("PASS " + name)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
