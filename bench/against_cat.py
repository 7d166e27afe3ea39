#!/usr/bin/env python3
"""Times each layout against cat of its own finished listing.

    bench/against_cat.py [PROGRAM] [--rounds N] [--cpu K] [--size MIB]

PROGRAM defaults to build/default/bytesight. Every command runs once a
round, the rounds interleaved, and each keeps its best time: a ratio's two
sides are timed seconds apart, whatever else the machine does in between.
With --cpu both sides are pinned to that core. Output goes to /dev/null.
The inputs: random bytes, HTML-dense text and Latin-1 text, SIZE MiB each
(64), written to a temporary folder that is removed at the end.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

# (label, options, input): each row is timed against cat of its listing.
RUNS = [
    ("-C, random bytes", ["-C"], "random.bin"),
    ("default layout, random bytes", [], "random.bin"),
    ("-O, random bytes", ["-O"], "random.bin"),
    ("-O -C, random bytes", ["-O", "-C"], "random.bin"),
    ("-R, random bytes", ["-R"], "random.bin"),
    ("-H, HTML-dense text", ["-H"], "html.txt"),
    ("-H, random bytes", ["-H"], "random.bin"),
    ("-H -R, Latin-1 text", ["-H", "-R"], "latin1.txt"),
]


def write_inputs(folder, size):
    generator = random.Random(2026)
    with open(os.path.join(folder, "random.bin"), "wb") as out:
        out.write(generator.randbytes(size))
    row = b'<td class="x">a &amp; b</td>\n'
    with open(os.path.join(folder, "html.txt"), "wb") as out:
        out.write((row * (size // len(row) + 1))[:size])
    # Latin-1 prose: quotes, ampersands and accented letters among words.
    words = [b"caf\xe9", b"na\xefve", b"\"quoted\"", b"R&D", b"\xe0 la", b"se\xf1or",
             b"text", b"of", b"the", b"\xfcber", b"fa\xe7ade", b"<b>", b"d\xe9j\xe0"]
    parts = []
    length = 0
    while length < size:
        word = words[generator.randrange(len(words))]
        parts.append(word)
        length += len(word) + 1
    with open(os.path.join(folder, "latin1.txt"), "wb") as out:
        out.write(b" ".join(parts)[:size])


def run_once(argv, cpu):
    """Wall seconds of one run, its output thrown away."""
    if cpu is not None:
        argv = ["taskset", "-c", str(cpu)] + argv
    with open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdout=sink)
        _, status, _ = os.wait4(child.pid, 0)
        seconds = time.perf_counter() - start
    if status != 0:
        sys.exit("against_cat.py: %s failed" % " ".join(argv))
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?", default="build/default/bytesight")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--cpu", type=int)
    parser.add_argument("--size", type=int, default=64)
    options = parser.parse_args()
    program = os.path.realpath(options.program)
    folder = tempfile.mkdtemp()
    try:
        write_inputs(folder, options.size << 20)
        commands = []
        for label, flags, name in RUNS:
            source = os.path.join(folder, name)
            listing = os.path.join(folder, "listing%d" % len(commands))
            with open(listing, "wb") as out:
                subprocess.run([program] + flags + [source], stdout=out, check=True)
            commands.append((label, [program] + flags + [source], ["cat", listing]))
        best = {}
        for _ in range(options.rounds):
            for label, listing_command, cat_command in commands:
                for side, argv in (("program", listing_command), ("cat", cat_command)):
                    seconds = run_once(argv, options.cpu)
                    key = (label, side)
                    best[key] = min(best.get(key, seconds), seconds)
        pinned = "pinned to core %d" % options.cpu if options.cpu is not None else "not pinned"
        print("Best of %d interleaved rounds, %d MiB, %s." % (options.rounds, options.size, pinned))
        print()
        print("| run | bytesight | cat of its listing | ratio |")
        print("|---|---|---|---|")
        for label, _, _ in commands:
            mine, theirs = best[(label, "program")], best[(label, "cat")]
            print("| %s | %.1f ms | %.1f ms | %.2f |" % (label, mine * 1e3, theirs * 1e3,
                                                      mine / theirs))
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
