#!/bin/bash
# Builds bytesight with every compiler and configuration the project
# supports and runs all of its tests. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"

cmake --workflow --preset default
cmake --workflow --preset clang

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
