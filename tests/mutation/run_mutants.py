#!/usr/bin/env python3
"""Puts small, plausible mistakes (mutants) into the program, its build
scripts, its release command and the Debian route's script, one at a time,
and runs the fast tests on each: a mutant that no test fails is a mistake
the tests would let through. In the manner of cargo-mutants and mull, for
C++, CMake and shell.

The mistakes, each a real one:
  compare    a comparison turned: < and <=, > and >=, == and != (shell:
             -lt and -le, -gt and -ge, -eq and -ne, = and !=, a test's -z
             and -n; CMake: LESS and LESS_EQUAL, GREATER and GREATER_EQUAL,
             EQUAL and STREQUAL against their negation)
  logic      && and || swapped (CMake: AND and OR)
  negate     the condition of an if or a while negated
  constant   an integer constant moved by one, up or down (in shell, not
             a redirection's descriptor nor a positional parameter)
  status     a failing return 1 (shell: exit 1, return 1) made 0
  forget     a statement that records a failure removed: an assignment of
             a failure to a variable named for one, a shell failed+=(),
             a CMake message(FATAL_ERROR)
Comments, strings, preprocessor lines, template brackets, <<, >>, -> and
&& references are left alone: an operator counts only with a space on
either side, as clang-format writes it.

Each worker copies the source once (the files git knows) into a folder of
its own, keeps one build folder a preset there, and rebuilds only what the
mutant changed; a CMake file's mutant configures its builds afresh, and so
does the next build of each, so that nothing the mutant found stays in the
cache. A mutant is tested with the fast tests of the builds that
compile its file (BUILDS_OF): the default build's, without the heavy ones
(labels slow, reproducible, release, browser), and, for a file with a
Windows part, the windows-x86 build's under wine; an ARM kernel in the
arm64 or armhf build under qemu; the processor features also on the i386
static build's emulated cores and on ARM. --build names other builds for a
rerun of survivors. The first failing test ends a mutant's run. A mutant whose
tests run past 3 times the unmutated time has timed out.

Each mutant is killed, survived, timed out or did not build; every
survivor's diff is printed. The score is the share of the mutants that
built that the tests caught (killed or timed out).

  run_mutants.py --list                     the mutants, one a line
  run_mutants.py --sample 150 --seed 7      a bounded, repeatable run
  run_mutants.py --only 'platform/.*posix'  the files a pattern names
  run_mutants.py --mutant 'cli/entry.cpp:42:3 negate'   those named
"""

import argparse
import collections
import concurrent.futures
import difflib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FILES = ["cli/*", "listing/*", "listing/kernels/*", "listing/kernels/*/*", "platform/*",
         "cmake/*", "packaging/release.sh",
         "packaging/build_debian_source_package.sh"]
HEAVY_LABELS = "slow|reproducible|release|browser"

# The builds that compile a file, and the tests each runs: a file matches
# the first row whose pattern holds it.
BUILDS_OF = [
    (r"(_windows\.|windows_handle\.h|stack_guard\.cpp|i686-w64-mingw32|run-under-wine|"
     r"manual_html\.cmake)",
     ["windows-x86"]),
    # Files with a part of their own for Windows, or shared with the Windows
    # files.
    (r"(cmake/(windows_text|hardening)\.cmake|"
     r"platform/(messages\.cpp|message_out\.h|stream_io\.h))",
     ["default", "windows-x86"]),
    # The static programs, the Debian names of cross builds and Windows.
    (r"cmake/distribution\.cmake", ["default", "windows-x86", "linux-i386-static", "linux-arm64"]),
    (r"cmake/toolchain-linux\.cmake", ["linux-arm64"]),
    (r"cmake/kernels\.cmake", ["default", "linux-armhf"]),
    (r"kernel_neon_armv7\.cpp", ["linux-armhf"]),
    (r"kernel_neon", ["linux-arm64"]),
    # The primitives both ARM kernels share, and the algorithms every kernel
    # shares, ARM's included.
    (r"listing/kernels/arm/", ["linux-arm64", "linux-armhf"]),
    (r"listing/kernels/generic/", ["default", "linux-arm64"]),
    (r"processor_features\.cpp", ["default", "linux-i386-static", "linux-armhf"]),
    (r".", ["default"]),
]
TESTS_OF = {
    "default": ["-LE", HEAVY_LABELS],
    "sanitize": ["-LE", HEAVY_LABELS],
    "windows-x86": ["-LE", HEAVY_LABELS],
    "linux-arm64": ["-LE", HEAVY_LABELS],
    "linux-armel": ["-LE", HEAVY_LABELS],
    "linux-armhf": ["-LE", HEAVY_LABELS],
    "linux-i386-static": ["-R", "usable_kernels|cli_cases_|package", "-LE", HEAVY_LABELS],
}

Mutant = collections.namedtuple("Mutant", "path line column rule before after start end")


def mutant_name(mutant):
    return "%s:%d:%d %s" % (mutant.path, mutant.line, mutant.column, mutant.rule)


def describe(mutant):
    return "%s %r -> %r" % (mutant_name(mutant), mutant.before, mutant.after)


# ---- What is code: everything else is blanked out, its length kept ----

def language_of(path):
    if path.endswith((".cpp", ".h")):
        return "c++"
    if path.endswith(".cmake") or os.path.basename(path) == "CMakeLists.txt":
        return "cmake"
    if path.endswith(".sh"):
        return "shell"
    return None


def blank(text, start, end):
    return "".join(c if c == "\n" else " " for c in text[start:end])


def code_only(text, language):
    """The text with comments, strings and preprocessor lines as spaces."""
    out = []
    index = 0
    length = len(text)
    at_line_start = True
    while index < length:
        char = text[index]
        rest = text[index:index + 2]
        end = None
        if language == "c++":
            if at_line_start and text[index:].lstrip(" \t").startswith("#"):
                end = index
                while True:  # a preprocessor line, with its continuations
                    end = text.find("\n", end)
                    if end < 0:
                        end = length
                        break
                    if text[end - 1] != "\\":
                        break
                    end += 1
            elif rest == "//":
                end = text.find("\n", index)
            elif rest == "/*":
                end = text.find("*/", index + 2) + 2
            elif char == "R" and text[index + 1:index + 2] == '"' and \
                    not (index and (text[index - 1].isalnum() or text[index - 1] == "_")):
                delimiter = text[index + 2:text.find("(", index)]
                end = text.find(")" + delimiter + '"', index) + len(delimiter) + 2
            elif char in "\"'" and not (char == "'" and index and text[index - 1].isalnum()):
                end = closing_quote(text, index, char)
        elif language == "cmake":
            if char == "#":
                end = text.find("\n", index)
            elif char == '"':
                end = closing_quote(text, index, char)
        elif language == "shell":
            if char == "#" and (index == 0 or text[index - 1] in " \t\n;") :
                end = text.find("\n", index)
            elif char == "'":
                end = text.find("'", index + 1) + 1
            elif char == '"':
                end = closing_quote(text, index, char)
        if end is not None:
            end = length if end <= 0 else end
            out.append(blank(text, index, end))
            index = end
            at_line_start = False
            continue
        out.append(char)
        if char == "\n":
            at_line_start = True
        elif char not in " \t":
            at_line_start = False
        index += 1
    return "".join(out)


def closing_quote(text, index, quote):
    end = index + 1
    while end < len(text) and text[end] != quote:
        end += 2 if text[end] == "\\" else 1
    return end + 1


def matching_paren(code, opening):
    depth = 0
    for index in range(opening, len(code)):
        if code[index] == "(":
            depth += 1
        elif code[index] == ")":
            depth -= 1
            if depth == 0:
                return index
    return None


# ---- The rules ----

CXX_COMPARE = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
SHELL_COMPARE = {"-lt": "-le", "-le": "-lt", "-gt": "-ge", "-ge": "-gt", "-eq": "-ne",
                 "-ne": "-eq", "=": "!=", "!=": "=", "-z": "-n", "-n": "-z"}
CMAKE_COMPARE = {"LESS": "LESS_EQUAL", "LESS_EQUAL": "LESS", "GREATER": "GREATER_EQUAL",
                 "GREATER_EQUAL": "GREATER", "EQUAL": "STREQUAL"}
# A name that holds a failure, in the program and in its scripts.
FAILURE_NAME = r"\w*(status|error|failed|failure|problem|missing)\w*"


def spans(code, rule, pattern, replace, group=0, flags=0):
    """(rule, start, end, replacement) for each match in the code."""
    found = []
    for match in re.finditer(pattern, code, flags):
        replacement = replace(match.group(group))
        if replacement is not None:
            found.append((rule, match.start(group), match.end(group), replacement))
    return found


def constants(code):
    found = []
    for match in re.finditer(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])", code):
        digits = match.group(1)
        value = int(digits, 16) if digits[:2].lower() == "0x" else int(digits)
        for moved in (value + 1, value - 1):
            if moved < 0:
                continue
            # A leading zero (an octal umask or mode) keeps its width.
            text = (("0x%x" % moved) if digits[:2].lower() == "0x" else
                    str(moved).zfill(len(digits) if digits[0] == "0" else 1))
            found.append(("constant", match.start(1), match.end(1), text))
    return found


def negations(code, text, keywords, opening, negated):
    """Each condition of keywords followed by an opening bracket, negated."""
    found = []
    for match in re.finditer(r"\b(%s)\s*%s" % ("|".join(keywords), re.escape(opening)), code):
        start = match.end() - 1
        end = matching_paren(code, start)
        if end is None or end == start + 1:
            continue
        inner = text[start + 1:end]
        found.append(("negate", start + 1, end, negated(inner)))
    return found


def cxx_mutations(text, code):
    found = spans(code, "compare", r"(?<=[\w)\]] )(<=|>=|==|!=|<|>)(?= [\w(!*&-])",
                  CXX_COMPARE.get)
    found += spans(code, "logic", r"(?<= )(&&|\|\|)(?= )", {"&&": "||", "||": "&&"}.get)
    found += negations(code, text, ["if", "while"], "(", lambda inner: "!(%s)" % inner)
    found += spans(code, "status", r"\breturn (1);", lambda one: "0", group=1)
    found += constants(code)
    for match in re.finditer(r"(?m)^[ \t]*(\*?%s(\.\w+)? (=|\|=) [^;=][^;]*;)[ \t]*$"
                             % FAILURE_NAME, code):
        found.append(("forget", match.start(1), match.end(1), ";"))
    # The report of a failure: its message.
    for match in re.finditer(r"(?m)^[ \t]*(report_\w+)\s*\(", code):
        end = matching_paren(code, match.end() - 1)
        if end is not None and code[end + 1:end + 2] == ";":
            found.append(("forget", match.start(1), end + 2, ";"))
    return found


def shell_mutations(text, code):
    found = spans(code, "compare", r"(?<= )(-lt|-le|-gt|-ge|-eq|-ne|!=|=)(?= )",
                  SHELL_COMPARE.get)
    # An empty test turned: only right after a test's bracket, since -n is
    # also an option of head, tail and the like.
    found += spans(code, "compare", r"(?<=\[ )(-z|-n)(?= )", SHELL_COMPARE.get)
    found += spans(code, "logic", r"(?<= )(&&|\|\|)(?= )", {"&&": "||", "||": "&&"}.get)
    for match in re.finditer(r"\b(if|while|elif) (?!!)", code):
        found.append(("negate", match.end(), match.end(), "! "))
    found += spans(code, "status", r"\b(?:exit|return) (1)\b", lambda one: "0", group=1)
    # A redirection's descriptor (2>, >&2, 2>&1) and a positional
    # parameter ($1, ${1#linux-}) are no values to move.
    found += [mutation for mutation in constants(code)
              if code[mutation[1] - 2:mutation[1]] not in (">&", "<&", "${")
              and code[mutation[1] - 1:mutation[1]] != "$"
              and code[mutation[2]:mutation[2] + 1] not in ("<", ">")]
    # An assignment that gives a name of a failure a value; not one that
    # sets it up empty.
    for match in re.finditer(r"(?m)^[ \t]*(%s\+?=(.*))$" % FAILURE_NAME, code):
        if text[match.start(3):match.end(3)].strip() not in ("", "()", '""', "''"):
            found.append(("forget", match.start(1), match.end(1), ":"))
    return found


def cmake_mutations(text, code):
    found = spans(code, "compare", r"\b(LESS|LESS_EQUAL|GREATER|GREATER_EQUAL|EQUAL)\b",
                  CMAKE_COMPARE.get)
    found += spans(code, "logic", r"\b(AND|OR)\b", {"AND": "OR", "OR": "AND"}.get)
    found += negations(code, text, ["if", "elseif", "while"], "(",
                       lambda inner: "NOT (%s)" % inner)
    found += constants(code)
    for match in re.finditer(r"\bmessage\s*\(\s*FATAL_ERROR\b", code):
        end = matching_paren(code, code.index("(", match.start()))
        if end is not None:
            found.append(("forget", match.start(), end + 1, ""))
    return found


MUTATIONS = {"c++": cxx_mutations, "shell": shell_mutations, "cmake": cmake_mutations}


# Each file as it was when its mutants were found: the source may change
# while they run.
ORIGINALS = {}


def mutants_of(path):
    language = language_of(path)
    if language is None:
        return []
    with open(os.path.join(SOURCE, path), encoding="utf-8") as handle:
        text = handle.read()
    ORIGINALS[path] = text
    code = code_only(text, language)
    mutants = []
    seen = set()
    for rule, start, end, after in MUTATIONS[language](text, code):
        key = (start, end, after)
        if key in seen or text[start:end] == after:
            continue
        seen.add(key)
        line = text.count("\n", 0, start) + 1
        column = start - (text.rfind("\n", 0, start) + 1) + 1
        mutants.append(Mutant(path, line, column, rule, text[start:end], after, start, end))
    return sorted(mutants, key=lambda mutant: (mutant.start, mutant.rule, mutant.after))


def chosen_files(only):
    listed = subprocess.run(["git", "ls-files", "--"] + FILES, cwd=SOURCE, check=True,
                            stdout=subprocess.PIPE, text=True).stdout.split()
    return [path for path in listed if language_of(path) and re.search(only or "", path)]


def sample(mutants, count, seed):
    """count mutants spread over the files: each file's in an order of the
    seed's, taken a file at a time in turn."""
    generator = random.Random(seed)
    by_file = collections.OrderedDict()
    for mutant in mutants:
        by_file.setdefault(mutant.path, []).append(mutant)
    for group in by_file.values():
        generator.shuffle(group)
    chosen = []
    while len(chosen) < count and any(by_file.values()):
        for group in by_file.values():
            if group and len(chosen) < count:
                chosen.append(group.pop())
    return sorted(chosen, key=lambda mutant: (mutant.path, mutant.start))


def builds_of(path):
    for pattern, builds in BUILDS_OF:
        if re.search(pattern, path):
            return builds
    return []


# ---- Workers: a copy of the source each, and its build folders ----

class Worker:
    def __init__(self, root, number, jobs):
        self.folder = os.path.join(root, "worker-%d" % number)
        self.source = os.path.join(self.folder, "source")
        self.jobs = jobs
        # The presets whose cache holds nothing a CMake file's mutant found
        # (a program's path, a check's answer), which the next build would
        # keep: the others are configured afresh before they build.
        self.configured = set()
        listed = subprocess.run(["git", "ls-files", "-z"], cwd=SOURCE, check=True,
                                stdout=subprocess.PIPE).stdout.decode().split("\0")
        for path in filter(None, listed):
            if os.path.isfile(os.path.join(SOURCE, path)):
                target = os.path.join(self.source, path)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(os.path.join(SOURCE, path), target)

    def build(self, preset, log):
        if preset not in self.configured:
            if run_logged(["cmake", "--preset", preset, "--fresh"], self.source, log) != 0:
                return False
            self.configured.add(preset)
        return run_logged(["cmake", "--build", "--preset", preset, "--parallel", str(self.jobs)],
                          self.source, log) == 0

    def test(self, preset, log, timeout):
        command = ["ctest", "--preset", preset, "--parallel", str(self.jobs),
                   "--stop-on-failure"] + TESTS_OF[preset]
        environment = dict(os.environ, BYTESIGHT_SKIP_SLOW="1")
        return run_logged(command, self.source, log, timeout, environment)


def run_logged(command, folder, log, timeout=None, environment=None):
    """The command's status, None when it ran past timeout; its output
    goes to log."""
    with open(log, "ab") as handle:
        handle.write(("$ %s\n" % " ".join(command)).encode())
        handle.flush()
        process = subprocess.Popen(command, cwd=folder, stdout=handle, stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL, env=environment,
                                   start_new_session=True)
        try:
            return process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            return None


def apply(mutant, source):
    path = os.path.join(source, mutant.path)
    with open(path, encoding="utf-8") as handle:
        original = handle.read()
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(original[:mutant.start] + mutant.after + original[mutant.end:])
    return original


def restore(mutant, source, original):
    with open(os.path.join(source, mutant.path), "w", encoding="utf-8") as handle:
        handle.write(original)


def diff_of(mutant):
    original = ORIGINALS[mutant.path]
    mutated = original[:mutant.start] + mutant.after + original[mutant.end:]
    return "".join(difflib.unified_diff(original.splitlines(True), mutated.splitlines(True),
                                        "a/" + mutant.path, "b/" + mutant.path, n=1))


# ---- The run ----

class Run:
    def __init__(self, root, workers, jobs, builds):
        self.root = root
        self.builds = builds  # the presets of every mutant, in place of its file's own
        self.free = []
        self.lock = threading.Lock()
        self.baseline = {}  # preset: seconds its unmutated tests take
        self.baseline_locks = collections.defaultdict(threading.Lock)
        for number in range(workers):
            self.free.append(Worker(root, number, jobs))

    def take(self, presets):
        """A free worker, one that has built the most of presets first: a
        first build of a preset takes minutes."""
        with self.lock:
            best = max(self.free, key=lambda worker: len(worker.configured & set(presets)))
            self.free.remove(best)
            return best

    def give(self, worker):
        with self.lock:
            self.free.append(worker)

    def baseline_of(self, worker, preset):
        """The unmutated tests' time, measured once a preset; they must
        pass. The worker has built the preset unmutated when it returns."""
        log_of_build = os.path.join(worker.folder, "build-%s.log" % preset)
        with self.baseline_locks[preset]:
            if preset not in self.baseline:
                log = os.path.join(self.root, "baseline-%s.log" % preset)
                if not worker.build(preset, log):
                    raise SystemExit("run_mutants.py: the unmutated %s build fails: see %s"
                                     % (preset, log))
                started = time.monotonic()
                if worker.test(preset, log, None) != 0:
                    raise SystemExit("run_mutants.py: the unmutated %s tests fail: see %s"
                                     % (preset, log))
                self.baseline[preset] = time.monotonic() - started
                print("baseline: the %s tests take %.0f s" % (preset, self.baseline[preset]),
                      flush=True)
        if preset not in worker.configured and not worker.build(preset, log_of_build):
            raise SystemExit("run_mutants.py: the unmutated %s build fails in %s" %
                             (preset, worker.folder))
        return self.baseline[preset]

    def try_mutant(self, number, mutant):
        builds = self.builds or builds_of(mutant.path)
        worker = self.take(builds)
        log = os.path.join(self.root, "mutant-%04d.log" % number)
        try:
            for preset in builds:
                self.baseline_of(worker, preset)  # built and measured before the mutant
            fresh = language_of(mutant.path) == "cmake"
            if fresh:
                worker.configured.difference_update(builds)
            original = apply(mutant, worker.source)
            try:
                with open(log, "w") as handle:
                    handle.write(describe(mutant) + "\n" + diff_of(mutant))
                for preset in builds:
                    if not worker.build(preset, log):
                        return "did not build"
                for preset in builds:
                    status = worker.test(preset, log, 3 * self.baseline[preset])
                    if status is None:
                        return "timed out"
                    if status != 0:
                        return "killed"
                return "survived"
            finally:
                restore(mutant, worker.source, original)
                if fresh:
                    worker.configured.difference_update(builds)
        finally:
            self.give(worker)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__.split("\n\n", 1)[1])
    parser.add_argument("--only", default="", help="the files whose path this pattern finds")
    parser.add_argument("--mutant", action="append", default=[],
                        help="run the mutant of this name (path:line:column rule); repeatable")
    parser.add_argument("--sample", type=int, default=0, help="this many mutants, spread over "
                        "the files (default: every one)")
    parser.add_argument("--seed", type=int, default=1, help="the seed of the sample")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--workers", type=int, default=2, help="mutants tested at once")
    parser.add_argument("--jobs", type=int, default=1,
                        help="compiler and ctest jobs of each worker")
    parser.add_argument("--build", action="append", default=[], choices=sorted(TESTS_OF),
                        help="test every mutant in this build, in place of those that compile "
                        "its file; repeatable")
    parser.add_argument("--keep", help="the folder of the workers and logs, kept after the run "
                        "(default: a temporary one, removed)")
    options = parser.parse_args()
    mutants = [mutant for path in chosen_files(options.only) for mutant in mutants_of(path)]
    if options.mutant:
        mutants = [mutant for mutant in mutants if any(
            mutant_name(mutant) == name or describe(mutant).startswith(name + " ")
            for name in options.mutant)]
    total = len(mutants)
    if options.sample:
        mutants = sample(mutants, options.sample, options.seed)
    if options.list:
        for mutant in mutants:
            print(describe(mutant))
        print("%d mutants of %d" % (len(mutants), total), file=sys.stderr)
        return 0
    root = options.keep or tempfile.mkdtemp(prefix="bytesight-mutants-")
    os.makedirs(root, exist_ok=True)
    print("%d mutants of %d, %d workers, in %s" % (len(mutants), total, options.workers, root),
          flush=True)
    run = Run(root, options.workers, options.jobs, options.build)
    counts = collections.Counter()
    survivors = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(options.workers) as pool:
        futures = {pool.submit(run.try_mutant, number, mutant): mutant
                   for number, mutant in enumerate(mutants)}
        for done, future in enumerate(concurrent.futures.as_completed(futures), 1):
            mutant = futures[future]
            outcome = future.result()
            counts[outcome] += 1
            print("[%d/%d %4.0f min] %-13s %s" % (done, len(mutants),
                                                 (time.monotonic() - started) / 60, outcome,
                                                 describe(mutant)), flush=True)
            if outcome == "survived":
                survivors.append(mutant)
    for mutant in sorted(survivors, key=lambda mutant: (mutant.path, mutant.start)):
        print("\nsurvived: " + describe(mutant))
        print(diff_of(mutant), end="")
    built = counts["killed"] + counts["survived"] + counts["timed out"]
    print("\nkilled %d, survived %d, timed out %d, did not build %d; score %s" % (
        counts["killed"], counts["survived"], counts["timed out"], counts["did not build"],
        "%.1f %%" % (100.0 * (built - counts["survived"]) / built) if built else "none"))
    if not options.keep:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if survivors else 0


if __name__ == "__main__":
    sys.exit(main())
