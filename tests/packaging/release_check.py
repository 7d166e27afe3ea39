#!/usr/bin/env python3
"""Runs the release command twice, from copies of the source in two
different folders with the same SOURCE_DATE_EPOCH, for a Debian package of
another processor (arm64) and two static .tar.gz files (amd64, and armel,
whose program runs on ARMv5 and ARMv6 cores too), and checks that both runs
give the same bytes and a SHA256SUMS that holds."""

import argparse
import filecmp
import os
import sys
import tempfile

from checks import fail, need_tool, processors, run
from reproducible_check import copy_source

EPOCH = 1698869070
BUILDS = ["linux-arm64", "linux-amd64-static", "linux-armel-static"]


def release(source, bash, jobs):
    environment = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH), BYTESIGHT_BUILD_JOBS=str(jobs))
    environment.pop("BYTESIGHT_DIST", None)
    run([bash, os.path.join(source, "packaging", "release.sh"), "--no-tests"] + BUILDS,
        env=environment)
    return os.path.join(source, "dist")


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
            dists.append(release(source, bash, arguments.jobs))
        for dist in dists:
            if sorted(os.listdir(dist)) != expected:
                fail("%s holds %s, expected %s" % (dist, sorted(os.listdir(dist)), expected))
            run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist)
        for name in expected:
            if not filecmp.cmp(os.path.join(dists[0], name), os.path.join(dists[1], name),
                               shallow=False):
                fail("%s differs between the two runs" % name)
    print("release: two runs gave the same %s" % ", ".join(expected))


if __name__ == "__main__":
    sys.exit(main())
