#!/bin/bash
# Builds bytesight with every compiler and configuration the project
# supports and runs all of its tests. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"

cmake --workflow --preset default
cmake --workflow --preset clang

# Robustness: the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Slow tests (4 GiB, memory, valgrind) run in
# every build unless BYTESIGHT_SKIP_SLOW is set. The fuzzers run on CI, or
# when BYTESIGHT_FUZZ is set, for BYTESIGHT_FUZZ_SECONDS (60) each.
cmake --workflow --preset sanitize
if [[ -n "${CI:-}" || -n "${BYTESIGHT_FUZZ:-}" ]]; then
    cmake --workflow --preset fuzz
    fuzz/run_fuzzers.sh build/fuzz "${BYTESIGHT_FUZZ_SECONDS:-60}"
fi

# The release files (packaging/release.sh; HACKING.md, The release
# build), each built from scratch and tested before it is packed into
# dist/: the Debian package and the static program of every Debian release
# processor (the big-endian s390x among them, which keeps the byte order
# honest) and the Windows program. Builds for another processor run the
# fast tests, the unit tests and the CLI cases, under qemu-user (Windows:
# under wine), and check their packages. CI must have every tool;
# elsewhere a build whose tools are missing is skipped with a note.
# The Windows program also runs its slow tests here, as every build of this
# script does unless BYTESIGHT_SKIP_SLOW is set.
if [ -n "${CI:-}" ]; then
    packaging/release.sh --slow
else
    packaging/release.sh --slow --skip-missing
fi

# The source tarball as a distribution or a user takes it, unpacked where
# there is no git history: the README's first command builds it, and its
# tests pass, the slow ones aside, with none skipped. The release command's
# own check (release_reproducible) is left out: it makes the same builds
# from the same files as in the checkout's default build above.
version=$(sed -n 's/^project(bytesight VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
tarball=dist/bytesight-$version.tar.gz
# A checkout's run of release.sh has made it (an unpacked tarball has no
# .git to make one from): in CI a checkout without it fails, since its
# tests would otherwise go unrun with status 0.
if [ ! -f "$tarball" ]; then
    echo "test.sh: no $tarball, so the unpacked source tarball is not tested" >&2
    [[ -z ${CI:-} || ! -e .git ]] || exit 1
else
    unpacked=build/source-tarball
    rm -rf "$unpacked"
    mkdir -p "$unpacked"
    tar -xzf "$tarball" -C "$unpacked"
    (
        cd "$unpacked/bytesight-$version"
        cmake --preset default && cmake --build --preset default &&
            build/default/bytesight -C README.md >/dev/null
        ctest --preset default --label-exclude slow --exclude-regex '^release_reproducible$' \
            --no-tests=error
    ) 2>&1 | tee "$unpacked/tests.log"
    if grep -E '\((Skipped|Not Run|Disabled)\)' "$unpacked/tests.log"; then
        echo "test.sh: a test of the unpacked source tarball did not run" >&2
        [ -z "${CI:-}" ] || exit 1
    fi
fi
