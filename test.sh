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
