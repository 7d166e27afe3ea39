#!/usr/bin/env python3
"""Holds the Debian changelog's newest entry to the project's version: a
non-native version, the project's version and a Debian revision after it
(2.1.0-1), for a named distribution, and signed off with a date that dpkg
can read, since dpkg gives the build that date as SOURCE_DATE_EPOCH."""

import argparse
import email.utils
import re
import sys

from checks import fail, read

HEADING = re.compile(r"^bytesight \((?P<version>[^)\s]+)\) (?P<distribution>[A-Za-z][A-Za-z0-9-]*); "
                     r"urgency=(low|medium|high|emergency|critical)$")
TRAILER = re.compile(r"^ -- (?P<maintainer>.+ <[^>]+>)  (?P<date>.+)$")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--changelog", required=True)
    parser.add_argument("--version", required=True, help="the project's version")
    arguments = parser.parse_args()
    lines = read(arguments.changelog).decode().splitlines()
    heading = HEADING.match(lines[0]) if lines else None
    if not heading:
        fail("%s does not start with 'bytesight (VERSION) DISTRIBUTION; urgency=...': %r" % (
            arguments.changelog, lines[0] if lines else ""))
    version = heading.group("version")
    upstream, revision = version.rpartition("-")[::2] if "-" in version else (version, "")
    if upstream != arguments.version:
        fail("the Debian changelog is at %s, whose upstream part %s is not the project's "
             "version %s" % (version, upstream, arguments.version))
    if not re.fullmatch(r"[0-9][0-9A-Za-z.+~]*", revision):
        fail("the Debian changelog's version %s has no Debian revision (%s-1, say): a package "
             "built on an orig tarball is not native" % (version, arguments.version))
    if heading.group("distribution") == "UNRELEASED":
        fail("the Debian changelog's entry is for no distribution (UNRELEASED)")
    trailer = next((TRAILER.match(line) for line in lines[1:] if line.startswith(" -- ")), None)
    if not trailer or email.utils.parsedate_tz(trailer.group("date")) is None:
        fail("the Debian changelog's first entry has no ' -- NAME <ADDRESS>  DATE' line with a "
             "date in the form of date -R")
    print("Debian changelog: %s for %s, the project's version %s with revision %s" % (
        version, heading.group("distribution"), arguments.version, revision))
    return 0


if __name__ == "__main__":
    sys.exit(main())
