#!/usr/bin/env python3
"""Holds the release's own .deb, made by CPack, and the Debian source
package's, made by debhelper from the same commit, to each other, so that
the two ways to a package cannot drift apart:
  - the same paths, kinds, modes and owners, the changelogs aside (CPack
    ships packaging/changelog as changelog.gz; debhelper ships it so too,
    beside changelog.Debian.gz);
  - the same Section, Description and Multi-Arch, and the same Depends,
    the C++ runtime aside: the Debian package takes it from libstdc++6 and
    libgcc-s1, which the release's own package carries inside the program;
  - the project's CLI cases and README examples passing against the
    program of each.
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

CHANGELOGS = re.compile(r"^\./usr/share/doc/bytesight/changelog[^/]*$")
COMPARED_FIELDS = ("Section", "Description", "Multi-Arch")
# The shared C++ runtime, which only the Debian package depends on.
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


def runtime_clause(clause):
    return clause.split()[0] in CXX_RUNTIME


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
    debhelper_depends = {clause for clause in depends(fields["debhelper"].get("Depends", ""))
                         if not runtime_clause(clause)}
    if cpack_depends != debhelper_depends:
        problems.append("Depends, the C++ runtime aside: %s from CPack, %s from debhelper" % (
            ", ".join(sorted(cpack_depends)), ", ".join(sorted(debhelper_depends))))

    with tempfile.TemporaryDirectory() as folder:
        for route, package in packages.items():
            unpacked = os.path.join(folder, route)
            run([dpkg_deb, "-x", package, unpacked])
            problems += run_project_checks(arguments.source,
                                           os.path.join(unpacked, "usr", "bin", "bytesight"))
    if problems:
        fail("the CPack and debhelper packages differ:\n  " + "\n  ".join(problems))
    print("CPack and debhelper packages: the same %d entries (the changelogs aside), Section, "
          "Description, Multi-Arch and Depends (%s; the Debian package also %s); the CLI cases "
          "and README examples pass against both programs" % (
              len(listed["CPack"]), ", ".join(sorted(cpack_depends)),
              ", ".join(sorted(clause for clause in depends(fields["debhelper"]["Depends"])
                               if runtime_clause(clause)))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
