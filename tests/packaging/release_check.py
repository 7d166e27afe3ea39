#!/usr/bin/env python3
"""Runs the release command twice, from copies of the source in two
different folders with the same SOURCE_DATE_EPOCH, for a Debian package of
another processor (arm64) and two static .tar.gz files (amd64, and armel,
whose program runs on ARMv5 and ARMv6 cores too), and checks that both runs
give the same bytes and a SHA256SUMS that holds. Then runs it again for one
of those builds, on a dist/ that also holds an older version of that
build's file and the file of a build not made, and checks that it replaces
its own file alone and sums every file dist/ then holds."""

import argparse
import filecmp
import hashlib
import os
import sys
import tempfile

from checks import fail, need_tool, processors, run
from reproducible_check import copy_source

EPOCH = 1698869070
BUILDS = ["linux-arm64", "linux-amd64-static", "linux-armel-static"]


# The build made again, and the files put beside its file in dist/ before.
AGAIN = "linux-amd64-static"
OLDER = "bytesight-2.0.0-linux-amd64-static.tar.gz"
NOT_MADE = "bytesight_%s_s390x.deb"
PLACED = b"not made by this run\n"


def release(source, bash, jobs, builds):
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), BYTESIGHT_BUILD_JOBS=str(jobs))
    environment.pop("BYTESIGHT_DIST", None)
    run([bash, os.path.join(source, "packaging", "release.sh"), "--no-tests"] + builds,
        env=environment)
    return os.path.join(source, "dist")


def sums(dist):
    run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist)
    with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as handle:
        return set(handle.read().splitlines())


def check_again(source, bash, jobs, version, expected):
    """One build made again beside the files of the first run."""
    dist = os.path.join(source, "dist")
    before = sums(dist)
    not_made = NOT_MADE % version
    for name in (OLDER, not_made):
        with open(os.path.join(dist, name), "wb") as handle:
            handle.write(PLACED)
    release(source, bash, jobs, [AGAIN])
    if sorted(os.listdir(dist)) != sorted(expected + [not_made]):
        fail("%s made again left %s in dist/, expected %s" % (
            AGAIN, sorted(os.listdir(dist)), sorted(expected + [not_made])))
    # Its own file made again is the same bytes, so the sums are the first
    # run's and the sum of the file it left.
    wanted = before | {"%s  %s" % (hashlib.sha256(PLACED).hexdigest(), not_made)}
    if sums(dist) != wanted:
        fail("%s made again: SHA256SUMS says\n  %s\nnot\n  %s" % (
            AGAIN, "\n  ".join(sorted(sums(dist))), "\n  ".join(sorted(wanted))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--jobs", type=int, default=2, help="compiler jobs a build may run")
    arguments = parser.parse_args()
    bash = need_tool("bash", "bash")
    built = {build.split("-")[1] for build in BUILDS}
    for row in processors():
        if row["debian"] in built:
            need_tool(row["triple"] + "-g++", "g++" if row["qemu"] == "-" else "g++-" + row["triple"])
            if row["qemu"] != "-":
                need_tool(row["qemu"], "qemu-user")
    need_tool("sha256sum", "coreutils")
    expected = sorted(["bytesight_%s_arm64.deb" % arguments.version,
                       "bytesight-%s-linux-amd64-static.tar.gz" % arguments.version,
                       "bytesight-%s-linux-armel-static.tar.gz" % arguments.version,
                       "SHA256SUMS"])
    with tempfile.TemporaryDirectory() as folder:
        first = os.path.join(folder, "first")
        second = os.path.join(folder, "second", "bytesight-copy")
        dists = []
        for source in (first, second):
            copy_source(arguments.source, source)
            dists.append(release(source, bash, arguments.jobs, BUILDS))
        for dist in dists:
            if sorted(os.listdir(dist)) != expected:
                fail("%s holds %s, expected %s" % (dist, sorted(os.listdir(dist)), expected))
            sums(dist)
        for name in expected:
            if not filecmp.cmp(os.path.join(dists[0], name), os.path.join(dists[1], name),
                               shallow=False):
                fail("%s differs between the two runs" % name)
        check_again(first, bash, arguments.jobs, arguments.version, expected)
    print("release: two runs gave the same %s; %s made again replaced its own file alone" % (
        ", ".join(expected), AGAIN))


if __name__ == "__main__":
    sys.exit(main())
