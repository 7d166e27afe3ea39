"""Helpers shared by the checks of the installed and packaged program."""

import os
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile

# The exit status CTest reads as "skipped" (SKIP_RETURN_CODE).
SKIPPED = 77


def in_ci():
    return os.environ.get("CI", "").lower() not in ("", "0", "false", "no")


# The program's own code, one library a layer.
LAYER_LIBRARIES = ["bytesight_platform", "bytesight_kernels", "bytesight_listing", "bytesight_cli"]


def processors():
    """The Debian release processors, a dictionary a row of
    packaging/processors: debian, machine, triple, qemu, static."""
    path = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "processors")
    with open(path, encoding="utf-8") as handle:
        rows = [line.split(None, 5) for line in handle.read().splitlines()
                if line.strip() and line[0] != "#"]
    names = ("debian", "machine", "triple", "qemu", "static")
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
