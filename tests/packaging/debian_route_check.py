#!/usr/bin/env python3
"""Holds the release's own .deb, made by CPack, and the Debian source
package's, made by debhelper from the same commit, to each other, so that
the two ways to a package cannot drift apart:
  - the same paths, kinds, modes and owners, the changelogs aside (CPack
    ships packaging/changelog as changelog.gz; debhelper ships it so too,
    beside changelog.Debian.gz), and so is the Debian package's note to
    lintian (usr/share/lintian/), which has no use in the other;
  - the same Section, Description and Multi-Arch, and the same Depends,
    the C++ runtime aside: the Debian package must take it from libstdc++6
    and libgcc-s1, so that their updates reach it, where the release's own
    package carries it inside the program.
    That copy calls newer C library functions than the program alone, so
    the Debian package may need an older libc6, never a newer one;
  - the project's CLI cases and README examples passing against the
    program of each;
  - and the Debian program hardened as the release's is, by
    hardening-check, with the same excuses where it cannot say yes.
Their bytes differ and may: each route is held to the same bytes between
two builds of its own.

    debian_route_check.py --cpack DEB --debhelper DEB --source SOURCE
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

from checks import fail, need_tool, run
from package_check import check_hardening

CHANGELOGS = re.compile(r"^\./(usr/share/doc/bytesight/changelog[^/]*|usr/share/lintian(/.*)?)?$")
COMPARED_FIELDS = ("Section", "Description", "Multi-Arch")
# The shared C++ runtime, which the Debian package must depend on (the
# release's own package carries a copy inside its program).
CXX_RUNTIME = {"libstdc++6", "libgcc-s1"}


def contents(dpkg_deb, package):
    """Each entry's kind and mode, owner and path, the changelogs left out."""
    listed = run([dpkg_deb, "-c", package]).stdout.decode().splitlines()
    entries = set()
    for line in listed:
        fields = line.split(None, 5)
        path = fields[5].split(" -> ")[0]
        if not CHANGELOGS.match(path):
            entries.add((fields[0], fields[1], path.rstrip("/") or "."))
    return entries


def control(dpkg_deb, package):
    """The control fields, a continued field's lines joined by newlines."""
    fields, name = {}, None
    for line in run([dpkg_deb, "-f", package]).stdout.decode().splitlines():
        if line.startswith((" ", "\t")) and name:
            fields[name] += "\n" + line
        elif ":" in line:
            name, value = line.split(":", 1)
            fields[name] = value.strip()
    return fields


def depends(value):
    """The Depends field as a set of its clauses, spaces made even."""
    return {re.sub(r"\s+", " ", clause.strip()) for clause in value.split(",") if clause.strip()}


def name_of(clause):
    return clause.split()[0]


def version_at_most(version, limit):
    return subprocess.run(["dpkg", "--compare-versions", version, "le", limit]).returncode == 0


def depends_problems(cpack, debhelper):
    """What is wrong with the Debian package's Depends against the CPack
    one's, each problem led by the package it names: the C++ runtime must
    be there, and beside it the same clauses, an older libc6 allowed."""
    problems = ["%s: the debhelper package does not depend on it, so its program carries a copy "
                "of the C++ runtime that the package's updates never reach" % name
                for name in sorted(CXX_RUNTIME - {name_of(clause) for clause in debhelper})]
    needed = {}
    for route, clauses in (("CPack", cpack), ("debhelper", debhelper)):
        for clause in clauses:
            shown = re.fullmatch(r"(\S+)(?: \(>= (\S+)\))?", clause)
            if not shown:
                return ["%s: the %s package's Depends has %r, not NAME (>= VERSION)" % (
                    name_of(clause), route, clause)]
            if route == "debhelper" and shown.group(1) in CXX_RUNTIME:
                continue
            needed.setdefault(shown.group(1), {})[route] = shown.group(2)
    for name, versions in sorted(needed.items()):
        if set(versions) != {"CPack", "debhelper"}:
            problems.append("%s: only the %s package depends on it" % (name, list(versions)[0]))
        elif versions["CPack"] != versions["debhelper"] and not (
                name == "libc6" and versions["CPack"] and versions["debhelper"] and
                version_at_most(versions["debhelper"], versions["CPack"])):
            problems.append("%s: %s from CPack, %s from debhelper" % (
                name, versions["CPack"], versions["debhelper"]))
    return problems


def run_project_checks(source, program):
    """The CLI cases and the README examples against one program; the
    output of those that fail."""
    failures = []
    for command in (["tests/cli/run_cases.py", "--program", program],
                    ["tests/packaging/readme_examples_check.py", "--readme", "README.md",
                     "--program", program]):
        completed = subprocess.run([sys.executable] + command, cwd=source,
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if completed.returncode != 0:
            failures.append("%s on %s:\n%s" % (command[0], program,
                                               completed.stdout.decode(errors="replace")[-3000:]))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True, help="the release's own .deb")
    parser.add_argument("--debhelper", required=True, help="the Debian source package's .deb")
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    dpkg_deb = need_tool("dpkg-deb", "dpkg")
    packages = {"CPack": arguments.cpack, "debhelper": arguments.debhelper}
    problems = []

    listed = {route: contents(dpkg_deb, package) for route, package in packages.items()}
    for route, other in (("CPack", "debhelper"), ("debhelper", "CPack")):
        for entry in sorted(listed[route] - listed[other], key=lambda entry: entry[2]):
            problems.append("only the %s package holds %s (%s %s)" % (route, entry[2], entry[0],
                                                                       entry[1]))

    fields = {route: control(dpkg_deb, package) for route, package in packages.items()}
    for name in COMPARED_FIELDS:
        if fields["CPack"].get(name) != fields["debhelper"].get(name):
            problems.append("%s: %r from CPack, %r from debhelper" % (
                name, fields["CPack"].get(name), fields["debhelper"].get(name)))
    cpack_depends = depends(fields["CPack"].get("Depends", ""))
    debhelper_depends = depends(fields["debhelper"].get("Depends", ""))
    problems += ["Depends: " + problem
                 for problem in depends_problems(cpack_depends, debhelper_depends)]

    with tempfile.TemporaryDirectory() as folder:
        for route, package in packages.items():
            unpacked = os.path.join(folder, route)
            run([dpkg_deb, "-x", package, unpacked])
            program = os.path.join(unpacked, "usr", "bin", "bytesight")
            problems += run_project_checks(arguments.source, program)
            if route == "debhelper" and not problems:
                check_hardening(program, "deb", fields[route]["Architecture"])
    if problems:
        fail("the CPack and debhelper packages differ:\n  " + "\n  ".join(problems))
    print("CPack and debhelper packages: the same %d entries (the changelogs aside), Section, "
          "Description and Multi-Arch; Depends %s from CPack, %s and the C++ runtime %s from "
          "debhelper; the CLI cases and README examples pass against both programs" % (
              len(listed["CPack"]), ", ".join(sorted(cpack_depends)),
              ", ".join(sorted(clause for clause in debhelper_depends
                               if name_of(clause) not in CXX_RUNTIME)),
              ", ".join(sorted(clause for clause in debhelper_depends
                               if name_of(clause) in CXX_RUNTIME))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
