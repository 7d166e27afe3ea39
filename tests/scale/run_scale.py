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

import fcntl
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402
from driver import Case, Sparse, appended_to  # noqa: E402

FOUR_GIB = 1 << 32
# Bytes listed on each side of the 4 GiB mark; the rest of the file is a hole.
MARK_BYTES = bytes(range(0x40, 0x70)) + b"tail!"
LARGEST_PIPE = 1 << 20


def line_length(offset, count, line_end):
    """Length of a default line: an offset of six digits or more, two spaces,
    the cells and the line end."""
    return max(6, len("%x" % offset)) + 2 + 3 * count + len(line_end)


def listing_length_before(line_offset, line_end):
    """Bytes of the default listing before the line at line_offset."""
    total = 0
    width_starts = [0, 1 << 24, 1 << 28, 1 << 32, 1 << 36]
    for low, high in zip(width_starts, width_starts[1:]):
        if line_offset <= low:
            break
        lines = (min(high, line_offset) - low) // 16
        total += lines * line_length(low, 16, line_end)
    return total


def expected_window(start_offset, data, line_end):
    lines = []
    for index in range(0, len(data), 16):
        cells = "".join("%02x " % byte for byte in data[index:index + 16])
        lines.append(b"%06x  %s" % (start_offset + index, cells.encode()) + line_end)
    return b"".join(lines)


def check_offsets(target, from_standard_input):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "past-4-gib.bin")
        first = FOUR_GIB - 32
        with open(path, "wb") as handle:
            handle.seek(first)
            handle.write(MARK_BYTES)
        window_offset = first - 16  # one line of the hole before the marked bytes
        window_start = listing_length_before(window_offset, target.line_end)
        expected = expected_window(window_offset, bytes(16) + MARK_BYTES, target.line_end)
        total = window_start + len(expected)

        if from_standard_input:
            with open(path, "rb") as source:
                lister = driver.start(target.command([]), stdin=source, stdout=subprocess.PIPE)
        else:
            lister = driver.start(target.command([path]), stdout=subprocess.PIPE)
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


# The refusal rests on the sizes fstat gives, which a 32-bit program without
# 64-bit offsets cannot have past 2 GiB (EOVERFLOW), and which would look
# negative between 2 and 4 GiB and small past 4 GiB if cut to 32 bits: a
# file of each. A program that appends anyway stops at 1 MiB more, its
# writes failing, rather than at a full disk.
REFUSAL = b"bytesight: cannot list %s: input file is output file\n"
REFUSAL_CASES = [
    Case(name="%s >> big, big of %s" % (" ".join(["bytesight"] + args + redirection), size_name),
         args=args, files={"big": Sparse(size)}, stdout_to=appended_to("big"),
         file_size_limit=size + (1 << 20), status=1, stderr=REFUSAL % subject, unchanged=True,
         **extra)
    for size_name, size in [("3 GiB", 3 << 30), ("4 GiB and 20 bytes", FOUR_GIB + 20)]
    for args, redirection, extra, subject in [
        (["-C", "big"], [], {}, b"'big'"),
        (["-C"], ["< big"], dict(stdin_from="big"), b"standard input")]
]


def peak_resident_kib(program, path, folder):
    """Peak resident memory of one run, as /usr/bin/time measures it."""
    report = os.path.join(folder, "time.txt")
    with open(os.devnull, "wb") as null:
        completed = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M", program, "-H",
                                    path], stdout=null, stderr=subprocess.PIPE, timeout=600)
    if completed.returncode != 0:
        raise driver.Failure("status %d: %r" % (completed.returncode, completed.stderr))
    with open(report) as handle:
        return int(handle.read().split()[-1])


def check_memory(target, limit_kib, margin_kib, runs):
    """The lowest peak of a few runs of each size is compared: a run's peak
    also counts pages of the program's own code and of the system's
    accounting, which differ between runs by a few hundred KiB; a buffer that
    grew with the input would grow a thousandfold from 1 MiB to 1 GiB."""
    peaks = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, size in [("1 MiB", 1 << 20), ("1 GiB", 1 << 30)]:
            path = os.path.join(folder, "input.bin")
            Sparse(size).make(path)
            peaks[name] = min(peak_resident_kib(target.program, path, folder)
                              for _ in range(runs))
            os.remove(path)
    print("peak resident memory: " + ", ".join("%s %d KiB" % item for item in peaks.items()))
    problems = []
    if max(peaks.values()) > limit_kib:
        problems.append("more than %d KiB" % limit_kib)
    if peaks["1 GiB"] - peaks["1 MiB"] > margin_kib:
        problems.append("1 GiB takes %d KiB more than 1 MiB" % (peaks["1 GiB"] - peaks["1 MiB"]))
    return problems


def main():
    parser = driver.option_parser(__doc__)
    parser.add_argument("--check", choices=["offsets", "memory", "refusal"], required=True)
    parser.add_argument("--standard-input", action="store_true",
                        help="offsets: give the file as standard input rather than by name")
    parser.add_argument("--limit-kib", type=int, default=4096)
    parser.add_argument("--margin-kib", type=int, default=512)
    parser.add_argument("--runs", type=int, default=3)
    options, target = driver.parse_options(parser)
    report = driver.Report()
    if options.check == "refusal":
        driver.run_table(REFUSAL_CASES, target, report, options.only)
        return report.finish()
    name = {"offsets": "offsets past 4 GiB" + (", the file as standard input"
                                               if options.standard_input else ""),
            "memory": "peak resident memory, 1 MiB and 1 GiB"}[options.check]
    if options.check == "offsets":
        problems = driver.problems_of(lambda: check_offsets(target, options.standard_input))
    else:
        problems = driver.problems_of(lambda: check_memory(
            target, options.limit_kib, options.margin_kib, options.runs))
    report.result(name, problems)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
