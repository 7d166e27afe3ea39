#!/usr/bin/env python3
"""Runs the program as a user runs it while the system around it fails:
standard output full, closed or a pipe whose reader is gone, inputs that
fail to read, cannot be read, are directories or FIFOs, or grow while they
are read; and with a terminal as its standard streams. Each must end with
the right status and message, and whatever was read before a failure must
be listed and well formed. The Windows program runs through an emulator
(wine); a fault it cannot produce there is skipped with the reason.

The faults are a table of cases in the form of tests/driver.py; the few
that need a system of their own set up are scenarios, functions below."""

import ctypes
import functools
import mmap
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402
from driver import (Case, Directory, Symlink, Unreadable, appended_to,  # noqa: E402
                    by_platform, emptied, listing_of, read_and_written, written_to)

WRITE_FULL = b"bytesight: write error on standard output: No space left on device\n"
WRITE_CLOSED = b"bytesight: write error on standard output: Bad file descriptor\n"
WRITE_BROKEN_PIPE = b"bytesight: write error on standard output: Broken pipe\n"
WRITE_INVALID = b"bytesight: write error on standard output: Invalid argument\n"
REFUSAL = b"bytesight: cannot list %s: input file is output file\n"


def read_error_line(subject, reason):
    """The read-error line. A reason of None is one that only the POSIX
    program can give: wine hands the Windows program another failure
    there, so only the rest of the line is fixed."""
    line = b"bytesight: read error on %s: " % subject
    if reason is None:
        return re.compile(re.escape(line) + rb"[^\n]+\n")
    return line + reason + b"\n"


# ---- Scenarios: faults that need a system of their own set up ----

def read_error_after_some_bytes(case, target, folder):
    # Standard input reads this process's memory from 100 bytes before a
    # page with nothing mapped behind it.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.mmap.restype = ctypes.c_void_p
    libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int,
                          ctypes.c_int, ctypes.c_long]
    libc.munmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
    page = mmap.PAGESIZE
    base = libc.mmap(None, 2 * page, mmap.PROT_READ | mmap.PROT_WRITE,
                     mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS, -1, 0)
    if base in (None, ctypes.c_void_p(-1).value) or libc.munmap(base + page, page) != 0:
        raise driver.Skip("cannot map memory")
    data = bytes((value * 7 + 3) % 256 for value in range(100))
    ctypes.memmove(base + page - len(data), data, len(data))
    memory = os.open("/proc/self/mem", os.O_RDONLY)
    try:
        os.lseek(memory, base + page - len(data), os.SEEK_SET)
        completed = driver.run(target, ["-C"], stdin=memory)
    finally:
        os.close(memory)
    return driver.check_run(target, completed, 1, listing_of(data, ["-C"]),
                            read_error_line(b"standard input", b"Input/output error"))


def fifo_in_pieces(case, target, folder):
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
    try:
        completed = driver.run(target, ["-C", path])
    finally:
        # A program that never opened the FIFO leaves the writer waiting
        # for a reader.
        if thread.is_alive():
            reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
            thread.join()
            os.close(reader)
    return driver.check_run(target, completed, stdout=listing_of(data, ["-C"]))


# Whoever set up the pipes may have left them non-blocking: "not yet" is no
# failure, and every byte must still be listed. While the other end pauses
# the program waits without the processor: a wait that does not block
# takes a whole core, a blocked one next to nothing, and a quarter of the
# pause stands far from both.
NON_BLOCKING_DATA = bytes(range(256)) * 2000 + b"end"
PIECE = 50000  # a whole number of lines
PAUSE = 1.0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as handle:
        fields = handle.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def cpu_while_paused(lister):
    """Pauses; the problem, if the lister took the processor meanwhile."""
    try:
        before = cpu_ticks(lister.pid)
        time.sleep(PAUSE)
        used = (cpu_ticks(lister.pid) - before) / os.sysconf("SC_CLK_TCK")
    except FileNotFoundError:
        return []  # it has ended already, as what it wrote shows
    if used > PAUSE / 4:
        return ["%.2f s of CPU while the other end paused for %.1f s" % (used, PAUSE)]
    return []


def non_blocking_output(case, target, folder):
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    path = os.path.join(folder, "data.bin")
    driver.write_file(path, NON_BLOCKING_DATA)
    lister = driver.start(target.command(["-H", path]), stdout=write_end, stderr=subprocess.PIPE)
    os.close(write_end)
    chunks = []
    paused = threading.Event()
    resumed = threading.Event()

    def slow_reader():
        while not chunks or chunks[-1]:
            time.sleep(0.002)
            chunks.append(os.read(read_end, 65536))
            if len(chunks) == 1:
                paused.set()
                resumed.wait()

    thread = threading.Thread(target=slow_reader)
    thread.start()
    paused.wait(60)
    time.sleep(0.2)  # the pipe fills, and the lister waits for room
    problems = cpu_while_paused(lister)
    resumed.set()
    problems += finish_within(lister, 60)
    thread.join()
    os.close(read_end)
    completed = subprocess.CompletedProcess(lister.args, lister.wait(), b"".join(chunks),
                                            lister.stderr.read())
    lister.stderr.close()
    return problems + driver.check_run(target, completed,
                                       stdout=listing_of(NON_BLOCKING_DATA, ["-H"]))


def non_blocking_input(case, target, folder):
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    listing = os.path.join(folder, "listing.txt")
    with open(listing, "wb") as output:
        lister = driver.start(target.command(["-H"]), stdin=read_end, stdout=output,
                              stderr=subprocess.PIPE)
    os.close(read_end)
    paused_at = 5 * PIECE
    paused = threading.Event()
    resumed = threading.Event()

    def slow_writer():
        with open(write_end, "wb", buffering=0) as handle:
            for start in range(0, len(NON_BLOCKING_DATA), PIECE):
                time.sleep(0.01)
                if start == paused_at:
                    paused.set()
                    resumed.wait()
                try:
                    handle.write(NON_BLOCKING_DATA[start:start + PIECE])
                except BrokenPipeError:  # the program has gone without reading it all
                    return

    thread = threading.Thread(target=slow_writer)
    thread.start()
    # The lines read before the pause are written before the next read.
    lines = driver.program_listing(target, NON_BLOCKING_DATA, ["-H"]).split(target.line_end)
    listed = len(target.line_end.join(lines[:paused_at // 16] + [b""]))
    deadline = time.monotonic() + 60
    while not (paused.is_set() and os.path.getsize(listing) >= listed) and \
            lister.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    problems = cpu_while_paused(lister)
    resumed.set()
    problems += finish_within(lister, 60)
    thread.join()
    with open(listing, "rb") as output:
        completed = subprocess.CompletedProcess(lister.args, lister.wait(), output.read(),
                                                lister.stderr.read())
    lister.stderr.close()
    return problems + driver.check_run(target, completed,
                                       stdout=listing_of(NON_BLOCKING_DATA, ["-H"]))


def closed_pipe(case, target, folder, restore_signals):
    # /dev/zero never ends: only the reader going away can stop the listing.
    started = time.monotonic()
    lister = driver.start(target.command(["-C", "/dev/zero"]), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, restore_signals=restore_signals)
    head = subprocess.Popen(["head", "-c", "100"], stdin=lister.stdout, stdout=subprocess.PIPE)
    lister.stdout.close()
    try:
        shown, _ = head.communicate(timeout=60)
        error = lister.stderr.read()
        lister.wait(timeout=60)
    except subprocess.TimeoutExpired:
        lister.kill()
        head.kill()
        return ["the listing did not end"]
    print("     (ended after %.2f s)" % (time.monotonic() - started))
    problems = [] if shown == driver.program_listing(target, bytes(64), ["-C"])[:100] \
        else ["head saw %r" % shown]
    completed = subprocess.CompletedProcess(lister.args, lister.returncode, None, error)
    return problems + driver.check_run(target, completed, case.status, stderr=case.stderr)


def growing_file(case, target, folder):
    path = os.path.join(folder, "growing.bin")
    first = bytes((value * 13) % 256 for value in range(100000))
    driver.write_file(path, first)
    lister = driver.start(target.command(["-C", path]), stdout=subprocess.PIPE,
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
    lines = bytes(output).replace(target.line_end, b"\n").split(b"\n")
    listed = 0
    if len(lines) >= 2 and lines[-1] == b"":
        last_cells = len(lines[-2].split(b"  ")[1].split())
        listed = 16 * (len(lines) - 2) + last_cells
    print("     (listed %d bytes; the file grew from %d to %d)" % (listed, len(first), len(final)))
    if not len(first) <= listed <= len(final):
        return ["listed %d bytes of a file that grew from %d to %d" %
                (listed, len(first), len(final))]
    completed = subprocess.CompletedProcess(lister.args, lister.returncode, bytes(output), error)
    return driver.check_run(target, completed, stdout=listing_of(final[:listed], ["-C"]))


# "short\n" listed after the "earlier text;" of the file it is appended to.
SHORT_APPENDED = b"earlier text;000000  73 68 6f 72 74 0a \n"


# Two fresh tmpfs mounts each give their first file the same inode number:
# an input on one and an output on the other are still two files. Mounts
# need a mount namespace of their own, which unshare -r makes without root
# where the system lets users make namespaces.
TWO_FILE_SYSTEMS = """
mount -t tmpfs tmpfs a && mount -t tmpfs tmpfs b || exit 1
printf 'short\\n' >a/input.bin && printf 'earlier text;' >b/log.txt || exit 1
set -- "$@" a/input.bin
[ "$(stat -c %i a/input.bin)" = "$(stat -c %i b/log.txt)" ] || {
    echo "the first files of two tmpfs mounts have different inode numbers" >&2; exit 1; }
echo ready
"$@" >>b/log.txt
status=$?
cat b/log.txt
exit $status
"""


def same_inode_on_another_file_system(case, target, folder):
    unshare = shutil.which("unshare")
    if unshare is None:
        raise driver.Skip("no unshare (util-linux) to make a mount namespace")
    os.mkdir(os.path.join(folder, "a"))
    os.mkdir(os.path.join(folder, "b"))
    completed = driver.run_command([unshare, "-rm", "sh", "-c", TWO_FILE_SYSTEMS, "sh"] +
                                   target.command([]), cwd=folder)
    if not completed.stdout.startswith(b"ready\n"):
        raise driver.Skip("cannot set up two tmpfs mounts: %s" %
                          completed.stderr.decode(errors="replace").strip())
    completed.stdout = completed.stdout[len(b"ready\n"):]
    return driver.check_run(target, completed, stdout=SHORT_APPENDED)


# With no descriptors allowed, poll fails at once: a wait for a
# non-blocking descriptor must end as a failure, not spin on it.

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


def without_leak_check():
    """A leak checker at the end of a sanitized build needs files of its own."""
    return dict(os.environ, ASAN_OPTIONS=":".join(
        filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_leaks=0"])))


def failing_wait_for_input(case, target, folder):
    data = bytes((value * 11) % 256 for value in range(36))
    read_end, write_end = os.pipe()
    os.set_blocking(read_end, False)
    lister = driver.start(target.command(["-C"]), stdin=read_end, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=without_leak_check())
    os.close(read_end)
    os.write(write_end, data[:16])
    first_line = lister.stdout.readline()
    time.sleep(0.3)  # back in its wait for more input
    try:
        resource.prlimit(lister.pid, resource.RLIMIT_NOFILE, (0, 0))
        os.write(write_end, data[16:])
    except (ProcessLookupError, BrokenPipeError):
        pass  # it has ended already, as what it wrote shows
    problems = finish_within(lister, 10)
    os.close(write_end)
    completed = subprocess.CompletedProcess(lister.args, lister.wait(),
                                            first_line + lister.stdout.read(),
                                            lister.stderr.read())
    lister.stdout.close()
    lister.stderr.close()
    return problems or driver.check_run(
        target, completed, 1, listing_of(data, ["-C"]),
        read_error_line(b"standard input", b"Invalid argument"))


def failing_wait_for_output(case, target, folder):
    path = os.path.join(folder, "data.bin")
    data = bytes(range(256)) * 16384
    driver.write_file(path, data)
    expected = driver.program_listing(target, data, ["-C"])
    read_end, write_end = os.pipe()
    os.set_blocking(write_end, False)
    lister = driver.start(target.command(["-C", path]), stdout=write_end, stderr=subprocess.PIPE,
                          env=without_leak_check())
    os.close(write_end)
    time.sleep(0.5)  # the pipe is full and the lister waits for room
    try:
        resource.prlimit(lister.pid, resource.RLIMIT_NOFILE, (0, 0))
    except ProcessLookupError:
        pass  # it has ended already, as what it wrote shows
    shown = os.read(read_end, 65536)
    problems = finish_within(lister, 10)
    while True:
        chunk = os.read(read_end, 1 << 20)
        if not chunk:
            break
        shown += chunk
    os.close(read_end)
    error = lister.stderr.read()
    lister.stderr.close()
    if problems:
        return problems
    completed = subprocess.CompletedProcess(lister.args, lister.returncode, None, error)
    problems = driver.check_run(target, completed, 1, stderr=WRITE_INVALID)
    if not expected.startswith(shown) or len(shown) == len(expected):
        problems.append("wrote %d bytes that are not the start of the listing" % len(shown))
    return problems


# ---- The table ----

FULL = written_to("/dev/full")
# A name longer than any one diagnostic buffer is still named whole.
DEEP_NAME = "/".join("d" * 150 + str(level) for level in range(20)) + "/mem"
NOTES = b"hello world, this is a test\n"
NEVER_WAITS = {"windows": "the Windows program never waits on a descriptor"}
WINE_RUNS_AS_ITS_OWNER = {
    "windows": "wine runs only as the user who owns its prefix, and root reads every file"}
# Appending a listing to its own input would read each line back and grow
# the file until the disk is full; the program refuses instead, and one
# that does not stops at 1 MiB rather than at a full disk.
INTO_ITS_INPUT = dict(stdout_to=appended_to("notes.txt"), through_cmd=True,
                      file_size_limit=1 << 20, status=1, unchanged=True)


def into_its_input(**fields):
    """A case of INTO_ITS_INPUT, with its own fields put in or over them."""
    return Case(**{**INTO_ITS_INPUT, **fields})



CASES = [
    *[Case(name="standard output on /dev/full: %r" % args, args=args, stdin=stdin,
           stdout_to=FULL, status=1, stderr=WRITE_FULL)
      for args, stdin in [([], b"x" * 100), (["-C"], b"x" * 100000), ([], b""), (["-h"], b""),
                          (["-V"], b"")]],
    Case(name="cannot-open line on /dev/full", args=["missing"], stdout_to=FULL, status=1,
         stderr=WRITE_FULL),
    # Nothing can report a failing standard error; the status still does.
    Case(name="invalid option with standard error on /dev/full", args=["-x"],
         stderr_to=FULL, status=1),

    *[Case(name="standard output closed: %r" % args, args=args, stdin=b"abc", close=[1],
           status=1, stderr=WRITE_CLOSED)
      for args in [[], ["-O"], ["-h"], ["-V"]]],
    # The named file takes the free descriptor 1; the listing must still
    # fail to write rather than go anywhere else.
    Case(name="standard output closed with a named file", args=["data.bin"],
         files={"data.bin": b"0123456789"}, close=[1], status=1, stderr=WRITE_CLOSED,
         unchanged=True),
    # The named file takes the free descriptor 0, and is listed from it.
    Case(name="standard input closed with a named file", args=["data.bin"],
         files={"data.bin": b"0123456789"}, close=[0],
         stdout=b"000000  30 31 32 33 34 35 36 37 38 39 \n", unchanged=True),
    # wine gives the free descriptor 0 to a file of its own, which the
    # Windows program then fails to read for a reason of wine's.
    Case(name="standard input closed", args=[], close=[0], status=1, stdout=b"\n",
         stderr=by_platform(posix=read_error_line(b"standard input", b"Bad file descriptor"),
                            windows=read_error_line(b"standard input", None))),

    # The first page of a process's own memory is never mapped.
    *[Case(name="/proc/self/mem as the file %r" % args, args=args + ["/proc/self/mem"],
           status=1, stdout=listing,
           stderr=read_error_line(b"'/proc/self/mem'", b"Input/output error"))
      for args, listing in [([], b"\n"), (["-C"], b" \n")]],
    Case(name="read error on a file with a %d-byte name" % len(DEEP_NAME), args=[DEEP_NAME],
         files={DEEP_NAME: Symlink("/proc/self/mem")}, status=1, stdout=b"\n",
         stderr=read_error_line(b"'%s'" % DEEP_NAME.encode(), b"Input/output error")),
    Case(name="read error after 100 bytes of standard input",
         scenario=read_error_after_some_bytes),

    Case(name="a directory as the file", args=["folder"], files={"folder": Directory()},
         status=1, stdout=b"ERROR: cannot open file 'folder'\n"),
    # wine tells the Windows program nothing about a directory it was handed
    # by a Linux process, and its read fails as a device's would.
    Case(name="a directory as standard input", args=[], files={"folder": Directory()},
         stdin_from="folder", status=1, stdout=b"\n",
         stderr=by_platform(posix=read_error_line(b"standard input", b"Is a directory"),
                            windows=read_error_line(b"standard input", b"Invalid function"))),
    Case(name="a readable file as an unprivileged user", args=["readable.bin"],
         files={"readable.bin": b"\x01\x02"}, unprivileged=True, stdout=b"000000  01 02 \n",
         skip_on=WINE_RUNS_AS_ITS_OWNER),
    Case(name="a file without read permission", args=["secret.bin"],
         files={"secret.bin": Unreadable(b"\x01\x02")}, unprivileged=True, status=1,
         stdout=b"ERROR: cannot open file 'secret.bin'\n", skip_on=WINE_RUNS_AS_ITS_OWNER),

    Case(name="a FIFO written in uneven pieces", scenario=fifo_in_pieces),
    Case(name="non-blocking standard output with a slow reader", scenario=non_blocking_output),
    Case(name="non-blocking standard input with a slow writer", scenario=non_blocking_input),
    # Windows has no SIGPIPE: the failed write itself ends the run.
    Case(name="closed pipe ends the listing at once",
         scenario=functools.partial(closed_pipe, restore_signals=True),
         status=by_platform(posix=-signal.SIGPIPE, windows=1),
         stderr=by_platform(posix=b"", windows=WRITE_BROKEN_PIPE)),
    Case(name="closed pipe with SIGPIPE ignored",
         scenario=functools.partial(closed_pipe, restore_signals=False), status=1,
         stderr=WRITE_BROKEN_PIPE),
    Case(name="a file that grows while it is read", scenario=growing_file),

    into_its_input(name="a listing appended to its own input file", args=["-C", "notes.txt"],
         files={"notes.txt": NOTES}, stderr=REFUSAL % b"'notes.txt'"),
    into_its_input(name="a listing appended to its own standard input", args=["-C"],
         files={"notes.txt": NOTES}, stdin_from="notes.txt", stderr=REFUSAL % b"standard input",
         skip_on={"windows": "wine's cmd.exe will not open a file for >> while it holds it "
                             "for <"}),
    into_its_input(name="a short input appended to itself", args=["notes.txt"],
         files={"notes.txt": b"short\n"}, stderr=REFUSAL % b"'notes.txt'"),
    # Written from its start, the listing overtakes what is left to read.
    into_its_input(name="a listing written into its own input file opened read-write",
         args=["-C", "notes.txt"], files={"notes.txt": NOTES},
         stdout_to=read_and_written("notes.txt"), stderr=REFUSAL % b"'notes.txt'",
         skip_on={"windows": "cmd.exe has no read-write redirect, and wine knows no file "
                             "identity for a handle a Linux process passes it"}),
    # The shell empties the file before the program starts: nothing to read.
    Case(name="a listing written over its own input file", args=["-C", "notes.txt"],
         files={"notes.txt": NOTES}, stdout_to=emptied("notes.txt"), through_cmd=True,
         files_after={"notes.txt": b" \n"}),
    # Another file on the same file system is no input: the listing goes
    # after what it held. That text has no line end, so that it reads the
    # same on both platforms.
    Case(name="a listing appended to another non-empty file", args=["short.txt"],
         files={"short.txt": b"short\n", "log.txt": b"earlier text;"},
         stdout_to=appended_to("log.txt"), through_cmd=True,
         files_after={"log.txt": SHORT_APPENDED}),
    # Nor is a file on another file system that has the input's inode number.
    Case(name="a listing appended to a file of the same inode number on another file system",
         scenario=same_inode_on_another_file_system,
         skip_on={"windows": "wine's server opens the files, and one already running "
                             "outside the case's mount namespace sees neither mount"}),

    Case(name="a wait for input that cannot be made", scenario=failing_wait_for_input,
         skip_on=NEVER_WAITS),
    Case(name="a wait for output that cannot be made", scenario=failing_wait_for_output,
         skip_on=NEVER_WAITS),
]


# A terminal shows every name exactly: the Windows program writes any text
# beyond ASCII to a console in UTF-16, since the console would read ANSI
# bytes in its own code page (wine's console shows the UTF-16 as UTF-8 on
# the terminal). The POSIX program writes the bytes as typed, and an option
# character is its first byte. wine's console takes its code page from the
# locale, beside ANSI code page 1252 in both: 437 in the C locale, 850 in
# the British one.
def shown_on_terminal(argument, platform):
    if argument.startswith("-"):
        character = argument[1:].encode()
        return (b"Invalid option -" + (character if platform == "windows" else character[:1]) +
                b"\nTry `bytesight -h' for more information.\n")
    return b"ERROR: cannot open file '%s'\n" % argument.encode()


for platform, where, locale in [("posix", " on a terminal", None),
                                ("windows", " on a terminal of code page 437", "C.UTF-8"),
                                ("windows", " on a terminal of code page 850", "en_GB.UTF-8")]:
    for name, argument in [("a missing Cyrillic name", "нет-данных.bin"),
                           ("a CJK option character", "-数"),
                           ("a missing name with an accent", "café.bin"),
                           ("a missing name with the euro sign", "€uro.bin"),
                           ("a missing name of code page 1252 letters", "naïve ü ß.bin"),
                           ("an accented option character", "-é")]:
        CASES.append(Case(name=name + where, args=[argument], terminal=True, platform=platform,
                          wine_locale=locale, status=1,
                          stdout=shown_on_terminal(argument, platform)))


if __name__ == "__main__":
    sys.exit(driver.main(CASES, description=__doc__))
