#!/usr/bin/env python3
"""Runs the program as a user runs it while the system around it fails:
standard output full, closed or a pipe whose reader is gone, inputs that
fail to read, cannot be read, are directories or FIFOs, or grow while they
are read; and with a terminal as its standard streams. Each must end with
the right status and message, and whatever was read before a failure must
be listed and well formed. The Windows program runs through an emulator
(wine); a fault it cannot produce there is skipped with the reason."""

import argparse
import ctypes
import mmap
import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

WRITE_FULL = b"bytesight: write error on standard output: No space left on device\n"
WRITE_CLOSED = b"bytesight: write error on standard output: Bad file descriptor\n"
WRITE_BROKEN_PIPE = b"bytesight: write error on standard output: Broken pipe\n"
UNPRIVILEGED_ID = 65534  # nobody

PROGRAM = None
EMULATOR = []
CRLF = False  # text streams end their lines with CR LF
WINDOWS = False
problems = []
passed = []
skipped = []


def run(args, stdin=b"", stdout=subprocess.PIPE, close=(), **options):
    """Runs the program; close names standard descriptors to close in the
    child before it starts."""

    def close_descriptors():
        for descriptor in close:
            os.close(descriptor)

    feed = stdin if isinstance(stdin, bytes) else None
    return subprocess.run(command(args), input=feed,
                          stdin=None if feed is not None else stdin, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=close_descriptors if close else None,
                          timeout=120, **options)


def command(args):
    return EMULATOR + [PROGRAM] + list(args)


def as_lf(data):
    """Text written with the platform's line end, with line feeds."""
    return data.replace(b"\r\n", b"\n") if CRLF else data


def read_error_text(subject, reason):
    """The read-error line. A reason of None is one that only the POSIX
    program can give: wine hands the Windows program another failure
    there, so only the rest of the line is fixed."""
    line = b"bytesight: read error on %s: " % subject
    if reason is None:
        return re.compile(re.escape(line) + rb"[^\n]+\n")
    return line + reason + b"\n"


def listing_of(data, args=(), folder=None):
    """The program's own listing of data read from a plain file: what a
    faulty input must give for the bytes it did deliver."""
    with tempfile.NamedTemporaryFile(dir=folder) as handle:
        handle.write(data)
        handle.flush()
        completed = run(list(args) + [handle.name])
    assert completed.returncode == 0 and completed.stderr == b"", completed
    return completed.stdout


def expect(name, completed, status, stdout=None, stderr=b""):
    """Expected texts have line feeds; on Windows each must arrive as CR LF."""
    found = []
    if CRLF:
        for what, text in [("standard output", completed.stdout),
                           ("standard error", completed.stderr)]:
            if text is not None and text.count(b"\n") != text.count(b"\r\n"):
                found.append("%s has a line feed without CR before it" % what)
        completed.stdout = as_lf(completed.stdout) if completed.stdout is not None else None
        completed.stderr = as_lf(completed.stderr) if completed.stderr is not None else None
        stdout = as_lf(stdout) if stdout is not None else None
    if completed.returncode != status:
        found.append("status %r, expected %r" % (completed.returncode, status))
    if stdout is not None and completed.stdout != stdout:
        found.append("standard output %r, expected %r" % (completed.stdout[:300], stdout[:300]))
    if isinstance(stderr, re.Pattern):
        if not stderr.fullmatch(completed.stderr):
            found.append("standard error %r, expected %r" % (completed.stderr[:300],
                                                              stderr.pattern[:300]))
    elif stderr is not None and completed.stderr != stderr:
        found.append("standard error %r, expected %r" % (completed.stderr[:300], stderr[:300]))
    report(name, found)


def report(name, found):
    if found:
        problems.append(name)
        print("FAIL " + name)
        for text in found:
            print("  " + text)
    else:
        passed.append(name)
        print("ok   " + name)


def skip(name, reason):
    skipped.append(name)
    print("SKIP %s: %s" % (name, reason))


def standard_output_full(folder):
    with open("/dev/full", "wb") as full:
        for args, stdin in [([], b"x" * 100), (["-C"], b"x" * 100000), ([], b""), (["-h"], b""),
                            (["-V"], b"")]:
            expect("standard output on /dev/full: %r" % args,
                   run(args, stdin=stdin, stdout=full), 1, stderr=WRITE_FULL)
        expect("cannot-open line on /dev/full", run(["missing"], stdout=full), 1,
               stderr=WRITE_FULL)
        # Nothing can report a failing standard error; the status still does.
        completed = subprocess.run(command(["-x"]), stdout=subprocess.PIPE, stderr=full,
                                   timeout=60)
        report("invalid option with standard error on /dev/full",
               [] if (completed.returncode, completed.stdout) == (1, b"")
               else ["status %r, standard output %r" % (completed.returncode, completed.stdout)])


def standard_output_closed(folder):
    for args in [[], ["-O"], ["-h"], ["-V"]]:
        expect("standard output closed: %r" % args, run(args, stdin=b"abc", close=[1]), 1,
               stdout=b"", stderr=WRITE_CLOSED)
    # The named file takes the free descriptor 1; the listing must still
    # fail to write rather than go anywhere else.
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as handle:
        handle.write(b"0123456789")
    expect("standard output closed with a named file", run([path], close=[1]), 1,
           stderr=WRITE_CLOSED)
    with open(path, "rb") as handle:
        report("the named file is left as it was",
               [] if handle.read() == b"0123456789" else ["the file changed"])
    # wine gives the free descriptor 0 to a file of its own, which the
    # Windows program then fails to read for a reason of wine's.
    expect("standard input closed", run([], stdin=None, close=[0]), 1, stdout=b"\n",
           stderr=read_error_text(b"standard input", None if WINDOWS else b"Bad file descriptor"))


def read_error(folder):
    # The first page of a process's own memory is never mapped.
    for args, listing in [([], b"\n"), (["-C"], b" \n")]:
        expect("/proc/self/mem as the file %r" % args, run(args + ["/proc/self/mem"]), 1,
               stdout=listing,
               stderr=read_error_text(b"'/proc/self/mem'", b"Input/output error"))

    # A name longer than any one diagnostic buffer is still named whole.
    deep = folder
    for level in range(20):
        deep = os.path.join(deep, "d" * 150 + str(level))
    os.makedirs(deep)
    link = os.path.join(deep, "mem")
    os.symlink("/proc/self/mem", link)
    expect("read error on a file with a %d-byte name" % len(link), run([link]), 1,
           stdout=b"\n",
           stderr=read_error_text(b"'%s'" % link.encode(), b"Input/output error"))

    # A read error after some bytes: standard input reads this process's
    # memory from 100 bytes before a page with nothing mapped behind it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    page = mmap.PAGESIZE
    base = libc.mmap(None, 2 * page, mmap.PROT_READ | mmap.PROT_WRITE,
                     mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    if base in (None, ctypes.c_void_p(-1).value) or libc.munmap(base + page, page) != 0:
        skip("read error after some bytes", "cannot map memory")
        return
    data = bytes((value * 7 + 3) % 256 for value in range(100))
    ctypes.memmove(base + page - len(data), data, len(data))
    memory = os.open("/proc/self/mem", os.O_RDONLY)
    try:
        os.lseek(memory, base + page - len(data), os.SEEK_SET)
        completed = run(["-C"], stdin=memory)
    finally:
        os.close(memory)
    expect("read error after 100 bytes of standard input", completed, 1,
           stdout=listing_of(data, ["-C"]),
           stderr=read_error_text(b"standard input", b"Input/output error"))


def directory(folder):
    expect("a directory as the file", run([folder]), 1,
           stdout=b"ERROR: cannot open file '%s'\n" % folder.encode())
    descriptor = os.open(folder, os.O_RDONLY)
    try:
        completed = run([], stdin=descriptor)
    finally:
        os.close(descriptor)
    # wine tells the Windows program nothing about a directory it was handed
    # by a Linux process, and its read fails as a device's would.
    expect("a directory as standard input", completed, 1, stdout=b"\n",
           stderr=read_error_text(b"standard input", b"Invalid function" if WINDOWS
                                  else b"Is a directory"))


def unprivileged_command():
    if os.geteuid() != 0:
        return []
    for tool, args in [("setpriv", ["--reuid=%d" % UNPRIVILEGED_ID, "--regid=%d" % UNPRIVILEGED_ID,
                                    "--clear-groups", "--"]),
                       ("runuser", ["-u", "nobody", "--"])]:
        path = shutil.which(tool)
        if path:
            return [path] + args
    return None


def unreadable_file(folder):
    if WINDOWS:
        skip("a file without read permission",
             "wine runs only as the user who owns its prefix, and root reads every file")
        return
    prefix = unprivileged_command()
    if prefix is None:
        skip("a file without read permission", "running as root with no setpriv or runuser")
        return
    # Everything the unprivileged user needs: a folder it may enter and a
    # copy of the program it may run.
    os.chmod(folder, 0o755)
    program = os.path.join(folder, "bytesight")
    shutil.copy(PROGRAM, program)
    os.chmod(program, 0o755)
    for name, mode in [("readable.bin", 0o644), ("secret.bin", 0o000)]:
        path = os.path.join(folder, name)
        with open(path, "wb") as handle:
            handle.write(b"\x01\x02")
        os.chmod(path, mode)
    readable = subprocess.run(prefix + [program, "readable.bin"], cwd=folder,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if prefix and readable.returncode != 0 and readable.stdout == b"" and \
            not readable.stderr.startswith(b"bytesight"):
        skip("a file without read permission",
             "cannot run as an unprivileged user: %r" % readable.stderr)
        return
    expect("a readable file as an unprivileged user", readable, 0, stdout=b"000000  01 02 \n")
    secret = subprocess.run(prefix + [program, "secret.bin"], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=60)
    expect("a file without read permission", secret, 1,
           stdout=b"ERROR: cannot open file 'secret.bin'\n")


def fifo(folder):
    path = os.path.join(folder, "fifo")
    os.mkfifo(path)
    data = bytes(range(256)) * 40 + b"tail"
    pieces = [1, 15, 16, 17, 100, 4096, 7, 33000]

    def writer():
        with open(path, "wb", buffering=0) as handle:
            start = 0
            for size in pieces:
                handle.write(data[start:start + size])
                start += size
                time.sleep(0.01)
            handle.write(data[start:])

    thread = threading.Thread(target=writer)
    thread.start()
    completed = run(["-C", path])
    thread.join()
    expect("a FIFO written in uneven pieces", completed, 0, stdout=listing_of(data, ["-C"]))


def non_blocking_pipes(folder):
    # Whoever set up the pipes may have left them non-blocking: "not yet" is
    # no failure, and every byte must still be listed.
    data = bytes(range(256)) * 2000 + b"end"
    expected = listing_of(data, ["-H"])

    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    chunks = []

    def slow_reader():
        while True:
            time.sleep(0.002)
            chunk = os.read(read_end, 65536)
            if not chunk:
                return
            chunks.append(chunk)

    thread = threading.Thread(target=slow_reader)
    thread.start()
    path = os.path.join(folder, "data.bin")
    with open(path, "wb") as handle:
        handle.write(data)
    completed = run(["-H", path], stdout=write_end)
    os.close(write_end)
    thread.join()
    os.close(read_end)
    completed.stdout = b"".join(chunks)
    expect("non-blocking standard output with a slow reader", completed, 0, stdout=expected)

    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)

    def slow_writer():
        with open(write_end, "wb", buffering=0) as handle:
            for start in range(0, len(data), 50000):
                time.sleep(0.01)
                handle.write(data[start:start + 50000])

    thread = threading.Thread(target=slow_writer)
    thread.start()
    completed = run(["-H"], stdin=read_end)
    thread.join()
    os.close(read_end)
    expect("non-blocking standard input with a slow writer", completed, 0, stdout=expected)


def closed_pipe(folder):
    # /dev/zero never ends: only the reader going away can stop the listing.
    # Windows has no SIGPIPE: the failed write itself ends the run.
    for name, restore_signals, status, stderr in [
            ("closed pipe ends the listing at once", True,
             1 if WINDOWS else -signal.SIGPIPE, WRITE_BROKEN_PIPE if WINDOWS else b""),
            ("closed pipe with SIGPIPE ignored", False, 1, WRITE_BROKEN_PIPE)]:
        started = time.monotonic()
        lister = subprocess.Popen(command(["-C", "/dev/zero"]), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, restore_signals=restore_signals)
        head = subprocess.Popen(["head", "-c", "100"], stdin=lister.stdout,
                                stdout=subprocess.PIPE)
        lister.stdout.close()
        try:
            shown, _ = head.communicate(timeout=60)
            error = lister.stderr.read()
            lister.wait(timeout=60)
        except subprocess.TimeoutExpired:
            lister.kill()
            head.kill()
            report(name, ["the listing did not end"])
            continue
        found = []
        if shown != listing_of(bytes(64), ["-C"])[:100]:
            found.append("head saw %r" % shown)
        if lister.returncode != status or as_lf(error) != stderr or \
                (CRLF and error.count(b"\n") != error.count(b"\r\n")):
            found.append("status %r, standard error %r" % (lister.returncode, error))
        print("     (ended after %.2f s)" % (time.monotonic() - started))
        report(name, found)


def growing_file(folder):
    path = os.path.join(folder, "growing.bin")
    first = bytes((value * 13) % 256 for value in range(100000))
    with open(path, "wb") as handle:
        handle.write(first)
    lister = subprocess.Popen(command(["-C", path]), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
    # While the lister waits for the pipe to drain, the file grows under it.
    output = bytearray()
    with open(path, "ab") as handle:
        for round_number in range(40):
            handle.write(bytes([round_number]) * 4099)
            handle.flush()
            output += lister.stdout.read(8192)
    output += lister.stdout.read()
    error = lister.stderr.read()
    lister.wait(timeout=60)
    with open(path, "rb") as handle:
        final = handle.read()
    # The bytes listed are the file's first ones, as many as the last line says.
    lines = as_lf(bytes(output)).split(b"\n")
    listed = 0
    if len(lines) >= 2 and lines[-1] == b"":
        last_cells = len(lines[-2].split(b"  ")[1].split())
        listed = 16 * (len(lines) - 2) + last_cells
    found = []
    if not len(first) <= listed <= len(final):
        found.append("listed %d bytes of a file that grew from %d to %d" %
                     (listed, len(first), len(final)))
    elif bytes(output) != listing_of(final[:listed], ["-C"], folder):
        found.append("the listing of the first %d bytes is not well formed" % listed)
    if lister.returncode != 0 or error != b"":
        found.append("status %r, standard error %r" % (lister.returncode, error))
    print("     (listed %d bytes; the file grew from %d to %d)" % (listed, len(first), len(final)))
    report("a file that grows while it is read", found)


def windows_path(path):
    """The name wine's drive Z: gives a Linux path."""
    return "Z:" + path.replace("/", "\\")


def limit_file_size():
    """A program that lists a file into itself stops at 1 MiB, not at a
    full disk."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


def listing_into_its_input(folder):
    # Appending a listing to its own input would read each line back and
    # grow the file until the disk is full; the program refuses instead.
    path = os.path.join(folder, "notes.txt")
    text = b"hello world, this is a test\n"
    refusal = b"bytesight: cannot list %s: input file is output file\n"
    cases = [("a listing appended to its own input file", ["-C", "notes.txt"], False, text,
              b"'notes.txt'"),
             ("a listing appended to its own standard input", ["-C"], True, text,
              b"standard input"),
             ("a short input appended to itself", ["notes.txt"], False, b"short\n",
              b"'notes.txt'")]
    for name, args, from_standard_input, content, subject in cases:
        with open(path, "wb") as handle:
            handle.write(content)
        if WINDOWS:
            # wine has no file identity for a handle a Linux process passes
            # it; cmd.exe's own redirection gives a Windows handle.
            if from_standard_input:
                skip(name, "wine's cmd.exe will not open a file for >> while it holds it for <")
                continue
            line = " ".join([windows_path(PROGRAM)] + args + [">>", "notes.txt"])
            completed = subprocess.run(EMULATOR + ["cmd", "/c", line], cwd=folder,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, timeout=120,
                                       preexec_fn=limit_file_size)
        else:
            with open(path, "ab") as output:
                completed = subprocess.run(
                    command(args), cwd=folder, stdout=output, stderr=subprocess.PIPE,
                    stdin=open(path, "rb") if from_standard_input else subprocess.DEVNULL,
                    timeout=120, preexec_fn=limit_file_size)
            completed.stdout = b""
        expect(name, completed, 1, stdout=b"", stderr=refusal % subject)
        with open(path, "rb") as handle:
            report(name + ": the file is left as it was",
                   [] if handle.read() == content else ["the file changed"])
    # The shell empties the file before the program starts: nothing to read.
    if not WINDOWS:
        with open(path, "wb") as handle:
            handle.write(text)
        with open(path, "r+b") as output:
            output.truncate(0)
            completed = run(["-C", path], stdout=output)
        with open(path, "rb") as handle:
            completed.stdout = handle.read()
        expect("a listing written over its own input file", completed, 0, stdout=b" \n")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def finish_within(lister, seconds):
    """Waits for the lister; one that does not end is killed, and the CPU it
    took while it waited is part of what is wrong."""
    try:
        lister.wait(timeout=seconds)
        return []
    except subprocess.TimeoutExpired:
        ticks = cpu_ticks(lister.pid)
        lister.kill()
        lister.wait()
        return ["still running after %d s, %d clock ticks of CPU" % (seconds, ticks)]


def failing_wait(folder):
    # With no descriptors allowed, poll fails at once: a wait for a
    # non-blocking descriptor must end as a failure, not spin on it.
    if WINDOWS:
        skip("a wait for input that cannot be made",
             "the Windows program never waits on a descriptor")
        skip("a wait for output that cannot be made",
             "the Windows program never waits on a descriptor")
        return
    # A leak checker at the end of a sanitized build needs files of its own.
    environment = dict(os.environ, ASAN_OPTIONS=":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))
    data = bytes((value * 11) % 256 for value in range(36))
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    lister = subprocess.Popen(command(["-C"]), stdin=read_end, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=environment)
    os.close(read_end)
    os.write(write_end, data[:16])
    first_line = lister.stdout.readline()
    time.sleep(0.3)  # back in its wait for more input
    resource.prlimit(lister.pid, resource.RLIMIT_NOFILE, (0, 0))
    os.write(write_end, data[16:])
    found = finish_within(lister, 10)
    os.close(write_end)
    completed = subprocess.CompletedProcess(lister.args, lister.wait(),
                                            first_line + lister.stdout.read(),
                                            lister.stderr.read())
    lister.stdout.close()
    lister.stderr.close()
    if found:
        report("a wait for input that cannot be made", found)
    else:
        expect("a wait for input that cannot be made", completed, 1,
               stdout=listing_of(data, ["-C"]),
               stderr=read_error_text(b"standard input", b"Invalid argument"))

    path = os.path.join(folder, "data.bin")
    data = bytes(range(256)) * 16384
    with open(path, "wb") as handle:
        handle.write(data)
    expected = listing_of(data, ["-C"])
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    lister = subprocess.Popen(command(["-C", path]), stdout=write_end, stderr=subprocess.PIPE,
                              env=environment)
    os.close(write_end)
    time.sleep(0.5)  # the pipe is full and the lister waits for room
    resource.prlimit(lister.pid, resource.RLIMIT_NOFILE, (0, 0))
    shown = os.read(read_end, 65536)
    found = finish_within(lister, 10)
    while True:
        chunk = os.read(read_end, 1 << 20)
        if not chunk:
            break
        shown += chunk
    os.close(read_end)
    error = lister.stderr.read()
    lister.stderr.close()
    if not found:
        if lister.returncode != 1 or \
                error != b"bytesight: write error on standard output: Invalid argument\n":
            found.append("status %r, standard error %r" % (lister.returncode, error))
        if not expected.startswith(shown) or len(shown) == len(expected):
            found.append("wrote %d bytes that are not the start of the listing" % len(shown))
    report("a wait for output that cannot be made", found)


def on_terminal(args, environment=None):
    """Runs the program with a terminal as its standard streams and returns
    its status and what the terminal showed, with the terminal's control
    sequences and carriage returns taken out."""
    controller, terminal = pty.openpty()
    lister = subprocess.Popen(command(args), stdin=terminal, stdout=terminal, stderr=terminal,
                              env=environment)
    os.close(terminal)
    shown = b""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal is gone with the program
            break
        if not chunk:
            break
        shown += chunk
    os.close(controller)
    status = lister.wait(timeout=60)
    return status, re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", shown)


def installed_locales():
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return set(listed.stdout.decode(errors="replace").lower().split())


# wine's console takes its code page from the locale, beside ANSI code page
# 1252 in both: 437 in the C locale, 850 in the British one.
CONSOLE_CODE_PAGES = [("437", "C.UTF-8"), ("850", "en_GB.UTF-8")]


def console(folder):
    # A console shows every name exactly: the Windows program writes any
    # text beyond ASCII in UTF-16 there, since the console would read ANSI
    # bytes in its own code page (wine's console shows the UTF-16 as UTF-8
    # on the terminal). The POSIX program writes the bytes as typed, and an
    # option character is its first byte.
    def invalid_option(character):
        shown = character.encode()
        return (b"Invalid option -" + (shown if WINDOWS else shown[:1]) +
                b"\nTry `bytesight -h' for more information.\n")

    def cannot_open(name):
        return ("ERROR: cannot open file '%s'\n" % name).encode()

    cases = [("a missing Cyrillic name", ["нет-данных.bin"], cannot_open("нет-данных.bin")),
             ("a CJK option character", ["-数"], invalid_option("数")),
             ("a missing name with an accent", ["café.bin"], cannot_open("café.bin")),
             ("a missing name with the euro sign", ["€uro.bin"], cannot_open("€uro.bin")),
             ("a missing name of code page 1252 letters", ["naïve ü ß.bin"],
              cannot_open("naïve ü ß.bin")),
             ("an accented option character", ["-é"], invalid_option("é"))]
    locales = installed_locales()
    for code_page, locale_name in CONSOLE_CODE_PAGES if WINDOWS else [("", None)]:
        where = " on a terminal" + (" of code page " + code_page if code_page else "")
        environment = None
        if locale_name is not None:
            if locale_name.lower().replace("utf-8", "utf8") not in locales:
                skip("the names" + where, "the locale %s is not installed" % locale_name)
                continue
            environment = dict(os.environ, BYTESIGHT_WINE_LOCALE=locale_name)
        for name, args, wanted in cases:
            status, shown = on_terminal(args, environment)
            report(name + where, [] if (status, shown) == (1, wanted)
                   else ["status %r, the terminal showed %r" % (status, shown)])


FAULTS = [standard_output_full, standard_output_closed, read_error, directory, unreadable_file,
          fifo, non_blocking_pipes, closed_pipe, growing_file, listing_into_its_input,
          failing_wait, console]


def main():
    global PROGRAM, EMULATOR, CRLF, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="", help="command that runs the program")
    parser.add_argument("--crlf", action="store_true", help="expect CR LF line ends on output")
    parser.add_argument("--platform", default="posix", choices=["posix", "windows"])
    options = parser.parse_args()
    PROGRAM = os.path.abspath(options.program)
    EMULATOR = options.emulator.split()
    CRLF = options.crlf
    WINDOWS = options.platform == "windows"
    for fault in FAULTS:
        with tempfile.TemporaryDirectory() as folder:
            fault(folder)
    print("%d passed, %d failed, %d skipped" % (len(passed), len(problems), len(skipped)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
