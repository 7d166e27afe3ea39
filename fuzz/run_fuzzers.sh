#!/bin/bash
# Runs each libFuzzer harness for a bounded time, starting from its
# committed seed corpus, and fails on the first finding (a crash, a
# sanitizer report, a mismatch, a leak or a timeout).
#   fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS_PER_HARNESS]
# The corpus grown during the run and any crashing input stay under
# BUILD_DIR/fuzz-work; the committed seeds are never changed.
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: the argument scan harness works in a folder of its own.
build=$(realpath "${1:-build/fuzz}")
seconds=${2:-60}
work=$build/fuzz-work
seeds=$PWD/fuzz/corpus

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

summary=()
for harness in listing html_escape argument_scan; do
    program=$build/fuzz/${harness}_fuzzer
    corpus=$work/$harness
    mkdir -p "$corpus" "$work/findings"
    log=$work/$harness.log
    echo "== fuzzing $harness for ${seconds}s"
    if ! (cd "$work" && "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$work/findings/$harness-" \
        "$corpus" "$seeds/$harness" >"$log" 2>&1); then
        tail -n 60 "$log"
        echo "FAIL: $harness found a fault; the input is in $work/findings/" >&2
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE).*cov: ' "$log" | tail -n 1 |
        sed -E 's/.*cov: ([0-9]+) ft: ([0-9]+).*/\1 edges, \2 features/')
    entries=$(find "$corpus" -type f | wc -l)
    summary+=("$harness: $runs executions, $coverage, $entries corpus entries, no finding")
done
echo "== fuzzing summary"
printf '%s\n' "${summary[@]}"
echo "fuzzing: ${#summary[@]} passed, 0 failed"
