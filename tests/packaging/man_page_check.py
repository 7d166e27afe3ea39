#!/usr/bin/env python3
"""Checks the manual page: man and mandoc read it without a warning, it
documents every option of the help text, and its examples print what the
program prints."""

import argparse
import os
import re
import subprocess
import sys

from checks import fail, need_tool, read, run, run_examples

# The roff escapes the examples use, as the bytes the shell sees.
EXAMPLE_ESCAPES = {
    "\\-": b"-",
    "\\(aq": b"'",
    "\\(ga": b"`",
    "\\e": b"\\",
    "\\&": b"",
    "\\['e]": b"\xe9",  # shown as the Latin-1 byte it stands for
}


def check_warnings(man, page):
    for locale in ("C", "C.UTF-8"):
        environment = dict(os.environ, LC_ALL=locale, MANWIDTH="80")
        completed = run([man, "--warnings", "-l", page], env=environment)
        if completed.stderr:
            fail("man --warnings (LC_ALL=%s):\n%s" % (locale, completed.stderr.decode()))
        if not completed.stdout:
            fail("man rendered nothing")
    return completed.stdout.decode()


def check_lint(mandoc, page):
    """mandoc's lint reports nothing, down to its style remarks."""
    completed = subprocess.run([mandoc, "-Tlint", "-Wall", page],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if completed.returncode != 0 or completed.stdout:
        fail("mandoc -Tlint:\n" + completed.stdout.decode())


def check_options(rendered, program):
    sections = re.split(r"^(?=[A-Z][A-Z ]+$)", rendered, flags=re.M)
    headings = {section.split("\n", 1)[0] for section in sections}
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "EXAMPLES"):
        if heading not in headings:
            fail("no %s section" % heading)
    options_text = next(s for s in sections if s.startswith("OPTIONS"))
    documented = set(re.findall(r"^ {7}(-.)", options_text, flags=re.M))
    documented |= set(re.findall(r"^ {7}-., (-.)", options_text, flags=re.M))
    help_text = run([program, "-h"]).stdout.decode()
    offered = set(re.findall(r"^ (-.) ", help_text, flags=re.M)) | {"-?"}
    if documented != offered:
        fail("OPTIONS documents %s, the program offers %s" % (sorted(documented), sorted(offered)))


def unescape(line):
    out = b""
    position = 0
    while position < len(line):
        if line[position] != "\\":
            out += line[position].encode()
            position += 1
            continue
        for escape, replacement in EXAMPLE_ESCAPES.items():
            if line.startswith(escape, position):
                out += replacement
                position += len(escape)
                break
        else:
            fail("example uses an escape the check does not know: " + line[position:])
    return out


# The sections whose example commands, the lines that begin with "$ ", are
# run; the other sections' examples are for Windows or show a message alone.
RUN_SECTIONS = ("DIAGNOSTICS", "EXAMPLES")


def example_blocks(source):
    """The .EX blocks of the sections that are run, as lists of byte lines."""
    blocks = []
    for section in RUN_SECTIONS:
        text = source.split("\n.SH %s\n" % section, 1)[1].split("\n.SH ", 1)[0]
        blocks += [[unescape(line) for line in block.split("\n.EE", 1)[0].split("\n") if line]
                   for block in text.split(".EX\n")[1:]]
    return blocks


def check_examples(page, program):
    blocks = example_blocks(read(page).decode())
    if not blocks:
        fail("no examples")
    run_examples(blocks, program)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--program", required=True)
    arguments = parser.parse_args()
    man = need_tool("man", "man-db")
    need_tool("groff", "groff-base")
    mandoc = need_tool("mandoc", "mandoc")
    rendered = check_warnings(man, arguments.page)
    check_lint(mandoc, arguments.page)
    check_options(rendered, arguments.program)
    check_examples(arguments.page, arguments.program)
    print("manual page: no warnings from man or mandoc, every option documented, examples match")


if __name__ == "__main__":
    sys.exit(main())
