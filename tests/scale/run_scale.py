#!/usr/bin/env python3
"""The program on inputs far larger than its buffers, from sparse files:
  offsets      past 4 GiB the offsets go on at 100000000; the whole listing
               (about 16 GB) streams through a pipe and only the lines
               around the 4 GiB mark are kept; the same for the 32-bit
               Windows program, run through an emulator (wine);
  memory       the peak resident memory is the same for 1 MiB and 1 GiB;
  refusal      a listing appended to its own input of 3 GiB or past 4 GiB,
               named or as standard input, is refused and writes nothing,
               as it is for a small file.
A 32-bit program needs 64-bit file offsets to open and size such files: run
it natively, since qemu-user on a 64-bit kernel opens them for it."""

import argparse
import fcntl
import os
import resource
import signal
import subprocess
import sys
import tempfile

FOUR_GIB = 1 << 32
# Bytes listed on each side of the 4 GiB mark; the rest of the file is a hole.
MARK_BYTES = bytes(range(0x40, 0x70)) + b"tail!"
LARGEST_PIPE = 1 << 20
LINE_END = "\n"  # "\r\n" for the Windows program


def line_length(offset, count):
    """Length of a default line: an offset of six digits or more, two spaces,
    the cells and the line end."""
    return max(6, len("%x" % offset)) + 2 + 3 * count + len(LINE_END)


def listing_length_before(line_offset):
    """Bytes of the default listing before the line at line_offset."""
    total = 0
    width_starts = [0, 1 << 24, 1 << 28, 1 << 32, 1 << 36]
    for low, high in zip(width_starts, width_starts[1:]):
        if line_offset <= low:
            break
        lines = (min(high, line_offset) - low) // 16
        total += lines * line_length(low, 16)
    return total


def expected_window(start_offset, data):
    lines = []
    for index in range(0, len(data), 16):
        cells = "".join("%02x " % byte for byte in data[index:index + 16])
        lines.append("%06x  %s%s" % (start_offset + index, cells, LINE_END))
    return "".join(lines).encode()


def start(command, **options):
    """Starts the program; one that cannot start at all (a 32-bit program
    run natively without its C library, say) is a problem of its own."""
    try:
        return subprocess.Popen(command, **options), None
    except OSError as error:
        return None, "cannot start %s: %s" % (" ".join(command), error)


def check_offsets(program, emulator, from_standard_input):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "past-4-gib.bin")
        first = FOUR_GIB - 32
        with open(path, "wb") as handle:
            handle.seek(first)
            handle.write(MARK_BYTES)
        window_offset = first - 16  # one line of the hole before the marked bytes
        window_start = listing_length_before(window_offset)
        expected = expected_window(window_offset, bytes(16) + MARK_BYTES)
        total = window_start + len(expected)

        if from_standard_input:
            with open(path, "rb") as source:
                lister, problem = start(emulator + [program], stdin=source,
                                        stdout=subprocess.PIPE)
        else:
            lister, problem = start(emulator + [program, path], stdout=subprocess.PIPE)
        if problem:
            return [problem]
        pipe = lister.stdout.fileno()
        try:
            fcntl.fcntl(pipe, fcntl.F_SETPIPE_SZ, LARGEST_PIPE)
        except OSError:
            pass  # a smaller pipe is only slower
        buffer = bytearray(LARGEST_PIPE)
        view = memoryview(buffer)
        position = 0
        window = bytearray()
        while True:
            got = os.readv(pipe, [buffer])
            if got == 0:
                break
            if position + got > window_start:
                skip = max(0, window_start - position)
                window += view[skip:got]
            position += got
        status = lister.wait()

    problems = []
    if status != 0:
        problems.append("status %d" % status)
    if position != total:
        problems.append("%d bytes of listing, expected %d" % (position, total))
    if bytes(window) != expected:
        problems.append("lines around 4 GiB:\n%s\nexpected:\n%s" %
                        (bytes(window).decode(errors="replace"), expected.decode()))
    if not problems:
        print(bytes(window).decode(), end="")
        print("%d bytes of listing, the line at 4 GiB as expected" % position)
    return problems


REFUSAL = b"bytesight: cannot list %s: input file is output file\n"


def check_refusal(program, emulator):
    """The refusal rests on the sizes fstat gives, which a 32-bit program
    without 64-bit offsets cannot have past 2 GiB (EOVERFLOW), and which
    would look negative between 2 and 4 GiB and small past 4 GiB if cut to
    32 bits: a file of each. A program that appends anyway stops at 1 MiB
    more, its writes failing, rather than at a full disk."""
    problems = []
    with tempfile.TemporaryDirectory() as folder:
        for size_name, size in [("3 GiB", 3 << 30), ("4 GiB and 20 bytes", FOUR_GIB + 20)]:
            path = os.path.join(folder, "big")
            with open(path, "wb") as handle:
                handle.truncate(size)

            def limit_file_size():
                resource.setrlimit(resource.RLIMIT_FSIZE, (size + (1 << 20),) * 2)
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

            for args, from_standard_input, subject in [(["-C", "big"], False, b"'big'"),
                                                        (["-C"], True, b"standard input")]:
                name = "%s >> big, big of %s" % (
                    " ".join(["bytesight"] + args + (["< big"] if from_standard_input else [])),
                    size_name)
                with open(path, "ab") as output, open(path, "rb") as source:
                    lister, problem = start(
                        emulator + [program] + args, cwd=folder, stdout=output,
                        stdin=source if from_standard_input else subprocess.DEVNULL,
                        stderr=subprocess.PIPE, preexec_fn=limit_file_size)
                    if problem:
                        return [problem]
                    _, error = lister.communicate(timeout=120)
                found = []
                if lister.returncode != 1 or error != REFUSAL % subject:
                    found.append("status %d, standard error %r" % (lister.returncode, error))
                grown = os.path.getsize(path) - size
                if grown:
                    found.append("wrote %d bytes into its input" % grown)
                    with open(path, "r+b") as handle:
                        handle.truncate(size)
                if not found:
                    print("ok   " + name)
                problems += ["%s: %s" % (name, text) for text in found]
            os.remove(path)
    return problems


def peak_resident_kib(program, path, folder):
    """Peak resident memory of one run, as /usr/bin/time measures it."""
    report = os.path.join(folder, "time.txt")
    with open(os.devnull, "wb") as null:
        completed = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", program, "-H",
                                    path], stdout=null, stderr=subprocess.PIPE, timeout=600)
    if completed.returncode != 0:
        raise RuntimeError("status %d: %r" % (completed.returncode, completed.stderr))
    with open(report) as handle:
        return int(handle.read().split()[-1])


def check_memory(program, limit_kib, margin_kib, runs):
    """The lowest peak of a few runs of each size is compared: a run's peak
    also counts pages of the program's own code and of the system's
    accounting, which differ between runs by a few hundred KiB; a buffer that
    grew with the input would grow a thousandfold from 1 MiB to 1 GiB."""
    peaks = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, size in [("1 MiB", 1 << 20), ("1 GiB", 1 << 30)]:
            path = os.path.join(folder, "input.bin")
            with open(path, "wb") as handle:
                handle.truncate(size)
            peaks[name] = min(peak_resident_kib(program, path, folder) for _ in range(runs))
            os.remove(path)
    print("peak resident memory: " + ", ".join("%s %d KiB" % item for item in peaks.items()))
    problems = []
    if max(peaks.values()) > limit_kib:
        problems.append("more than %d KiB" % limit_kib)
    if peaks["1 GiB"] - peaks["1 MiB"] > margin_kib:
        problems.append("1 GiB takes %d KiB more than 1 MiB" % (peaks["1 GiB"] - peaks["1 MiB"]))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--check", choices=["offsets", "memory", "refusal"], required=True)
    parser.add_argument("--standard-input", action="store_true",
                        help="offsets: give the file as standard input rather than by name")
    parser.add_argument("--limit-kib", type=int, default=4096)
    parser.add_argument("--margin-kib", type=int, default=512)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--emulator", default="", help="command that runs the program")
    parser.add_argument("--crlf", action="store_true", help="expect CR LF line ends")
    options = parser.parse_args()
    global LINE_END
    LINE_END = "\r\n" if options.crlf else "\n"
    program = os.path.abspath(options.program)
    if options.check == "offsets":
        problems = check_offsets(program, options.emulator.split(), options.standard_input)
    elif options.check == "refusal":
        problems = check_refusal(program, options.emulator.split())
    else:
        problems = check_memory(program, options.limit_kib, options.margin_kib, options.runs)
    for problem in problems:
        print("FAIL " + problem)
    print("%d passed, %d failed" % (0 if problems else 1, 1 if problems else 0))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
