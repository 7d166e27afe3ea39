#!/usr/bin/env python3
"""Checks the manual page's date, the third field of its .TH line: it is the
UTC day on which the page last changed, the author date of the last commit
that changed it, or today while it has changes not yet committed.
Where the source has no git history to ask (an unpacked source tarball),
the page can only be held to the release it came in: its date may be no
later than the day of SOURCE_DATE_EPOCH, from the environment or, as git
archive wrote it, from packaging/source_date. Skipped in a shallow clone,
and without history or either time."""

import argparse
import datetime
import os
import re
import subprocess
import sys

from checks import SKIPPED, fail, need_tool, read, run

PAGE = "packaging/bytesight.1"
RECORDED_TIME = "packaging/source_date"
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


def release_time(source):
    """SOURCE_DATE_EPOCH and where it was found, or None."""
    stated = os.environ.get("SOURCE_DATE_EPOCH", "")
    if stated.isdigit():
        return int(stated), "SOURCE_DATE_EPOCH from the environment"
    try:
        recorded = read(os.path.join(source, RECORDED_TIME)).decode().strip()
    except OSError:
        return None
    if recorded.isdigit():
        return int(recorded), "SOURCE_DATE_EPOCH=%s from %s" % (recorded, RECORDED_TIME)
    return None


def check_against_release(source, title):
    """The page of a source without git history: dated no later than the
    release it came in."""
    released = release_time(source)
    if released is None:
        skip("%s has no .git, so the day the page last changed is unknown, and neither "
             "SOURCE_DATE_EPOCH nor %s gives the release's time" % (source, RECORDED_TIME))
    seconds, origin = released
    if title > utc_day(seconds):
        fail("%s is dated %s in its .TH line, after its release on %s (UTC, %s)" % (
            PAGE, title, utc_day(seconds), origin))
    print("manual page: dated %s, no later than its release on %s (UTC, %s); with no git "
          "history, the day it last changed is not known" % (title, utc_day(seconds), origin))
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    title = TITLE.search(read(os.path.join(arguments.source, PAGE)).decode())
    if not title:
        fail(PAGE + " has no .TH line with a date")
    if not os.path.exists(os.path.join(arguments.source, ".git")):
        return check_against_release(arguments.source, title.group(1))
    git = need_tool("git", "git")
    shallow = subprocess.run([git, "-C", arguments.source, "rev-parse",
                              "--is-shallow-repository"], stdout=subprocess.PIPE)
    if shallow.stdout.strip() == b"true":
        skip("the clone is shallow, so the commit that last changed the page may be missing")
    expected, origin = last_change(git, arguments.source)
    if title.group(1) != expected:
        fail("%s is dated %s in its .TH line, but it last changed on %s (UTC, %s)" % (
            PAGE, title.group(1), expected, origin))
    print("manual page: dated %s, the day it last changed (UTC, %s)" % (expected, origin))
    return 0


if __name__ == "__main__":
    sys.exit(main())
