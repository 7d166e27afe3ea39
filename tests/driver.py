"""What the test drivers share: their options, running the program as a
user runs it (through an emulator, with its platform's line end), checking
what it gave, and reporting each case as PASS, FAIL or SKIP, with the
counts and the exit status at the end.

A driver whose checks are a table hands the table to main(). One with
checks of its own takes its options and Target from parse_options() (after
adding its own options to option_parser()), runs the program with run(), or
start() for target.command(args) where it must watch the run, checks the
result with check_run() and reports each result to a Report, whose finish()
gives the exit status.

A case of a table is a Case, a record whose fields are listed there with
what each means; a misspelt field is a TypeError where the case is made,
not a check silently left out.
"""

import argparse
import collections
import concurrent.futures
import dataclasses
import os
import pty
import re
import resource
import shlex
import shutil
import signal
import subprocess
import tempfile

PLATFORMS = ["posix", "windows"]
UNPRIVILEGED_ID = 65534  # nobody

# qemu warns at start-up of each feature of an emulated processor that it
# cannot give (an x86 core's long mode, say); that says nothing of the program.
EMULATOR_WARNINGS = re.compile(
    rb"\A(?:qemu-[\w-]+: warning: TCG doesn't support requested feature: [^\n]*\n)+")


class Failure(Exception):
    """A case that cannot go on; the text is its problem."""


class Skip(Exception):
    """A case this machine cannot run; the text is the reason."""


class Target:
    """The program under test and how it runs: the command, the line end
    its text streams carry and its platform."""

    def __init__(self, program, emulator=(), crlf=False, platform="posix"):
        self.program = os.path.abspath(program)
        self.emulator = list(emulator)  # words as given: a path may hold spaces
        self.line_end = b"\r\n" if crlf else b"\n"
        self.platform = platform
        self.listings = {}  # the program's own listings, by data and options

    def command(self, args):
        return self.emulator + [self.program] + list(args)


def option_parser(description=None):
    """The options every driver takes; a driver may add its own."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--program", required=True, help="the program under test")
    parser.add_argument("--emulator", action="append", default=[], metavar="WORD",
                        help="a word of the command that runs the program, which comes "
                             "after its last word; once for each word, in order "
                             "(--emulator=WORD where the word begins with -)")
    parser.add_argument("--crlf", action="store_true",
                        help="the program ends its lines of text with CR LF")
    parser.add_argument("--platform", default="posix", choices=PLATFORMS,
                        help="the program's platform: cases for the other one are left out")
    parser.add_argument("--only", default="", help="run only the cases whose name holds this")
    return parser


def parse_options(parser=None):
    options = (parser or option_parser()).parse_args()
    return options, Target(options.program, options.emulator, options.crlf, options.platform)


def windows_path(path):
    """The name wine's drive Z: gives a Linux path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---- Running ----

def start(command, **popen):
    """Starts a command; one that cannot start at all (a 32-bit program run
    natively without its C library, say) is a problem of its own."""
    try:
        return subprocess.Popen(command, **popen)
    except OSError as error:
        raise Failure("cannot start %s: %s" % (shlex.join(map(os.fsdecode, command)), error))


def run_command(command, stdin=b"", timeout=120, **popen):
    """Runs a command to its end. stdin is bytes to feed it, or what Popen
    takes; standard output and error are read from pipes unless popen
    names others."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    feed = stdin if isinstance(stdin, bytes) else None
    process = start(command, stdin=subprocess.PIPE if feed is not None else stdin, **popen)
    try:
        output, error = process.communicate(feed, timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise Failure("still running after %d s" % timeout)
    return subprocess.CompletedProcess(command, process.returncode, output, error)


def run(target, args, stdin=b"", timeout=120, **popen):
    """Runs the program with args, as run_command runs a command."""
    return without_emulator_warnings(target,
                                     run_command(target.command(args), stdin, timeout, **popen))


def without_emulator_warnings(target, completed):
    if target.emulator and completed.stderr:
        completed.stderr = EMULATOR_WARNINGS.sub(b"", completed.stderr)
    return completed


def on_terminal(command, timeout=60, **popen):
    """Runs a command with a terminal as its standard streams; its
    standard output is what the terminal showed, with the terminal's
    control sequences and carriage returns taken out."""
    controller, terminal = pty.openpty()
    try:
        process = start(command, stdin=terminal, stdout=terminal, stderr=terminal, **popen)
    finally:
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
    status = process.wait(timeout=timeout)
    shown = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|\r", b"", shown)
    return subprocess.CompletedProcess(command, status, shown, None)


def program_listing(target, data, args=()):
    """The program's own listing of data read from a plain file: what a
    faulty input must give for the bytes it did deliver."""
    key = (data, tuple(args))
    if key not in target.listings:
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "data.bin")
            with open(path, "wb") as handle:
                handle.write(data)
            completed = run(target, list(args) + [path])
        # A listing has a line for every 16 bytes, or one for none.
        lines = completed.stdout.count(target.line_end)
        if completed.returncode != 0 or completed.stderr != b"" or \
                lines != max(1, (len(data) + 15) // 16):
            raise Failure("the listing of a plain file failed: status %r, %d lines, standard "
                          "error %r" % (completed.returncode, lines, completed.stderr[:300]))
        target.listings[key] = completed.stdout
    return target.listings[key]


# ---- Expected values ----

PerPlatform = collections.namedtuple("PerPlatform", "values")
ProgramListing = collections.namedtuple("ProgramListing", "data args")


def by_platform(**values):
    """An expected value that differs by the program's platform."""
    return PerPlatform(values)


def listing_of(data, args=()):
    """The program's own listing of data from a plain file, with args; it
    is compared as it stands, in the program's line end."""
    return ProgramListing(data, tuple(args))


def for_platform(value, target):
    return value.values[target.platform] if isinstance(value, PerPlatform) else value


# ---- Checking ----

def describe(data, limit=400):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "... (%d bytes)" % len(data)


def check(expected, actual, what):
    """expected is a value to match exactly, a regular expression the
    whole of actual must match, or a function returning a problem or None.
    Returns the problem or None."""
    if isinstance(expected, re.Pattern):
        if expected.fullmatch(actual):
            return None
        return "%s:\n  expected %s\n  actual   %s" % (what, describe(expected.pattern),
                                                     describe(actual))
    if callable(expected):
        problem = expected(actual)
        return None if problem is None else "%s: %s" % (what, problem)
    if expected != actual:
        return "%s:\n  expected %s\n  actual   %s" % (what, describe(expected), describe(actual))
    return None


def check_text(expected, actual, line_end, what):
    """Checks text the program wrote with its line end, against expected
    text written with line feeds."""
    if line_end == b"\n":
        return check(expected, actual, what)
    if isinstance(expected, bytes):
        return check(expected.replace(b"\n", line_end), actual, what)
    if actual.count(b"\n") != actual.count(line_end):
        return "%s: a line feed without the carriage return before it" % what
    return check(expected, actual.replace(line_end, b"\n"), what)


def check_run(target, completed, status=0, stdout=b"", stderr=b"", line_end=None):
    """The problems of a finished run: its status, and each of its streams
    that was read (None where it went elsewhere) and is to be checked
    (expected None where it is not)."""
    line_end = target.line_end if line_end is None else line_end
    problems = []
    for expected, actual, what in [(stdout, completed.stdout, "standard output"),
                                   (stderr, completed.stderr, "standard error")]:
        expected = for_platform(expected, target)
        if actual is None or expected is None:
            continue
        if isinstance(expected, ProgramListing):
            listing = program_listing(target, expected.data, expected.args)
            problems.append(check(listing, actual, what))
        else:
            problems.append(check_text(expected, actual, line_end, what))
    problems.append(check(for_platform(status, target), completed.returncode, "status"))
    return [problem for problem in problems if problem]


# ---- Files a case makes ----

class Directory:
    def make(self, path):
        os.mkdir(path)


class Symlink:
    def __init__(self, target):
        self.target = target

    def make(self, path):
        os.symlink(self.target, path)


class Sparse:
    """A file of size bytes, all of them a hole."""

    def __init__(self, size):
        self.size = size

    def make(self, path):
        with open(path, "wb") as handle:
            handle.truncate(self.size)


class Unreadable:
    """A file that only root may read."""

    def __init__(self, data):
        self.data = data

    def make(self, path):
        write_file(path, self.data)
        os.chmod(path, 0o000)


def write_file(path, data):
    with open(path, "wb") as handle:
        handle.write(data)
    os.chmod(path, 0o644)  # readable by the unprivileged user too


def make_files(folder, files):
    for name, content in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, bytes):
            write_file(path, content)
        else:
            content.make(path)


def left_as_made(folder, files):
    """The problems of files made for a case that are no longer as made. A
    sparse file is only measured: the program could only have appended."""
    problems = []
    for name, content in files.items():
        path = os.path.join(folder, name)
        if isinstance(content, Sparse):
            grown = os.path.getsize(path) - content.size
            if grown:
                problems.append("%s: %d bytes written into it" % (name, grown))
        elif isinstance(content, bytes):
            with open(path, "rb") as handle:
                if handle.read() != content:
                    problems.append("%s changed" % name)
    return problems


# Where a standard stream goes: the file, how it is opened, and cmd.exe's
# operator for the same.
Redirect = collections.namedtuple("Redirect", "path flags cmd_operator")


def written_to(path):
    return Redirect(path, os.O_WRONLY, ">")


def appended_to(path):
    return Redirect(path, os.O_WRONLY | os.O_APPEND, ">>")


def emptied(path):
    """As a shell's > does: the file is emptied before the program starts."""
    return Redirect(path, os.O_WRONLY | os.O_TRUNC, ">")


def read_and_written(path):
    """As a shell's 1<> does: open for both, from its start, not emptied.
    cmd.exe has no such operator."""
    return Redirect(path, os.O_RDWR, None)


# ---- A case of a table ----

@dataclasses.dataclass(frozen=True, kw_only=True)
class Case:
    """One run of the program and what it must give. Only name is needed.
    An expected status, stdout or stderr may be by_platform(posix=...,
    windows=...), taken for the program's platform."""

    # What the report calls the case; --only picks cases by it.
    name: str
    # "posix" or "windows": the case is for that platform alone.
    platform: str | None = None
    # {platform: reason}: a platform that cannot produce the case.
    skip_on: dict = dataclasses.field(default_factory=dict)
    # function(case, target, folder) returning the problems it found, for a
    # case unlike the others; it reads what it needs of the case itself.
    scenario: object | None = None
    # The program's arguments.
    args: list | tuple = ()
    # {name: content} made in the case's own folder, the working folder of
    # the run: bytes, Directory(), Symlink(target), Sparse(size) or
    # Unreadable(bytes); a name may hold folders.
    files: dict = dataclasses.field(default_factory=dict)
    # Bytes for standard input (default: an empty pipe).
    stdin: bytes = b""
    # A file (in the folder, or a path) opened as standard input.
    stdin_from: str | None = None
    # written_to(path), appended_to(path), emptied(path) or
    # read_and_written(path): the stream goes to that file rather than to
    # a pipe.
    stdout_to: Redirect | None = None
    stderr_to: Redirect | None = None
    # Standard descriptors closed in the program before it starts.
    close: list | tuple = ()
    # When run as root, run as an unprivileged user instead.
    unprivileged: bool = False
    # A terminal is all three standard streams; what it showed, its control
    # sequences and carriage returns taken out, is checked as standard
    # output.
    terminal: bool = False
    # The locale wine's console takes its code page from; the case is
    # skipped where it is not installed.
    wine_locale: str | None = None
    # The largest file the program may write.
    file_size_limit: int | None = None
    # On Windows, cmd.exe opens the redirected files: wine knows no file
    # identity for a handle a Linux process passes it.
    through_cmd: bool = False
    # The exit status expected.
    status: object = 0
    # What the stream must hold (nothing, where it is a pipe): bytes with
    # line feeds, a compiled regular expression, a function returning a
    # problem or None, or listing_of(data, args).
    stdout: object = b""
    stderr: object = b""
    # {name: bytes with line feeds} the files must hold after it.
    files_after: dict = dataclasses.field(default_factory=dict)
    # The files made for it are left as they were: a result of its own.
    unchanged: bool = False

    def __post_init__(self):
        # A misspelt platform would leave the case out everywhere, or skip
        # it nowhere.
        for platform in [self.platform, *self.skip_on]:
            if platform is not None and platform not in PLATFORMS:
                raise ValueError("%s: no platform %r" % (self.name, platform))


# ---- Running a case ----

def unprivileged_prefix():
    """The command that runs another as an unprivileged user, when this
    one runs as root; nothing otherwise."""
    if os.geteuid() != 0:
        return []
    for tool, args in [("setpriv", ["--reuid=%d" % UNPRIVILEGED_ID, "--regid=%d" % UNPRIVILEGED_ID,
                                    "--clear-groups", "--"]),
                       ("runuser", ["-u", "nobody", "--"])]:
        path = shutil.which(tool)
        if path:
            return [path] + args
    raise Skip("running as root with no setpriv or runuser")


def installed_locales():
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return set(listed.stdout.decode(errors="replace").lower().split())


def limits(close, file_size_limit):
    """What the child sets up before the program starts."""
    if not close and file_size_limit is None:
        return None

    def set_up():
        for descriptor in close:
            os.close(descriptor)
        if file_size_limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past it fails instead

    return set_up


def run_case_program(case, target, folder):
    """Runs the program as the case says, in folder; returns the finished
    run and the line end its text is checked with (None: the program's)."""
    environment = None
    if case.wine_locale is not None:
        name = case.wine_locale
        if name.lower().replace("utf-8", "utf8") not in installed_locales():
            raise Skip("the locale %s is not installed" % name)
        environment = dict(os.environ, BYTESIGHT_WINE_LOCALE=name)
    if case.terminal:
        return on_terminal(target.command(case.args), env=environment), b"\n"
    if case.through_cmd and target.platform == "windows":
        return run_through_cmd(case, target, folder, environment), None
    return run_redirected(case, target, folder, environment), None


def run_through_cmd(case, target, folder, environment):
    words = list(case.args)
    if case.stdin_from is not None:
        words += ["<", case.stdin_from]
    if case.stdout_to is not None:
        words += [case.stdout_to.cmd_operator, case.stdout_to.path]
    # cmd takes its command line as wine writes it from these words: a word
    # with a space in quotes, and a quote only as \", which cmd reads as
    # text. cmd keeps the quotes of a command that has one pair, around the
    # program, and strips the outer ones of any other: so the program's path
    # alone may hold a space, and no word a quote.
    unquotable = [word for word in words if not word or any(char in word for char in ' \t"')]
    if unquotable:
        raise Failure("cmd under wine cannot take %s as words of its command" % unquotable)
    return run_command(target.emulator + ["cmd", "/c", windows_path(target.program)] + words,
                       subprocess.DEVNULL,
                       cwd=folder, env=environment,
                       preexec_fn=limits((), case.file_size_limit))


def run_redirected(case, target, folder, environment):
    """Runs the program with its streams where the case puts them."""
    args = list(case.args)
    command = target.command(args)
    prefix = unprivileged_prefix() if case.unprivileged else []
    if prefix:
        # A folder the unprivileged user may enter, and a copy of the
        # program it may run.
        os.chmod(folder, 0o755)
        copy = os.path.join(folder, os.path.basename(target.program))
        shutil.copy(target.program, copy)
        os.chmod(copy, 0o755)
        command = prefix + target.emulator + [copy] + args
    close = case.close
    stdin = case.stdin if 0 not in close else subprocess.DEVNULL
    popen = dict(cwd=folder, env=environment, preexec_fn=limits(close, case.file_size_limit))
    opened = []
    try:
        if case.stdin_from is not None:
            stdin = os.open(os.path.join(folder, case.stdin_from), os.O_RDONLY)
            opened.append(stdin)
        for redirect, stream in [(case.stdout_to, "stdout"), (case.stderr_to, "stderr")]:
            if redirect is not None:
                popen[stream] = os.open(os.path.join(folder, redirect.path), redirect.flags)
                opened.append(popen[stream])
        completed = without_emulator_warnings(target, run_command(command, stdin, **popen))
    finally:
        for descriptor in opened:
            os.close(descriptor)
    # What the prefix itself says when it cannot run the program.
    if prefix and completed.returncode != 0 and completed.stdout == b"" and completed.stderr and \
            not completed.stderr.startswith(b"bytesight"):
        raise Skip("cannot run as an unprivileged user: %r" % completed.stderr)
    return completed


def run_case(case, target):
    """Runs one case in a folder of its own; returns its results, each a
    name and its problems."""
    name = case.name
    with tempfile.TemporaryDirectory() as folder:
        if case.scenario is not None:
            return [(name, case.scenario(case, target, folder))]
        files = case.files
        make_files(folder, files)
        completed, line_end = run_case_program(case, target, folder)
        problems = check_run(target, completed, case.status, case.stdout, case.stderr, line_end)
        for file_name, expected in case.files_after.items():
            with open(os.path.join(folder, file_name), "rb") as handle:
                problem = check_text(expected, handle.read(), target.line_end,
                                     "the file %s" % file_name)
            if problem:
                problems.append(problem)
        if problems and case.args:
            problems.insert(0, "args %.200r" % (list(case.args),))
        results = [(name, problems)]
        if case.unchanged:
            results.append((name + ": the file is left as it was", left_as_made(folder, files)))
        return results


def problems_of(check):
    """What check() finds wrong; a run that fails outright (it hangs, or
    the program cannot start) as its one problem."""
    try:
        return check()
    except Failure as failure:
        return [str(failure)]


def outcome(case, target):
    """The case's results, or the reason it was skipped."""
    reason = case.skip_on.get(target.platform)
    if reason:
        return reason, []
    try:
        return None, run_case(case, target)
    except Skip as skip:
        return str(skip), []
    except Failure as failure:
        return None, [(case.name, [str(failure)])]


# ---- Reporting ----

class Report:
    """Counts and prints each result as it comes."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.skipped = 0

    def result(self, name, problems):
        if problems:
            self.failed += 1
            print("FAIL " + name)
            for problem in problems:
                print("  " + problem[:2000])
        else:
            self.passed += 1
            print("PASS " + name)

    def skip(self, name, reason):
        self.skipped += 1
        print("SKIP %s: %s" % (name, reason))

    def finish(self):
        """Prints the counts; returns the exit status."""
        print("%d passed, %d failed, %d skipped" % (self.passed, self.failed, self.skipped))
        return 1 if self.failed else 0


def run_table(cases, target, report, only="", workers=1):
    """Runs the cases for the target's platform whose names hold only,
    workers at a time, and reports each in the table's order."""
    chosen = [case for case in cases
              if only in case.name and case.platform in (None, target.platform)]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        # One at a time in this thread, so what a scenario prints stands
        # beside its result.
        outcomes = (map(lambda case: outcome(case, target), chosen) if workers == 1
                    else pool.map(lambda case: outcome(case, target), chosen))
        for case, (reason, results) in zip(chosen, outcomes):
            if reason is not None:
                report.skip(case.name, reason)
            for name, problems in results:
                report.result(name, problems)


def main(cases, workers=1, description=None):
    """A whole driver of a table: its options, its run, its exit status."""
    options, target = parse_options(option_parser(description))
    report = Report()
    run_table(cases, target, report, options.only, workers)
    return report.finish()
