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

# The release files (packaging/release.sh; README, Releases), each built
# from scratch and tested before it is packed into dist/: the Debian
# packages for amd64, arm64, armhf and i386, the static programs and the
# Windows program. Builds for another processor run the fast tests, the
# unit tests and the CLI cases, under qemu-user (Windows: under wine), and
# check their packages. CI must have every tool; elsewhere a build whose
# tools are missing is skipped with a note.
# The Windows program also runs its slow tests here, as every build of this
# script does unless BYTESIGHT_SKIP_SLOW is set.
if [ -n "${CI:-}" ]; then
    packaging/release.sh --slow
else
    packaging/release.sh --slow --skip-missing
fi

# Big-endian: the s390x build runs the same tests under qemu-s390x, so the
# scalar kernel stays honest about byte order. It is not released.
missing=""
for tool in s390x-linux-gnu-g++ qemu-s390x; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -z "$missing" ]; then
    cmake --workflow --preset linux-s390x
elif [ -n "${CI:-}" ]; then
    echo "test.sh: the s390x tests need$missing, which CI must install" >&2
    exit 1
else
    echo "test.sh: s390x tests skipped:$missing not found (see README, Releases)"
fi
