"""Helpers shared by the checks of the installed and packaged program."""

import os
import shlex
import shutil
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

# The exit status CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77


def in_ci():
    return os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


# The program's own code, one library a layer.
LAYER_LIBRARIES = ["bytesight_platform", "bytesight_kernels", "bytesight_listing", "bytesight_cli"]


def processors():
    """The Debian release processors, a dictionary a row of
    packaging/processors: debian, machine, triple, qemu, static,
    description."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "processors")
    with open(path, encoding="utf-8") as handle:
        rows = [line.split(None, 5) for line in handle.read().splitlines()
                if line.strip() and line[0] != "#"]
    names = ("debian", "machine", "triple", "qemu", "static", "description")
    return [dict(zip(names, row)) for row in rows]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def need_tool(name, package, override=None):
    """The path of a tool; without it the check is skipped on a developer's
    machine and fails in CI, where .ci/run installs the package."""
    path = os.environ.get(override) if override else None
    path = path or shutil.which(name)
    if path:
        return path
    message = "%s not found (Debian package %s)" % (name, package)
    if in_ci():
        fail(message + "; CI must install it")
    print("SKIP: " + message)
    sys.exit(SKIPPED)


def run(command, **options):
    """Runs a command, failing the check with its output when it fails."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    shown = shlex.join(map(os.fsdecode, command))  # where each word ends
    try:
        completed = subprocess.run(command, **options)
    except OSError as error:
        fail("cannot start %s: %s" % (shown, error))
    if completed.returncode != 0:
        fail("%s exited with %d\n%s%s" % (shown, completed.returncode,
                                         (completed.stdout or b"").decode(errors="replace"),
                                         (completed.stderr or b"").decode(errors="replace")))
    return completed


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def run_examples(blocks, program):
    """Runs documented examples, each a list of byte lines in which "$ "
    starts a command and the lines after it are what it prints, standard
    output and standard error together as a terminal shows them, and fails
    on the first one that prints something else. Each block runs in a
    fresh folder with the program first on PATH."""
    folder_of_program = os.path.dirname(os.path.abspath(program))
    environment = dict(os.environ, PATH=folder_of_program + os.pathsep + os.environ["PATH"])
    for block in blocks:
        with tempfile.TemporaryDirectory() as folder:
            command, expected = None, b""
            for line in block + [b"$ "]:
                if not line.startswith(b"$ "):
                    expected += line + b"\n"
                    continue
                if command:
                    actual = subprocess.run(["sh", "-c", command], cwd=folder, env=environment,
                                            stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT).stdout
                    if actual != expected:
                        fail("example %r prints\n%r\nnot\n%r" % (command, actual, expected))
                command, expected = line[2:].decode("latin-1"), b""


def shell_examples(text):
    """The commands of a plain-text README, each after "  $ ", with the
    lines it is shown to print: those after it indented by two spaces, up
    to the next command or line of prose, blank lines among them kept and
    those at their end left out. Indented lines after prose print nothing."""
    examples, printed = [], None
    for line in text.split("\n"):
        if line.startswith("  $ "):
            printed = []
            examples.append((line[4:], printed))
        elif printed is not None and (line.startswith("  ") or not line):
            printed.append(line[2:])
        else:
            printed = None
    for _, printed in examples:
        while printed and not printed[-1]:
            printed.pop()
    return examples


def shell_example_problems(examples, folder, environment):
    """Runs the commands one after another in one shell started in folder,
    so that a cd or a file made holds for those after it, each printing
    on standard output and standard error together, as a terminal shows
    them; the first that fails or prints other than what is shown, as a
    problem (none: an empty list). The line ends and blank lines at the
    end of what a command prints are left out of the comparison, since
    the text cannot show them apart from the blank line after it."""
    # Each command's output follows a line that holds \001 alone; one that
    # fails is followed by \002 and its status, and the shell stops.
    script = ["exec 2>&1"]
    for command, _ in examples:
        script += ["printf '\\001\\n'", command,
                   "status=$?; [ $status -eq 0 ] || { printf '\\002%s' $status; exit 1; }"]
    completed = subprocess.run(["sh", "-c", "\n".join(script)], cwd=folder, env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    output, failed, status = completed.stdout.decode(errors="replace").rpartition("\002")
    if not failed:
        output, status = status, None
    parts = output.split("\001")[1:]
    for index, part in enumerate(parts):
        printed = part.partition("\n")[2].rstrip("\n")
        command, shown = examples[index][0], "\n".join(examples[index][1])
        if status is not None and index == len(parts) - 1:
            return ["%r exits with %s, printing\n%s" % (command, status, printed)]
        if printed != shown:
            return ["%r prints\n%r\nnot\n%r" % (command, printed, shown)]
    if len(parts) != len(examples) or completed.returncode != 0:
        return ["the shell stops with status %d after %d of the %d commands" % (
            completed.returncode, len(parts), len(examples))]
    return []


def render(chromium, page, window="1280,1024"):
    """The DOM that headless Chromium makes of a local page in a window of
    that size, after its scripts have run; no network is used."""
    with tempfile.TemporaryDirectory() as profile:
        command = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--disable-dev-shm-usage", "--user-data-dir=" + profile,
                   "--window-size=" + window]
        if os.geteuid() == 0:
            command.append("--no-sandbox")  # Chromium refuses to run as root with it
        command += ["--dump-dom", "file://" + page]
        completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   stdin=subprocess.DEVNULL, timeout=180)
    if completed.returncode != 0 or b"</html>" not in completed.stdout:
        fail("chromium exited with %d:\n%s" % (completed.returncode,
                                               completed.stderr.decode(errors="replace")[-3000:]))
    return completed.stdout.decode()


def elf_program_headers(data):
    """An ELF program's byte order for struct ("<" or ">"), whether it is
    64-bit, its type (ET_EXEC at a fixed address, ET_DYN when
    position-independent) and the offset of each program header entry."""
    if data[:4] != b"\x7fELF":
        fail("not an ELF program")
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    file_type, = struct.unpack_from(order + "H", data, 0x10)
    if wide:
        offset, = struct.unpack_from(order + "Q", data, 0x20)
        entry_size, count = struct.unpack_from(order + "HH", data, 0x36)
    else:
        offset, = struct.unpack_from(order + "I", data, 0x1C)
        entry_size, count = struct.unpack_from(order + "HH", data, 0x2A)
    return order, wide, file_type, [offset + index * entry_size for index in range(count)]


# A release file's members are the same whoever makes it: owned by root
# (0), where the format records an owner; folders, programs and scripts
# 0755; every other file 0644. The checks make their files under this
# umask, so that a mode taken from the umask shows even where the caller's
# is the usual 022.
RESTRICTIVE_UMASK = 0o077
FOLDER_MODE, EXECUTABLE_MODE, FILE_MODE = 0o755, 0o755, 0o644


def tar_member_problems(archive, what, executable, names=("root",)):
    """Each member of an open tarfile that is not root's (ids 0, and a
    name among names where the header holds one) or lacks its mode:
    executable(name) says which files are programs or scripts. Links
    carry no mode of their own."""
    problems = []
    for member in archive.getmembers():
        if member.type in (tarfile.XGLTYPE, tarfile.XHDTYPE):
            continue
        if (member.uid, member.gid) != (0, 0) or member.uname not in names or \
                member.gname not in names:
            problems.append("%s: %s is owned by %s/%s (%d/%d), not root" % (
                what, member.name, member.uname, member.gname, member.uid, member.gid))
        if member.issym() or member.islnk():
            continue
        if member.isdir():
            wanted = FOLDER_MODE
        elif member.isfile():
            wanted = EXECUTABLE_MODE if executable(member.name) else FILE_MODE
        else:
            problems.append("%s: %s is neither a file, a folder nor a link" % (what, member.name))
            continue
        if member.mode != wanted:
            problems.append("%s: %s has mode %04o, not %04o" % (
                what, member.name, member.mode, wanted))
    return problems


UNIX_SYSTEM = 3
# The extra fields that record a Unix owner: Info-ZIP's "ux" (a version,
# then each id's size and the id) and the older "Ux" (two 16-bit ids).
UNIX_OWNER_NEW, UNIX_OWNER_OLD = 0x7875, 0x7855


def zip_owners(extra):
    """The (uid, gid) pairs an extra field block records."""
    owners, at = [], 0
    while at + 4 <= len(extra):
        kind, length = struct.unpack_from("<HH", extra, at)
        field = extra[at + 4:at + 4 + length]
        if kind == UNIX_OWNER_NEW and length >= 3:
            uid_size = field[1]
            gid_size = field[2 + uid_size]
            owners.append((int.from_bytes(field[2:2 + uid_size], "little"),
                           int.from_bytes(field[3 + uid_size:3 + uid_size + gid_size], "little")))
        elif kind == UNIX_OWNER_OLD and length >= 4:
            owners.append(struct.unpack_from("<HH", field))
        at += 4 + length
    return owners


def zip_member_problems(path, executable):
    """Each member of the .zip whose Unix mode (where the archive records
    one) is not 0755 for a folder or a program (executable(name)) and 0644
    for every other file, or whose Unix owner (where recorded, in the
    central directory or the member's own header) is not root's. Returns
    the problems and how many members recorded a mode and an owner."""
    problems, with_mode, with_owner = [], 0, 0
    data = read(path)
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            if info.create_system == UNIX_SYSTEM:
                with_mode += 1
                mode = info.external_attr >> 16
                wanted = (0o040000 | FOLDER_MODE if info.is_dir() else
                          0o100000 | EXECUTABLE_MODE if executable(info.filename) else
                          0o100000 | FILE_MODE)
                if mode != wanted:
                    problems.append("%s has mode %o, not %o" % (info.filename, mode, wanted))
            name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
            local = info.header_offset + 30 + name_length
            owners = zip_owners(info.extra) + zip_owners(data[local:local + extra_length])
            with_owner += bool(owners)
            if any(owner != (0, 0) for owner in owners):
                problems.append("%s is owned by %s, not 0/0" % (info.filename, owners))
    return problems, with_mode, with_owner


def ar_member_problems(package):
    """The problems of a .deb's own members (debian-binary, the control
    and data tarballs), each of which must be owned by 0, mode 0644."""
    data, problems, at = read(package), [], 8
    if not data.startswith(b"!<arch>\n"):
        return ["%s is not an ar archive" % package]
    while at + 60 <= len(data):
        name, _, uid, gid, mode, size = (data[at:at + 16], data[at + 16:at + 28],
                                         data[at + 28:at + 34], data[at + 34:at + 40],
                                         data[at + 40:at + 48], data[at + 48:at + 58])
        name = name.decode(errors="replace").strip()
        if (uid.strip(), gid.strip()) != (b"0", b"0"):
            problems.append("the .deb's %s is owned by %s/%s" % (
                name, uid.decode(errors="replace").strip(), gid.decode(errors="replace").strip()))
        if int(mode.strip() or b"0", 8) != 0o100000 | FILE_MODE:
            problems.append("the .deb's %s has mode %s, not %o" % (
                name, mode.decode(errors="replace").strip(), 0o100000 | FILE_MODE))
        at += 60 + int(size) + (int(size) & 1)
    return problems
