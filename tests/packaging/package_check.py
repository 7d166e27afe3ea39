#!/usr/bin/env python3
"""Makes the package with CPack and checks it: the Debian package's control
fields (Multi-Arch among them, and Depends on the libc6 that its program's
calls need), its file list, that what it unpacks is the program, the compressed
manual page, the licence and the changelog, and that lintian finds nothing
wrong with it; for the static program, that the .tar.gz unpacks into one
folder with the program, the manual page, its own README and the licence,
that the program runs from there on its own, and that the README is ASCII
with LF line ends, gives the processor and Linux the program needs as
packaging/processors and the program's ABI note say, lists the folder's
files, and that its commands, from the checksum check and the unpacking
on, print what it shows; for Windows, that the .zip
holds the program, the README and the licence as ASCII text with CR LF
line ends and the manual as a web page side by side, that the README's
commands print what it shows, that the page shows the manual in a browser
with its own style and nothing taken from elsewhere, and that the .zip is
made the same twice. Every Linux program it checks must carry its exploit
mitigations as hardening-check reads them, and its sources be compiled
with the _FORTIFY_SOURCE that dpkg-buildflags gives. Every member of each
file, its folders included, must be root's where the format records an
owner, and 0755 if it is a folder or the program, else 0644, though CPack
runs under umask 077 here (and as whoever runs the check)."""

import argparse
import difflib
import gzip
import io
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

from checks import (LAYER_LIBRARIES, RESTRICTIVE_UMASK, ar_member_problems, elf_program_headers,
                    fail, need_tool, processors, read, run, shell_example_problems,
                    shell_examples, tar_member_problems, zip_member_problems)
from manual_html_check import check_manual_html
from release_figures_check import linux_needed

FILES = {
    "./usr/bin/bytesight",
    "./usr/share/man/man1/bytesight.1.gz",
    "./usr/share/doc/bytesight/copyright",
    "./usr/share/doc/bytesight/changelog.gz",
}

# The static program's folder, as the .tar.gz unpacks it: each file and
# the source it is packed from as it is (the README is made from its own,
# check_static_readme).
TARBALL_FILES = {"bytesight": None, "bytesight.1": "packaging/bytesight.1",
                 "README": None, "LICENSE": "LICENSE"}
STATIC_README = "packaging/static/README"
# The README's list of the folder's files: the lines before its first
# heading that give a name, two spaces or more, and what it is.
FOLDER_LIST_LINE = re.compile(r"^  (\S+)  +\S")
# The README's command that opens the manual page, shown without a prompt,
# since it shows a page at a time.
MANUAL_COMMAND = re.compile(r"^  (man -l \S+)$", re.M)

PT_INTERP = 3
ET_EXEC = 2
ET_DYN = 3

# hardening-check's lines. The first four must say yes on every program,
# unless a row below says why one cannot.
REQUIRED_LINES = ["Position Independent Executable", "Stack protected",
                  "Read-only relocations", "Immediate binding"]

# The processors whose static program cannot be a static-pie, and those
# whose programs carry x86's control-flow marking.
FIXED_ADDRESS_STATIC = [row["debian"] for row in processors() if row["static"] == "fixed"]
X86 = [row["debian"] for row in processors() if row["machine"] in ("x86_64", "i686")]
OTHER_THAN_X86 = [row["debian"] for row in processors() if row["debian"] not in X86]

# The lines that cannot say yes for a reason outside our code: the line,
# the programs it concerns ("deb" or "static", and the Debian processors,
# None for all), what hardening-check says there, and why. The first row
# that fits a program is the one it is held to.
EXCUSED_LINES = [
    ("Stack protected", "static", FIXED_ADDRESS_STATIC, "unknown, no symbols found",
     "hardening-check looks for __stack_chk_fail among the functions a program leaves to "
     "the dynamic loader, and a static program at a fixed address has no dynamic symbols "
     "at all; check_static_stack_protector finds our functions calling it instead"),
    ("Stack protected", "static", None, "no, not found!",
     "hardening-check looks for __stack_chk_fail among the functions a program leaves to "
     "the dynamic loader, and a static program carries the C library's own; "
     "check_static_stack_protector finds our functions calling it instead"),
    ("Fortify Source functions", "deb", None, "no, only unprotected functions found!",
     "our read, poll and memmove calls are proven in bounds by the compiler, or write "
     "through a pointer whose buffer it cannot see, so none becomes a _chk call; the "
     "unprotected memcpy and sprintf come from the C++ runtime linked in, which Debian "
     "builds without fortification"),
    ("Fortify Source functions", "static", None, "unknown, no protectable libc functions used",
     "a static program resolves every C library call inside itself, so hardening-check "
     "sees no call it could judge"),
    ("Stack clash protection", None, None,
     "unknown, no -fstack-clash-protection instructions found",
     "hardening-check looks for the probes of a stack frame of a page (4 KiB) or more, in "
     "x86 code only; no function of ours has a frame that large, so none needs a probe"),
    ("Control flow integrity", None, X86, "no, not found!",
     "Debian 12's C start-up objects (Scrt1.o, crti.o, crtn.o) carry no IBT and SHSTK "
     "marking, so the linker leaves it off the program, though every object of ours "
     "is built with -fcf-protection"),
    ("Control flow integrity", None, OTHER_THAN_X86, "no, not found!",
     "hardening-check reads only the x86 marking; arm64 is built with "
     "-mbranch-protection=standard, and 32-bit Arm, POWER, RISC-V and IBM Z have no "
     "such marking"),
    ("Position Independent Executable", "static", FIXED_ADDRESS_STATIC,
     "no, normal executable!",
     "Debian's cross C library for this processor has no start file for a static-pie "
     "(rcrt1.o), so the static program is linked at a fixed address; the .deb program "
     "of the same processor is position-independent"),
    ("Position Independent Executable", "static",
     [row["debian"] for row in processors() if row["static"] == "ld"],
     "no, regular shared library (ignored)",
     "the 32-bit x86 static-pie is linked by GNU ld, since lld 14's crashes at start-up, "
     "and GNU ld writes no program header entry for the header table itself (PT_PHDR), "
     "by which hardening-check tells a program from a shared library; "
     "check_static_pie finds it position-independent with no dynamic loader"),
    ("Immediate binding", "static", FIXED_ADDRESS_STATIC, "no, not found!",
     "a static program at a fixed address has no dynamic section and nothing to bind at "
     "run time, so no flag says when it would be bound"),
]

# The only hardening tag lintian may report, and only where the table above
# says why hardening-check's Fortify line cannot say yes.
LINTIAN_FORTIFY_TAG = "hardening-no-fortify-functions"


def excuse_for(line, kind, architecture):
    for name, kinds, architectures, says, why in EXCUSED_LINES:
        if name == line and kinds in (None, kind) and (
                architectures is None or architecture in architectures):
            return says, why
    return None


def check_hardening(program, kind, architecture, hardened=True):
    """hardening-check says yes to every line, or what the table allows."""
    if not hardened:
        print("hardening: not checked, since this build keeps the sanitizers' own flags")
        return
    checker = need_tool("hardening-check", "devscripts")
    completed = subprocess.run([checker, program], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    report = completed.stdout.decode()
    lines = dict(re.findall(r"^ ([^:\n]+): (.*)$", report, flags=re.M))
    problems = []
    for line in REQUIRED_LINES:
        if line not in lines:
            problems.append("no %r line" % line)
    def says_yes(says):
        return says == "yes" or says.startswith("yes ")  # "yes (some protected functions found)"

    for line, says in lines.items():
        if says_yes(says):
            continue
        excuse = excuse_for(line, kind, architecture)
        if excuse is None or excuse[0] != says:
            problems.append("%s: %s" % (line, says))
    if problems:
        fail("hardening-check on the %s %s program:\n  %s\n%s" % (
            architecture, kind, "\n  ".join(problems), report))
    for line, says in sorted(lines.items()):
        if not says_yes(says):
            print("hardening: %s says %r, since %s" % (line, says,
                                                       excuse_for(line, kind, architecture)[1]))


def check_fortify_flags(build, source, architecture, hardened):
    """Every source of the program is compiled with the _FORTIFY_SOURCE
    that dpkg-buildflags gives for its processor with hardening=+all, as
    the last definition of its compile line: today the compiler proves
    every fortifiable call in bounds, so the program cannot show it."""
    if not hardened:
        return
    buildflags = need_tool("dpkg-buildflags", "dpkg-dev")
    environment = dict(os.environ, DEB_BUILD_MAINT_OPTIONS="hardening=+all",
                       DEB_HOST_ARCH=architecture)
    given = [flag for kind in ("CPPFLAGS", "CXXFLAGS")
             for flag in run([buildflags, "--get", kind], env=environment).stdout.decode().split()
             if flag.startswith("-D_FORTIFY_SOURCE")]
    if not given:
        fail("dpkg-buildflags gives no -D_FORTIFY_SOURCE for %s" % architecture)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as handle:
        commands = json.load(handle)
    folders = tuple(os.path.join(os.path.realpath(source), folder) + os.sep
                    for folder in ("cli", "listing", "platform"))
    ours = [entry for entry in commands if os.path.realpath(
        os.path.join(entry["directory"], entry["file"])).startswith(folders)]
    if not ours:
        fail("compile_commands.json of %s compiles no file of cli/, listing/ or platform/" % build)
    for entry in ours:
        defined = [word for word in shlex.split(entry["command"])
                   if word.startswith(("-D_FORTIFY_SOURCE", "-U_FORTIFY_SOURCE"))]
        if not defined or defined[-1] != given[-1]:
            fail("%s is compiled with %s, not dpkg-buildflags' %s" % (
                entry["file"], defined[-1] if defined else "no _FORTIFY_SOURCE", given[-1]))
    print("hardening: the program's %d sources are compiled with %s, as dpkg-buildflags gives "
          "for %s" % (len(ours), given[-1], architecture))


def glibc_floor(readelf, program):
    """The newest GLIBC_ version of the C library functions the program
    calls: the libc6 it needs, as dpkg-shlibdeps works it out."""
    symbols = run([readelf, "--dyn-syms", "--wide", program]).stdout.decode()
    versions = set(re.findall(r"@GLIBC_([0-9]+(?:\.[0-9]+)*)", symbols))
    if not versions:
        fail("%s calls no GLIBC_ versioned function" % program)
    return max(versions, key=lambda version: [int(part) for part in version.split(".")])


def check_static_stack_protector(objdump, program, libraries):
    """Functions of our own (those of the program's libraries) in the
    unstripped static program call __stack_chk_fail: the stack protector
    that hardening-check cannot see there."""
    symbols = "".join(run([objdump, "-t", library]).stdout.decode() for library in libraries)
    # POWER writes each function's local entry offset (0x60) before its name.
    ours = set(re.findall(r"\sF \.text\S*\s+[0-9a-f]+\s+(?:0x[0-9a-f]+\s+)?(?:\.hidden\s+)?(\S+)$",
                          symbols, flags=re.M))
    disassembly = run([objdump, "-d", "--no-show-raw-insn", program]).stdout.decode()
    protected, function = set(), None
    for line in disassembly.splitlines():
        header = re.match(r"^[0-9a-f]+ <(\S+)>:$", line)
        if header:
            function = header.group(1)
        elif re.search(r"<__stack_chk_fail(\+0x[0-9a-f]+)?>", line) and function in ours:
            protected.add(function)
    if not ours:
        fail("no functions found in " + " ".join(libraries))
    if not protected:
        fail("none of the %d functions of %s in %s calls __stack_chk_fail" % (
            len(ours), " ".join(libraries), program))
    print("hardening: %d of our functions check their stack guard" % len(protected))


def control_fields(dpkg_deb, package):
    info = run([dpkg_deb, "-I", package]).stdout.decode()
    return dict(re.findall(r"^ ([A-Za-z-]+): (.*)$", info, flags=re.M))


PROGRAM = "./usr/bin/bytesight"
MAINTAINER_SCRIPTS = {"./preinst", "./postinst", "./prerm", "./postrm", "./config"}


def check_contents(dpkg_deb, package):
    """The package's files; every entry, folders included, root's, with the
    program 0755, every folder 0755 and every other file 0644, in the
    listing and in the data and control tarballs' own headers, and the
    .deb's members 0644."""
    listing = run([dpkg_deb, "-c", package]).stdout.decode().splitlines()
    files = {line.split()[-1] for line in listing if not line.startswith("d")}
    if files != FILES:
        fail("the package holds %s, expected %s" % (sorted(files), sorted(FILES)))
    problems = []
    for line in listing:
        mode, owner = line.split()[:2]
        if owner != "root/root":
            fail("not owned by root: " + line)
        if line.endswith("/usr/bin/bytesight") and mode != "-rwxr-xr-x":
            fail("program mode: " + line)
        wanted = ("drwxr-xr-x" if mode.startswith("d") else
                  "-rwxr-xr-x" if line.split()[-1] == PROGRAM else "-rw-r--r--")
        if mode != wanted:
            problems.append("%s, not %s: %s" % (mode, wanted, line))
    for part, option, executable in (("data", "--fsys-tarfile", lambda name: name == PROGRAM),
                                     ("control", "--ctrl-tarfile",
                                      lambda name: name in MAINTAINER_SCRIPTS)):
        tar = run([dpkg_deb, option, package]).stdout
        with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
            problems += tar_member_problems(archive, "the .deb's %s" % part, executable)
    problems += ar_member_problems(package)
    if problems:
        fail("the package's owners and modes:\n  " + "\n  ".join(problems))
    print("package: every entry of %d, folders included, root's with its mode, and the .deb's "
          "own members" % len(listing))


def check_rights_notice(program, source):
    """The version text's rights notice names the holder and licence of LICENSE."""
    licence = read(os.path.join(source, "LICENSE")).decode().splitlines()
    holder = next(line for line in licence if line.startswith("Copyright"))
    version = run(program).stdout.decode()
    if holder not in version or licence[0] not in version:
        fail("the version text does not say %r and %r:\n%s" % (holder, licence[0], version))


def check_changelog(unpacked, version):
    """The changelog's newest entry is this version's, in Debian's form."""
    changelog = gzip.decompress(read(os.path.join(unpacked, "usr/share/doc/bytesight/changelog.gz")))
    first = changelog.decode().split("\n", 1)[0]
    if not first.startswith("bytesight (%s) " % version):
        fail("the changelog's newest entry is %r, not version %s" % (first, version))


def check_lintian(package, architecture, hardened):
    """lintian reports neither an error nor a warning (its notes and
    suggestions are no faults), and no hardening tag but the one the table
    of hardening lines explains."""
    lintian = need_tool("lintian", "lintian")
    completed = subprocess.run([lintian, "--display-info", "--fail-on", "error,warning", package],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    output = completed.stdout.decode()
    reported = [line for line in output.splitlines() if line.startswith(("E:", "W:"))]
    fortify_excused = excuse_for("Fortify Source functions", "deb", architecture) is not None
    for tag in re.findall(r"^[EWIPX]: \S+: (hardening-\S+)", output, flags=re.M):
        if hardened and (tag != LINTIAN_FORTIFY_TAG or not fortify_excused):
            reported.append(tag)
    if completed.returncode != 0 or reported:
        fail("lintian on %s:\n%s%s" % (os.path.basename(package), output,
                                        completed.stderr.decode()))


def elf_layout(path):
    """The ELF program's type and the kinds of its program header entries."""
    data = read(path)
    order, _, file_type, entries = elf_program_headers(data)
    return file_type, [struct.unpack_from(order + "I", data, entry)[0] for entry in entries]


# The C library's file calls whose plain names take 32-bit offsets, sizes
# or inode numbers in a 32-bit program: open fails with EOVERFLOW on a file
# of 2 GiB or more, fstat on such a file or an inode number past 32 bits.
# Built with 64-bit offsets, a program calls open64, fstat64 and the like
# (__fxstat64 with an older C library) instead.
NARROW_FILE_CALLS = {
    "creat", "open", "__open_2", "openat", "__openat_2", "fopen", "freopen", "tmpfile",
    "fstat", "stat", "lstat", "fstatat", "__fxstat", "__xstat", "__lxstat", "__fxstatat",
    "lseek", "pread", "__pread_chk", "pwrite", "preadv", "pwritev", "preadv2", "pwritev2",
    "mmap", "truncate", "ftruncate", "fcntl", "lockf", "posix_fadvise", "posix_fallocate",
    "fallocate", "sendfile", "fseeko", "ftello", "fgetpos", "fsetpos", "readdir",
    "readdir_r", "scandir", "alphasort", "versionsort", "glob", "globfree", "statfs",
    "fstatfs", "statvfs", "fstatvfs", "getrlimit", "setrlimit", "prlimit", "ftw", "nftw",
}


def check_large_file_calls(readelf, path):
    """A 32-bit program calls the C library's file functions only in their
    64-bit-offset forms, as readelf shows the functions it imports."""
    if read(path)[4] != 1:
        print("large files: a 64-bit program, whose file calls take 64-bit offsets")
        return
    symbols = run([readelf, "--dyn-syms", "--wide", path]).stdout.decode()
    imported = {fields[7].split("@")[0] for fields in map(str.split, symbols.splitlines())
                if len(fields) >= 8 and fields[6] == "UND"}
    narrow = sorted(imported & NARROW_FILE_CALLS)
    if narrow:
        fail("the 32-bit program calls %s, which take 32-bit file offsets: it cannot open "
             "or check a file of 2 GiB or more" % ", ".join(narrow))
    wide = sorted(name for name in imported if name.endswith("64"))
    print("large files: the 32-bit program calls %s" % ", ".join(wide))


def check_static_program(path, architecture):
    """The static program names no dynamic loader (PT_INTERP), so it runs
    without the system's C library, and is a static-pie, loaded at a random
    address, wherever its C library allows."""
    file_type, kinds = elf_layout(path)
    if PT_INTERP in kinds:
        fail("the packed program asks for a dynamic loader: it is not static")
    wanted = ET_EXEC if architecture in FIXED_ADDRESS_STATIC else ET_DYN
    if file_type != wanted:
        fail("the packed program has ELF type %d, not %d (%s)" % (
            file_type, wanted, "a static-pie" if wanted == ET_DYN else "a fixed address"))
    print("static: %s" % ("a static-pie" if file_type == ET_DYN else
                          "at a fixed address, since the C library has no rcrt1.o"))


def check_static_readme(packed, arguments, program, tarball):
    """The packed README is ASCII with LF line ends, its source with the
    release, the processor, that processor's description in
    packaging/processors and the Linux of the program's ABI note filled
    in, and says the last two; it lists the folder's files and names the
    .tar.gz it is in."""
    if not packed.isascii():
        fail("the packed README is not ASCII")
    if b"\r" in packed or not packed.endswith(b"\n"):
        fail("the packed README does not end every line with LF alone")
    text = packed.decode("ascii")
    row = next((row for row in processors() if row["debian"] == arguments.architecture), None)
    if row is None:
        fail("packaging/processors has no row of %s" % arguments.architecture)
    linux = linux_needed(read(program))
    wanted = read(os.path.join(arguments.source, STATIC_README)).decode("ascii")
    for name, value in (("VERSION", arguments.version), ("ARCHITECTURE", arguments.architecture),
                        ("PROCESSOR", row["description"]), ("LINUX", linux)):
        wanted = wanted.replace("@%s@" % name, value)
    if text != wanted:
        fail("the packed README is not %s as the build should fill it in:\n%s" % (
            STATIC_README, "".join(difflib.unified_diff(
                wanted.splitlines(True), text.splitlines(True), "wanted", "packed"))))
    if "\n  %s\n" % row["description"] not in text:
        fail("the README does not give the processor the program needs as packaging/processors "
             "does: %s" % row["description"])
    if "from Linux %s on" % linux not in text:
        fail("the README does not say the program runs from Linux %s on, as its ABI note "
             "does" % linux)
    listed = sorted(match.group(1) for match in map(
        FOLDER_LIST_LINE.match, text.split("\n---", 1)[0].splitlines()) if match)
    if listed != sorted(TARBALL_FILES):
        fail("the README lists %s, but the folder holds %s" % (listed, sorted(TARBALL_FILES)))
    if tarball not in text:
        fail("the README does not name the .tar.gz it is in, %s" % tarball)
    return text


def check_static_readme_commands(text, arguments, folder, tarball, runner):
    """Runs the README's commands in a folder that holds only the .tar.gz
    and a SHA256SUMS of it, written as the release command writes it, one
    after another as a user would, each printing what the README shows,
    the program run through the emulator; then opens the manual page as
    it says, from the unpacked folder."""
    session = os.path.join(folder, "session")
    os.mkdir(session)
    shutil.copy(os.path.join(folder, tarball), session)
    with open(os.path.join(session, "SHA256SUMS"), "wb") as sums:
        run(["sha256sum", "--", tarball], cwd=session, stdout=sums)
    examples = shell_examples(text)
    if not any(printed for _, printed in examples):
        fail("the README shows no command with what it prints")
    program = shlex.join(runner + ["./bytesight"]) if runner else "./bytesight"
    examples = [(re.sub(r"(?<![\w./])\./bytesight\b", lambda _: program, command), printed)
                for command, printed in examples]
    environment = {"PATH": os.environ["PATH"], "LC_ALL": "C"}
    problems = shell_example_problems(examples, session, environment)
    if problems:
        fail("the README: " + problems[0])
    manual = MANUAL_COMMAND.search(text)
    if not manual:
        fail("the README does not say how to open the manual page")
    man = need_tool("man", "man-db")
    words = shlex.split(manual.group(1))
    page = run([man] + words[1:], cwd=os.path.join(session, tarball[:-len(".tar.gz")]),
               env=dict(environment, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
    if not page.stdout.startswith(b"BYTESIGHT(1)") or page.stderr:
        fail("the README's %r prints\n%s%s" % (manual.group(1), page.stdout.decode()[:300],
                                               page.stderr.decode()))
    return len(examples) + 1


def check_tarball(arguments):
    top = "bytesight-%s-linux-%s-static" % (arguments.version, arguments.architecture)
    with tempfile.TemporaryDirectory() as folder:
        run([arguments.cpack, "-G", "TGZ", "-B", folder], cwd=arguments.build,
            umask=RESTRICTIVE_UMASK)
        name = top + ".tar.gz"
        if name not in os.listdir(folder):
            fail("cpack made %s, not %s" % (os.listdir(folder), name))
        unpacked = os.path.join(folder, "unpacked")
        with tarfile.open(os.path.join(folder, name)) as archive:
            members = archive.getmembers()
            files = {member.name for member in members if not member.isdir()}
            wanted = {top + "/" + path for path in TARBALL_FILES}
            if files != wanted:
                fail("the .tar.gz holds %s, expected %s" % (sorted(files), sorted(wanted)))
            for member in members:
                if (member.uid, member.gid, member.uname, member.gname) != (0, 0, "root", "root"):
                    fail("%s is not owned by root" % member.name)
                mode = 0o755 if member.name.endswith("/bytesight") else 0o644
                if member.isfile() and member.mode != mode:
                    fail("%s has mode %o, not %o" % (member.name, member.mode, mode))
            problems = tar_member_problems(archive, name, lambda path: path == top + "/bytesight")
            if problems:
                fail("the .tar.gz's owners and modes:\n  " + "\n  ".join(problems))
            archive.extractall(unpacked)
        for path, origin in TARBALL_FILES.items():
            if origin and read(os.path.join(unpacked, top, path)) != read(
                    os.path.join(arguments.source, origin)):
                fail("the packed %s is not %s" % (path, origin))
        program = os.path.join(unpacked, top, "bytesight")
        readme = check_static_readme(read(os.path.join(unpacked, top, "README")), arguments,
                                     program, name)
        check_static_program(program, arguments.architecture)
        check_hardening(program, "static", arguments.architecture)
        check_fortify_flags(arguments.build, arguments.source, arguments.architecture, True)
        check_static_stack_protector(
            arguments.objdump, os.path.join(arguments.build, "bytesight"),
            [os.path.join(arguments.build, "lib%s.a" % layer) for layer in LAYER_LIBRARIES])
        # Run from the unpacked folder with nothing from the environment,
        # and without the target's libraries, which a static program never
        # opens.
        runner = arguments.emulator[:1]
        version = run(runner + [program, "-V"], env={}).stdout
        if not version.startswith(b"bytesight %s (" % arguments.version.encode()):
            fail("the packed program says %r" % version)
        listing = run(runner + [program, "-C"], input=b"Hello, World!\n", env={}).stdout
        if listing != (b"000000  48 65 6c 6c 6f 2c 20 57 6f 72 6c 64 21 0a"
                       b"        Hello, World!.\n"):
            fail("the packed program lists Hello, World! as %r" % listing)
        commands = check_static_readme_commands(readme, arguments, folder, name, runner)
    print("package: %s with the program, which runs on its own, its manual page, LICENSE "
          "and the README (ASCII, LF), which gives the processor and Linux the program needs "
          "and the folder's files, and whose %d commands print what it shows" % (name, commands))


# The Windows folder: each text made from its source with CR LF line ends
# (and the release number in the README), beside the program and the
# manual's web page.
ZIP_TEXTS = {"README.txt": "packaging/windows/README.txt", "LICENSE.txt": "LICENSE"}
ZIP_FILES = sorted(list(ZIP_TEXTS) + ["bytesight.exe", "bytesight.html"])

# The README's commands: cmd's after "> ", PowerShell's after "PS> ", each
# indented by two spaces and followed by what it prints.
README_PROMPT = re.compile(r"^  (>|PS>) (.*)$")


def check_windows_text(name, packed, source_text, version):
    """ASCII, CR LF at the end of every line and nowhere else, and the
    source's text line for line."""
    if not packed.isascii():
        fail("the packed %s is not ASCII" % name)
    lines = packed.split(b"\r\n")
    if lines[-1] != b"" or any(b"\r" in line or b"\n" in line for line in lines):
        fail("the packed %s does not end every line with CR LF, and only there" % name)
    wanted = source_text.replace(b"@VERSION@", version.encode()).replace(b"\n", b"\r\n")
    if packed != wanted:
        fail("the packed %s is not its source with CR LF line ends" % name)


def readme_examples(readme):
    """The README's commands that cmd can run, each with the lines it is
    shown to print (none where it shows none): cmd's own, and PowerShell's
    calls of .\\bytesight.exe, which cmd runs alike."""
    examples = []
    for line in readme.decode("ascii").split("\r\n"):
        prompt = README_PROMPT.match(line)
        if prompt:
            shell, command = prompt.groups()
            runs_in_cmd = shell == ">" or (command.startswith(".\\bytesight.exe ")
                                           and "|" not in command)
            examples.append([command, []] if runs_in_cmd else [None, []])
        elif line.startswith("  ") and examples and examples[-1][0] and line.strip():
            examples[-1][1].append(line[2:])
        elif not line.startswith("  ") and examples:
            examples.append([None, []])  # a paragraph between: what follows is no output
    return [(command, printed) for command, printed in examples if command]


def check_readme_examples(readme, folder, emulator):
    """Runs the README's commands in cmd under wine, one after another in
    the unpacked folder, and compares what each prints with the README
    (nothing, where it shows nothing)."""
    examples = readme_examples(readme)
    if not any(printed for _, printed in examples):
        fail("README.txt shows no command with what it prints")
    for command, printed in examples:
        output = run(emulator + ["cmd", "/c", command], cwd=folder).stdout
        if output != "".join(line + "\r\n" for line in printed).encode():
            fail("README.txt: %r prints\n%r\nnot\n%r" % (command, output, printed))
    return len(examples)


def make_zip(arguments, folder):
    run([arguments.cpack, "-G", "ZIP", "-B", folder], cwd=arguments.build,
        env=dict(os.environ, SOURCE_DATE_EPOCH=os.environ.get("SOURCE_DATE_EPOCH", "1698869070")),
        umask=RESTRICTIVE_UMASK)
    name = "bytesight-%s-windows-x86.zip" % arguments.version
    if name not in os.listdir(folder):
        fail("cpack made %s, not %s" % (os.listdir(folder), name))
    return os.path.join(folder, name)


def check_zip(arguments):
    emulator = arguments.emulator
    with tempfile.TemporaryDirectory() as folder:
        made = make_zip(arguments, os.path.join(folder, "first"))
        # Packed again once the texts are made anew: the same bytes, since
        # the build writes them from their sources and the archive records
        # SOURCE_DATE_EPOCH as every file's time.
        for name in ZIP_TEXTS:
            os.utime(os.path.join(arguments.build, name))
        if read(made) != read(make_zip(arguments, os.path.join(folder, "second"))):
            fail("two runs of cpack with the same SOURCE_DATE_EPOCH made different .zip files")
        problems, with_mode, with_owner = zip_member_problems(
            made, lambda name: name == "bytesight.exe")
        if problems:
            fail("the .zip's owners and modes:\n  " + "\n  ".join(problems))
        print("package: of %d members, %d record a Unix mode and %d an owner, each root's with "
              "its mode" % (len(ZIP_FILES), with_mode, with_owner))
        unpacked = os.path.join(folder, "unpacked")
        with zipfile.ZipFile(made) as archive:
            names = sorted(archive.namelist())
            if names != ZIP_FILES:
                fail("the .zip holds %s, not %s" % (names, ZIP_FILES))
            for name, origin in ZIP_TEXTS.items():
                check_windows_text(name, archive.read(name),
                                   read(os.path.join(arguments.source, origin)), arguments.version)
            if os.path.basename(made).encode() not in archive.read("README.txt"):
                fail("README.txt does not name the .zip it is in")
            if not archive.read("bytesight.exe").startswith(b"MZ"):
                fail("the packed bytesight.exe is not a Windows program")
            examples, anchors = check_manual_html(archive.read("bytesight.html"),
                                                  arguments.source)
            archive.extractall(unpacked)
        commands = check_readme_examples(read(os.path.join(unpacked, "README.txt")), unpacked,
                                         emulator)
    print("package: %s with the program, README.txt and LICENSE.txt (ASCII, CR LF) and the "
          "manual, whose page shows every option, %d example lines and the Windows section in "
          "Chromium, with and without its style, and draws %d headings and option names as "
          "text; README.txt's %d commands print in cmd what it shows; the same .zip twice" % (
              os.path.basename(made), examples, anchors, commands))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--zip", action="store_true", help="check the Windows .zip")
    parser.add_argument("--tarball", action="store_true", help="check the static .tar.gz")
    parser.add_argument("--architecture", default="",
                        help="the Debian architecture built for (default: this machine's)")
    parser.add_argument("--emulator", action="append", default=[], metavar="WORD",
                        help="a word of the command that runs the program, which comes "
                             "after its last word; once for each word, in order "
                             "(--emulator=WORD where the word begins with -)")
    parser.add_argument("--objdump", default="objdump", help="objdump for the target")
    parser.add_argument("--readelf", default="readelf", help="readelf for the target")
    parser.add_argument("--not-hardened", dest="hardened", action="store_false",
                        help="the build has no exploit mitigations (the sanitizer build)")
    arguments = parser.parse_args()
    if arguments.zip:
        return check_zip(arguments)
    if not arguments.architecture:
        arguments.architecture = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
    if arguments.tarball:
        return check_tarball(arguments)
    dpkg_deb = need_tool("dpkg-deb", "dpkg")
    if not arguments.emulator:
        need_tool("dpkg-shlibdeps", "dpkg-dev")
    with tempfile.TemporaryDirectory() as folder:
        run([arguments.cpack, "-G", "DEB", "-B", folder], cwd=arguments.build,
            umask=RESTRICTIVE_UMASK)
        packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
        if len(packages) != 1:
            fail("cpack made %s" % packages)
        package = os.path.join(folder, packages[0])

        architecture = arguments.architecture
        if packages[0] != "bytesight_%s_%s.deb" % (arguments.version, architecture):
            fail("package file name " + packages[0])
        fields = control_fields(dpkg_deb, package)
        # Multi-Arch: foreign, as packaging/debian/control says: a package
        # of any processor may depend on it.
        wanted = {"Package": "bytesight", "Version": arguments.version,
                  "Architecture": architecture, "Section": "utils", "Multi-Arch": "foreign"}
        for name, value in wanted.items():
            if fields.get(name) != value:
                fail("%s is %r, expected %r" % (name, fields.get(name), value))
        check_contents(dpkg_deb, package)
        check_lintian(package, architecture, arguments.hardened)

        unpacked = os.path.join(folder, "unpacked")
        run([dpkg_deb, "-x", package, unpacked])
        floor = "libc6 (>= %s)" % glibc_floor(arguments.readelf,
                                              os.path.join(unpacked, "usr/bin/bytesight"))
        libc = [clause.strip() for clause in fields.get("Depends", "").split(",")
                if clause.split()[:1] == ["libc6"]]
        if libc != [floor]:
            fail("Depends is %r: its libc6 is not the %s the program's calls need" % (
                fields.get("Depends"), floor))
        page = gzip.decompress(read(os.path.join(unpacked, "usr/share/man/man1/bytesight.1.gz")))
        if page != read(os.path.join(arguments.source, "packaging/bytesight.1")):
            fail("the packaged manual page is not packaging/bytesight.1")
        copyright_text = read(os.path.join(unpacked, "usr/share/doc/bytesight/copyright"))
        if copyright_text != read(os.path.join(arguments.source, "LICENSE")):
            fail("the packaged copyright is not LICENSE")
        check_changelog(unpacked, arguments.version)
        check_hardening(os.path.join(unpacked, "usr/bin/bytesight"), "deb", architecture,
                        arguments.hardened)
        check_large_file_calls(arguments.readelf, os.path.join(unpacked, "usr/bin/bytesight"))
        check_fortify_flags(arguments.build, arguments.source, architecture, arguments.hardened)
        packaged_program = arguments.emulator + [
            os.path.join(unpacked, "usr/bin/bytesight"), "-V"]
        version = run(packaged_program).stdout
        if not version.startswith(b"bytesight %s (" % arguments.version.encode()):
            fail("the packaged program says %r" % version)
        check_rights_notice(packaged_program, arguments.source)
    print("package: %s with the program, manual page, copyright and changelog; "
          "lintian finds nothing" % packages[0])


if __name__ == "__main__":
    sys.exit(main())
