#!/bin/bash
# Builds bytesight with every compiler and configuration the project
# supports and runs all of its tests. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")"

cmake --workflow --preset default
cmake --workflow --preset clang
