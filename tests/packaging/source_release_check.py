#!/usr/bin/env python3
"""Makes the source release twice, from two clones of the last commit in
folders of different names, and checks what it gives: the same bytes both
times; an orig tarball that is the source tarball byte for byte; in the
tarball, one folder bytesight-VERSION holding every file of the commit and
nothing else, modes 0644 and 0755 only, owner and group 0 and the commit's
time on every member, and the commit's time in packaging/source_date for
builds without git; the Debian changelog in the .debian.tar.xz dated with
the release's SOURCE_DATE_EPOCH; and every file in SHA256SUMS. A change
left uncommitted in the second clone must stay out of the tarball, and the
command must say so. Every member of the tarball and of the
.debian.tar.xz, folders included, is root's (ids 0, and the name root
where one is written) with the release's time, each folder 0755 and each
file 0755 where the commit holds it executable, else 0644, though the
release runs under umask 077 (and as whoever runs the check).

    source_release_check.py --source SOURCE --version VERSION
"""

import argparse
import filecmp
import io
import lzma
import os
import subprocess
import sys
import tarfile
import tempfile

from checks import RESTRICTIVE_UMASK, fail, need_tool, run, tar_member_problems

CHANGED_FILE = "README.md"
CHANGE = b"\nA change left uncommitted.\n"


def release(clone, environment):
    completed = run(["bash", os.path.join(clone, "packaging", "release.sh"), "--no-tests",
                     "source"], cwd=clone, env=environment, stderr=subprocess.STDOUT,
                    umask=RESTRICTIVE_UMASK)
    return completed.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()
    git = need_tool("git", "git")
    need_tool("dpkg-source", "dpkg-dev")
    version = arguments.version
    commit_time = int(run([git, "-C", arguments.source, "log", "-1", "--format=%ct"])
                      .stdout.decode())
    committed = set(run([git, "-C", arguments.source, "ls-tree", "-r", "--name-only", "HEAD"])
                    .stdout.decode().splitlines())
    # The files the commit holds executable, as git records them.
    executable = {line.split("\t", 1)[1] for line in
                  run([git, "-C", arguments.source, "ls-tree", "-r", "HEAD"])
                  .stdout.decode().splitlines() if line.startswith("100755 ")}
    names = ["bytesight-%s.tar.gz" % version, "bytesight_%s.orig.tar.gz" % version,
             "bytesight_%s-1.dsc" % version, "bytesight_%s-1.debian.tar.xz" % version]
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("SOURCE_DATE_EPOCH", "BYTESIGHT_DIST")}
    with tempfile.TemporaryDirectory() as folder:
        dists, said = [], []
        for clone in (os.path.join(folder, "first"), os.path.join(folder, "second-clone")):
            run([git, "clone", "--quiet", "--no-hardlinks", arguments.source, clone])
            if dists:
                with open(os.path.join(clone, CHANGED_FILE), "ab") as handle:
                    handle.write(CHANGE)
            said.append(release(clone, environment))
            dists.append(os.path.join(clone, "dist"))
        for dist in dists:
            held = sorted(os.listdir(dist))
            if held != sorted(names + ["SHA256SUMS"]):
                fail("%s holds %s, expected %s" % (dist, held, sorted(names + ["SHA256SUMS"])))
            run(["sha256sum", "--check", "--strict", "SHA256SUMS"], cwd=dist)
            with open(os.path.join(dist, "SHA256SUMS"), encoding="utf-8") as handle:
                summed = sorted(line.split()[1] for line in handle)
            if summed != sorted(names):
                fail("SHA256SUMS sums %s, not %s" % (summed, sorted(names)))
        for name in names:
            if not filecmp.cmp(os.path.join(dists[0], name), os.path.join(dists[1], name),
                               shallow=False):
                fail("%s differs between the two clones" % name)
        if "left out" not in said[1]:
            fail("the release of a tree with an uncommitted change did not say it was left "
                 "out:\n" + said[1])
        first = dists[0]
        if not filecmp.cmp(os.path.join(first, names[0]), os.path.join(first, names[1]),
                           shallow=False):
            fail("the orig tarball is not the source tarball")

        prefix = "bytesight-%s/" % version
        problems, files = [], set()
        with tarfile.open(os.path.join(first, names[0])) as archive:
            for member in archive.getmembers():
                if member.type == tarfile.XGLTYPE:
                    continue
                if not (member.name + "/").startswith(prefix):
                    problems.append("%s lies outside %s" % (member.name, prefix))
                if member.isfile():
                    files.add(member.name[len(prefix):])
                if (member.uid, member.gid) != (0, 0):
                    problems.append("%s is owned by %d:%d" % (member.name, member.uid, member.gid))
                if member.mtime != commit_time:
                    problems.append("%s has the time %d, not the commit's %d" % (
                        member.name, member.mtime, commit_time))
                allowed = (0o755,) if member.isdir() else (0o644, 0o755)
                if member.mode not in allowed and not member.issym():
                    problems.append("%s has the mode %o" % (member.name, member.mode))
            recorded = archive.extractfile(prefix + "packaging/source_date").read()
            readme = archive.extractfile(prefix + CHANGED_FILE).read()
            problems += tar_member_problems(archive, names[0],
                                            lambda name: name[len(prefix):] in executable)
        if files != committed:
            problems.append("the tarball's files are not the commit's: %s more, %s missing" % (
                sorted(files - committed)[:5], sorted(committed - files)[:5]))
        if recorded.strip() != str(commit_time).encode():
            problems.append("packaging/source_date holds %r, not the commit's time %d" % (
                recorded, commit_time))
        if readme.endswith(CHANGE):
            problems.append("the uncommitted change is in the tarball")

        with open(os.path.join(first, names[3]), "rb") as handle:
            debian = tarfile.open(fileobj=io.BytesIO(lzma.decompress(handle.read())))
        # dpkg-source writes the owner as a number alone.
        problems += tar_member_problems(
            debian, names[3], lambda name: "packaging/" + name in executable, names=("", "root"))
        for member in debian.getmembers():
            if member.mtime != commit_time:
                problems.append("%s: %s has the time %d, not the release's %d" % (
                    names[3], member.name, member.mtime, commit_time))
        changelog = debian.extractfile("debian/changelog").read().decode()
        stamp = subprocess.run(["date", "-u", "-R", "-d", "@%d" % commit_time],
                               stdout=subprocess.PIPE, env=dict(os.environ, LC_ALL="C"))
        trailer = next(line for line in changelog.splitlines() if line.startswith(" -- "))
        if not trailer.endswith("  " + stamp.stdout.decode().strip()):
            problems.append("the Debian changelog's entry is signed %r, not with the release's "
                            "time %s" % (trailer, stamp.stdout.decode().strip()))
        if problems:
            fail("the source release:\n  " + "\n  ".join(problems))
    print("source release: two clones gave the same %s; %d files of the commit, modes 0644 and "
          "0755 as the commit holds them, owner root, the commit's time, and so the "
          "debian/ folder; the uncommitted change left out, and said so" % (
              ", ".join(names), len(committed)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
