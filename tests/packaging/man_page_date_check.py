#!/usr/bin/env python3
"""Checks the manual page's date, the third field of its .TH line: it is the
UTC day on which the page last changed, the author date of the last commit
that changed it, or today while it has changes not yet committed. Skipped
where the source has no git history to ask (an unpacked .tar.gz, a shallow
clone)."""

import argparse
import datetime
import os
import re
import subprocess
import sys

from checks import SKIPPED, fail, need_tool, read, run

PAGE = "packaging/bytesight.1"
TITLE = re.compile(r'^\.TH +\S+ +\S+ +"?([^" ]+)"?', re.M)


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIPPED)


def utc_day(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


def last_change(git, source):
    """The UTC day of the last change to the page and the commit it is in.
    Merges are left out: a merge that joins two edits of the page carries
    the day the branches were joined, not a day the page was written, and
    the edits it joins are commits of their own."""
    shown = run([git, "-C", source, "log", "-1", "--no-merges", "--format=%at %h", "--", PAGE])
    fields = shown.stdout.decode().split()
    if len(fields) != 2:
        fail("git log finds no commit that changed " + PAGE)
    if run([git, "-C", source, "status", "--porcelain", "--", PAGE]).stdout.strip():
        return (datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"),
                "its changes not yet committed")
    return utc_day(int(fields[0])), "commit " + fields[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    if not os.path.exists(os.path.join(arguments.source, ".git")):
        skip("%s has no .git, so the day the page last changed is unknown" % arguments.source)
    git = need_tool("git", "git")
    shallow = subprocess.run([git, "-C", arguments.source, "rev-parse",
                              "--is-shallow-repository"], stdout=subprocess.PIPE)
    if shallow.stdout.strip() == b"true":
        skip("the clone is shallow, so the commit that last changed the page may be missing")
    title = TITLE.search(read(os.path.join(arguments.source, PAGE)).decode())
    if not title:
        fail(PAGE + " has no .TH line with a date")
    expected, origin = last_change(git, arguments.source)
    if title.group(1) != expected:
        fail("%s is dated %s in its .TH line, but it last changed on %s (UTC, %s)" % (
            PAGE, title.group(1), expected, origin))
    print("manual page: dated %s, the day it last changed (UTC, %s)" % (expected, origin))
    return 0


if __name__ == "__main__":
    sys.exit(main())
