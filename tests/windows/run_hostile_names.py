#!/usr/bin/env python3
"""Property test of the Windows program's own name handling: random UTF-16
names (lone high and low surrogates, a high surrogate at the very end,
pairs, code page 1252 letters, characters beyond the BMP, names up to the
32767-unit command-line limit), and names at each edge of the surrogate
ranges, through the cannot-open path and the
invalid-option path, with standard output and error pipes. Each run must end with
status 1, within the time limit, with the fixed message around the name,
and the name must read back from the message character for character:
ASCII and what code page 1252 holds as its bytes, everything else as
<U+XXXX>. The command lines reach the program exactly as UTF-16 through
spawn_utf16.exe. A failure prints the seed; --seed, or BYTESIGHT_TEST_SEED
in the environment (which ctest passes on), replays it."""

import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import driver  # noqa: E402

CASES_PER_PATH = 150
COMMAND_LINE_LIMIT = 32767  # UTF-16 units, with the terminating NUL
# Space, tab and the quote would split or quote the argument; < and > are
# the marks of the <U+XXXX> form and cannot appear in a Windows file name.
LEFT_OUT = set(map(ord, ' \t"<>'))
CP1252_LETTERS = [ord(c) for c in "éèàçüöäßñÉÀÇÜÖÄœŒšŠžŽŸ€ƒ‰‹›•–—™"]
OPTION_LETTERS = set(map(ord, "CRHOVh?"))


def random_unit(generator):
    kind = generator.randrange(7)
    if kind == 0:
        return [generator.randrange(0xD800, 0xDC00)]  # lone high surrogate
    if kind == 1:
        return [generator.randrange(0xDC00, 0xE000)]  # lone low surrogate
    if kind == 2:
        point = generator.randrange(0x10000, 0x110000) - 0x10000
        return [0xD800 + (point >> 10), 0xDC00 + (point & 0x3FF)]  # a pair
    if kind == 3:
        return [generator.choice(CP1252_LETTERS)]
    if kind == 4:
        return [generator.randrange(0x21, 0x7F)]
    unit = generator.randrange(0x20, 0x10000)
    return [unit]


def random_name(generator, limit):
    length = generator.choice([1, 2, 3, 8, 40, 300, limit])
    units = []
    while len(units) < length:
        piece = random_unit(generator)
        if any(unit in LEFT_OUT for unit in piece):
            continue
        units += piece
    units = units[:length]
    if generator.randrange(4) == 0:
        units[-1] = generator.randrange(0xD800, 0xDC00)  # a high surrogate at the very end
    return units


def characters(units):
    """The name's characters as code points: a pair as one, a lone
    surrogate as itself."""
    points, index = [], 0
    while index < len(units):
        unit = units[index]
        if 0xD800 <= unit < 0xDC00 and index + 1 < len(units) and 0xDC00 <= units[index + 1] < 0xE000:
            points.append(0x10000 + ((unit - 0xD800) << 10) + (units[index + 1] - 0xDC00))
            index += 2
        else:
            points.append(unit)
            index += 1
    return points


def read_back(data):
    """The code points a message's name shows: <U+XXXX>, or a code page
    1252 byte, which is ASCII below 0x80."""
    points, index = [], 0
    while index < len(data):
        form = re.match(rb"<U\+([0-9A-F]{4,6})>", data[index:])
        if form:
            points.append(int(form.group(1), 16))
            index += form.end()
            continue
        byte = data[index:index + 1]
        try:
            points.append(ord(byte.decode("cp1252")))
        except UnicodeDecodeError:
            points.append(byte[0])  # the five bytes 1252 leaves undefined stand for themselves
        index += 1
    return points


def check_spawned_run(path, units, status, output, error):
    if status != 1:
        return "status %d" % status
    if path == "cannot-open":
        message, other = output, error
        form = re.fullmatch(rb"ERROR: cannot open file '(.*)'\r\n", message, flags=re.S)
        wanted = characters(units)
    else:
        message, other = error, output
        form = re.fullmatch(rb"Invalid option -(.*?)\r\nTry `bytesight -h' for more "
                            rb"information\.\r\n", message, flags=re.S)
        wanted = characters(units[1:])[:1]  # only the character after the dash
    if other:
        return "also wrote %r" % other[:200]
    if not form:
        return "the message is %r" % message[:200]
    shown = form.group(1)
    if b"\n" in shown or b"\r" in shown:
        return "the message is more than one line"
    if read_back(shown) != wanted:
        return "the name reads back as %r, not %r" % (read_back(shown)[:20], wanted[:20])
    return None


# Units at the edges of the surrogate ranges, in every run: a pair only
# from D800-DBFF then DC00-DFFF.
SURROGATE_EDGES = [[0xD7FF, 0xDC00], [0xD800, 0xDC00], [0xDBFF, 0xDFFF], [0xDBFF, 0xE000],
                   [0xD800, 0xDBFF], [0xDC00, 0xDC00], [0xDFFF, 0xD800]]


def make_cases(seed, program_units):
    generator = random.Random(seed)
    limit = COMMAND_LINE_LIMIT - 1 - (program_units + 3)
    cases = [(path, prefix + units) for units in SURROGATE_EDGES
             for path, prefix in [("cannot-open", []), ("invalid-option", [ord("-")])]]
    for _ in range(CASES_PER_PATH):
        name = random_name(generator, limit)
        if name[0] == ord("-"):
            name[0] = ord("x")
        cases.append(("cannot-open", name))
    for _ in range(CASES_PER_PATH):
        name = random_name(generator, limit - 1)
        if name[0] in OPTION_LETTERS or name[0] == ord("-"):
            name[0] = ord("x")
        cases.append(("invalid-option", [ord("-")] + name))
    return cases


def main():
    parser = driver.option_parser(__doc__)
    parser.add_argument("--spawner", required=True,
                        help="the program that passes each command line as UTF-16")
    # argparse converts a default given as text, as it does the option.
    parser.add_argument("--seed", type=int, default=os.environ.get("BYTESIGHT_TEST_SEED") or None,
                        help="replays the run of this seed (default: BYTESIGHT_TEST_SEED)")
    options, target = driver.parse_options(parser)
    seed = options.seed if options.seed is not None else random.SystemRandom().randrange(2**32)
    replay = "seed %d (replay with --seed %d, or BYTESIGHT_TEST_SEED=%d through ctest)" % (
        seed, seed, seed)
    program = driver.windows_path(target.program)
    cases = make_cases(seed, len(program))
    report = driver.Report()
    with tempfile.TemporaryDirectory() as folder:
        case_file = os.path.join(folder, "cases.txt")
        with open(case_file, "w") as handle:
            for _, units in cases:
                handle.write("".join("%04x" % unit for unit in units) + "\n")
        try:
            completed = driver.run_command(
                target.emulator + [os.path.abspath(options.spawner), program,
                                   driver.windows_path(case_file)],
                stdin=subprocess.DEVNULL, timeout=600)
        except driver.Failure as failure:
            report.result("the runs of the hostile names", ["a run hung: %s" % failure])
            print(replay)
            return report.finish()
    results = completed.stdout.decode("ascii", "replace").splitlines()
    for number, (path, units) in enumerate(cases):
        name = "case %d (%s, %d units, starting %s)" % (
            number, path, len(units), " ".join("%04X" % unit for unit in units[:6]))
        if number >= len(results):
            report.result(name, ["did not run: " +
                                 completed.stderr.decode(errors="replace")[-300:]])
            break
        fields = results[number].split()
        if fields[0] == "spawn-failed" or len(fields) != 3:
            problem = "could not be run: " + results[number]
        else:
            output, error = (b"" if field == "-" else bytes.fromhex(field) for field in fields[1:])
            problem = check_spawned_run(path, units, int(fields[0]), output, error)
        report.result(name, [problem] if problem else [])
    print(replay)
    return report.finish()


if __name__ == "__main__":
    sys.exit(main())
