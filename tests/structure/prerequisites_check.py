#!/usr/bin/env python3
"""Holds HACKING.md's package lists to what they describe, so that a
contributor who installs them has every tool the tests need:
  - the lists marked "./test.sh" and "the Debian route" together are the
    packages .ci/run installs, and their other commands (an architecture
    added, a locale made) are .ci/run's;
  - the list marked "Build-Depends" is the Build-Depends of
    packaging/debian/control.
A package in one place and not the other fails, named with the place that
lacks it.

    prerequisites_check.py --source SOURCE
"""

import argparse
import os
import re
import shlex
import subprocess
import sys


# A list in HACKING: the mark, then a fenced block of shell commands.
MARKED_BLOCK = re.compile(r"<!-- packages: (?P<name>[^>]*?) -->\n\s*```sh\n(?P<body>.*?)```", re.S)
# .ci/run's list of cross compilers, filled by a command.
MAPFILE = re.compile(r"^mapfile -t (?P<name>\w+) < <\((?P<command>.*)\)$")
ARRAY = re.compile(r"^\$\{(?P<name>\w+)\[@\]\}$")
# The commands besides apt-get's that set up what the tests need.
SETUP_COMMANDS = ("dpkg --add-architecture ", "localedef ")
CI_LISTS = ("./test.sh", "the Debian route")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def logical_lines(text):
    """The script's lines with their continuations joined and comments and
    blank lines left out."""
    lines = []
    for line in text.replace("\\\n", " ").splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            lines.append(line)
    return lines


def commands(line):
    """The commands of a line joined by &&, each as its words, without a
    leading sudo and without redirections."""
    result = []
    for part in line.split("&&"):
        words = [word for word in shlex.split(part, comments=True)
                 if not word.startswith(("<", ">"))]
        if words and words[0] == "sudo":
            words = words[1:]
        if words:
            result.append(words)
    return result


def installed(words, arrays, where):
    """The packages an apt-get install command names, or None for another
    command."""
    if words[:2] != ["apt-get", "install"]:
        return None
    packages = set()
    for word in words[2:]:
        array = ARRAY.match(word)
        if array:
            if array.group("name") not in arrays:
                fail("%s installs %s, which no mapfile line fills" % (where, word))
            packages.update(arrays[array.group("name")])
        elif not word.startswith("-"):
            packages.add(word)
    return packages


def ci_prerequisites(source):
    """The packages .ci/run installs and its other setup commands."""
    arrays, packages, setup = {}, set(), set()
    for line in logical_lines(read(os.path.join(source, ".ci", "run"))):
        filled = MAPFILE.match(line)
        if filled:
            output = subprocess.run(["bash", "-c", filled.group("command")], cwd=source,
                                    stdout=subprocess.PIPE, check=True).stdout.decode()
            arrays[filled.group("name")] = output.split()
            continue
        for words in commands(line):
            named = installed(words, arrays, ".ci/run")
            if named is not None:
                packages |= named
            elif " ".join(words).startswith(SETUP_COMMANDS):
                setup.add(" ".join(words))
    if not packages:
        fail(".ci/run installs no package")
    return packages, setup


def marked_lists(hacking):
    """Each marked list's packages and its other commands but apt-get
    update, by the list's name."""
    lists = {}
    for block in MARKED_BLOCK.finditer(hacking):
        packages, others = set(), set()
        for line in logical_lines(block.group("body")):
            for words in commands(line):
                named = installed(words, {}, "HACKING.md")
                if named is not None:
                    packages |= named
                elif words[:2] != ["apt-get", "update"]:
                    others.add(" ".join(words))
        lists[block.group("name")] = packages, others
    return lists


def build_depends(control):
    """The package names of the source stanza's Build-Depends, the
    debhelper-compat level taken as debhelper, which provides it."""
    field = re.search(r"^Build-Depends:(?P<value>.*(?:\n[ \t].*)*)", control, re.M)
    if not field:
        fail("packaging/debian/control has no Build-Depends")
    names = set()
    for relation in field.group("value").split(","):
        name = relation.strip().split(" ")[0].split("(")[0].split("<")[0]
        if name:
            names.add("debhelper" if name == "debhelper-compat" else name)
    return names


def differences(listed, wanted, listed_place, wanted_place):
    return (["%s: in %s, not in %s" % (name, wanted_place, listed_place)
             for name in sorted(wanted - listed)] +
            ["%s: in %s, not in %s" % (name, listed_place, wanted_place)
             for name in sorted(listed - wanted)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    lists = marked_lists(read(os.path.join(arguments.source, "HACKING.md")))
    for name in CI_LISTS + ("Build-Depends",):
        if name not in lists:
            fail("HACKING.md has no list marked <!-- packages: %s -->" % name)

    ci_packages, ci_setup = ci_prerequisites(arguments.source)
    listed = set().union(*(lists[name][0] for name in CI_LISTS))
    listed_setup = set().union(*(lists[name][1] for name in CI_LISTS))
    problems = differences(listed, ci_packages, "HACKING.md", ".ci/run")
    problems += differences(listed_setup, ci_setup, "HACKING.md", ".ci/run")

    control = read(os.path.join(arguments.source, "packaging", "debian", "control"))
    depends = build_depends(control)
    problems += differences(lists["Build-Depends"][0], depends, "HACKING.md's Build-Depends",
                            "packaging/debian/control")
    if problems:
        fail("HACKING.md's package lists differ from what they describe:\n  " +
             "\n  ".join(problems))
    print("prerequisites: HACKING.md lists the %d packages .ci/run installs and its %d other "
          "setup commands, and the %d Build-Depends of packaging/debian/control" % (
              len(ci_packages), len(ci_setup), len(depends)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
