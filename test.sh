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

# The Windows program, cross-compiled and run under wine. CI must have the
# tools; elsewhere their absence only skips these tests.
missing=""
for tool in i686-w64-mingw32-g++ i686-w64-mingw32-windres wine; do
    command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -z "$missing" ]; then
    cmake --workflow --preset windows-x86
elif [ -n "${CI:-}" ]; then
    echo "test.sh: the Windows tests need$missing, which CI must install" >&2
    exit 1
else
    echo "test.sh: Windows tests skipped:$missing not found (see README, Windows)"
fi
