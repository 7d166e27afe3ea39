#!/bin/bash
# Times the Windows program under wine against wine's own start-up and the
# Linux program on the same input, with hyperfine, and prints a table: for
# each layout, the Windows program's time over (bytesight.exe -V + the
# Linux program's time). Builds nothing: build both programs first.
#
#   bench/compare_windows.sh [WINDOWS_PROGRAM] [LINUX_PROGRAM] [RUNS] [ROUNDS]
#
# The programs default to build/windows-x86/bytesight.exe and
# build/default/bytesight, RUNS to 20 and ROUNDS to 3. Needs wine (32-bit),
# hyperfine and python3. The wine prefix and the 64 MiB sample go to a
# temporary folder that is removed at the end.
set -euo pipefail

windows_program=$(realpath "${1:-build/windows-x86/bytesight.exe}")
linux_program=$(realpath "${2:-build/default/bytesight}")
runs=${3:-20}
rounds=${4:-3}
for tool in hyperfine wine wineserver python3; do
    command -v "$tool" >/dev/null || { echo "compare_windows.sh: $tool is missing" >&2; exit 1; }
done
for program in "$windows_program" "$linux_program"; do
    [ -f "$program" ] || { echo "compare_windows.sh: no program at $program (build it first)" >&2; exit 1; }
done

source "$(dirname "$0")/common.sh"
scratch=$(mktemp -d)
# A 32-bit prefix, as bench/README.md's figures were taken: wine would make a
# 64-bit one where wine64 is installed.
export WINEARCH=win32 WINEPREFIX="$scratch/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
cd "$scratch"

write_samples
# A prefix of its own, and a wine server that stays up between runs, as it
# does for a user running one command after another.
{ wineboot --init && wineserver --wait; } >/dev/null 2>&1
wineserver --persistent=600 </dev/null >/dev/null 2>&1
# wine's own background processes start with the first program; they hold
# its output open for a while, so that program's output is not waited for.
wine cmd.exe /c exit </dev/null >/dev/null 2>&1
wine "$windows_program" -V >/dev/null
sync

# Every command once a round, each keeping its best round, so both sides of
# a ratio meet the same load.
names=(version C default H_html linux_C linux_default linux_H_html)
commands=("wine $windows_program -V"
    "wine $windows_program -C random.bin" "wine $windows_program random.bin"
    "wine $windows_program -H html.txt"
    "$linux_program -C random.bin" "$linux_program random.bin" "$linux_program -H html.txt")
for round in $(seq "$rounds"); do
    for index in "${!names[@]}"; do
        time_it "${names[index]}.$round" -N --warmup 3 --runs "$runs" "${commands[index]}"
    done
done

python3 - "$rounds" <<'EOF'
import glob, json, sys

def timing(name):
    results = []
    for path in glob.glob(name + ".[0-9]*.json"):
        with open(path) as handle:
            results.append(json.load(handle)["results"][0])
    best = min(results, key=lambda result: result["median"])
    return best["median"], best["stddev"]

print("Input: 64 MiB of random bytes, or of HTML-dense text for -H; output to /dev/null. "
      "Times are medians ± standard deviation of the best of %s rounds." % sys.argv[1])
print()
print("| Command | Windows program under wine | bytesight.exe -V | Linux program | Ratio | Goal |")
print("|---|---|---|---|---|---|")
version, version_spread = timing("version")
for label, name in [("-C", "C"), ("(default)", "default"), ("-H, HTML text", "H_html")]:
    windows, windows_spread = timing(name)
    linux, linux_spread = timing("linux_" + name)
    print("| bytesight %s | %.1f ± %.1f ms | %.1f ± %.1f ms | %.1f ± %.1f ms | %.2f | ≤ 1.5 |"
          % (label, windows * 1e3, windows_spread * 1e3, version * 1e3, version_spread * 1e3,
             linux * 1e3, linux_spread * 1e3, windows / (version + linux)))
EOF
