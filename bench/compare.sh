#!/bin/bash
# Times the built program against xxd, hexdump -C, od and the cost of moving
# its own listing once (cat LISTING), with hyperfine, and prints a table of
# throughput and ratios. Builds nothing: build the program first.
#
#   bench/compare.sh [PROGRAM] [RUNS] [ROUNDS]
#
# PROGRAM defaults to build/default/bytesight, RUNS (hyperfine runs for the
# fast commands) to 20, ROUNDS (rounds of the fast commands) to 3. The
# kernel it reports is the one bench/kernel_trace of PROGRAM's build names.
# Needs hyperfine, xxd, hexdump (bsdextrautils), od, python3 and GNU time
# (/usr/bin/time). Scratch files go to a temporary folder that is removed at
# the end; about 1.4 GiB of disk, 1 GiB of it sparse.
set -euo pipefail

program=$(realpath "${1:-build/default/bytesight}")
runs=${2:-20}
rounds=${3:-3}
for tool in hyperfine xxd hexdump od python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "compare.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "compare.sh: no program at $program (build it first)" >&2; exit 1; }
kernel_trace=$(dirname "$program")/bench/kernel_trace
[ -x "$kernel_trace" ] ||
    { echo "compare.sh: no kernel_trace at $kernel_trace (build the program's build)" >&2; exit 1; }

source "$(dirname "$0")/common.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

write_samples
"$program" random.bin >random.default
"$program" -C random.bin >random.C
"$program" -O random.bin >random.O
"$program" -R random.bin >random.R
head -c 1M random.bin >small.bin
truncate -s 1G large.bin
# Let the samples reach the disk now rather than during the timings.
sync

fast=(-N --warmup 3 --runs "$runs")
slow=(-N --warmup 1 --runs 3)
xxd_runs=(-N --warmup 1 --runs 5)

# The fast commands go in rounds, every command once a round, and each keeps
# its best round: a ratio's two sides are then timed minutes apart at most,
# whatever the other jobs on the machine do in between.
fast_names=(default cat_default C cat_C O cat_O R cat_R html_C html_H)
fast_commands=("$program random.bin" "cat random.default" "$program -C random.bin" "cat random.C"
    "$program -O random.bin" "cat random.O" "$program -R random.bin" "cat random.R"
    "$program -C html.txt" "$program -H html.txt")
for round in $(seq "$rounds"); do
    for index in "${!fast_names[@]}"; do
        time_it "${fast_names[index]}.$round" "${fast[@]}" "${fast_commands[index]}"
    done
    time_it "piped.$round" --warmup 3 --runs "$runs" "$program -C random.bin | cat >/dev/null"
    time_it "cat_piped.$round" --warmup 3 --runs "$runs" "cat random.C | cat >/dev/null"
done
time_it version -N --warmup 20 --runs 300 "$program -V"
time_it true -N --warmup 20 --runs 300 "/bin/true"
time_it xxd "${xxd_runs[@]}" "xxd random.bin"
time_it hexdump "${slow[@]}" "hexdump -C random.bin"
time_it od "${slow[@]}" "od -Ax -tx1z -v random.bin"

peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
peak_kib "$program" -C small.bin >rss_small
peak_kib "$program" -C large.bin >rss_large
peak_kib "$program" -H html.txt >rss_html

# The kernel the program picks, as the program's own choice makes it.
kernel=$("$kernel_trace" --chosen)

python3 - "$kernel" "$rounds" <<'EOF'
import glob, json, os, sys

# The median, which a busy machine disturbs less than the mean, and the
# standard deviation as a measure of that noise; of the best round where a
# command was timed in rounds.
def timing(name):
    results = []
    for path in glob.glob(name + ".json") + glob.glob(name + ".[0-9]*.json"):
        with open(path) as handle:
            results.append(json.load(handle)["results"][0])
    best = min(results, key=lambda result: result["median"])
    return best["median"], best["stddev"]

MIB = 64
rows = []
def row(label, name, versus=None, versus_label="", goal=""):
    seconds, spread = timing(name)
    throughput = "%.0f MiB/s" % (MIB / seconds)
    ratio = ""
    if versus is not None:
        ratio = "%.2f" % (seconds / timing(versus)[0])
    rows.append((label, "%.1f ± %.1f ms" % (seconds * 1e3, spread * 1e3), throughput,
                 versus_label, ratio, goal))

row("bytesight -C", "C", "cat_C", "÷ cat -C listing", "≤ 1.5")
row("bytesight (default)", "default", "cat_default", "÷ cat default listing", "≤ 1.5")
row("bytesight -O", "O", "cat_O", "÷ cat -O listing", "≤ 1.5")
row("bytesight -R", "R", "C", "÷ bytesight -C", "≤ 1 (as fast)")
row("bytesight -R", "R", "cat_R", "÷ cat -R listing", "")
row("bytesight -C, HTML text", "html_C", None)
row("bytesight -H, HTML text", "html_H", "html_C", "÷ -C on the same text", "≤ 2")
row("bytesight -C \\| cat", "piped", "cat_piped", "÷ cat -C listing \\| cat", "≤ 1.2")
row("cat -C listing", "cat_C", None)
row("xxd", "xxd", "C", "÷ bytesight -C", "≥ 30")
row("hexdump -C", "hexdump", "C", "÷ bytesight -C", "")
row("od -Ax -tx1z -v", "od", "C", "÷ bytesight -C", "")

print("Kernel: %s. Input: 64 MiB of random bytes, or of HTML-dense text where named; "
      "output to /dev/null unless piped. Times are medians ± standard deviation "
      "(of the best of %s rounds for the bytesight and cat commands); "
      "throughput is input bytes per second." % (sys.argv[1], sys.argv[2]))
print()
print("| Command | Time | Throughput | Ratio | Value | Goal |")
print("|---|---|---|---|---|---|")
for label, time, throughput, versus, ratio, goal in rows:
    print("| %s | %s | %s | %s | %s | %s |" % (label, time, throughput, versus, ratio, goal))

version, version_spread = timing("version")
true, true_spread = timing("true")
print("| bytesight -V | %.2f ± %.2f ms | | ÷ /bin/true (%.2f ms) | %.2f | ≤ 1.5 |"
      % (version * 1e3, version_spread * 1e3, true * 1e3, version / true))
small = int(open("rss_small").read())
large = int(open("rss_large").read())
html = int(open("rss_html").read())
print("| peak RSS, -C | 1 MiB: %d KiB, 1 GiB: %d KiB | | -H on HTML text: %d KiB | | ≤ 4096 KiB, same for both |"
      % (small, large, html))
EOF
