#!/bin/bash
# Instructions per 16-byte line of the AVX2 kernel (format_lines_avx2 and
# what it calls) in the whole program, counted by callgrind on 4 MiB of each
# of against_cat.py's inputs, and printed as a table:
#   bench/callgrind_counts.sh [PROGRAM] [BUILD_DIR]
#       (build/default/bytesight; the inputs and counts in build/callgrind)
# The counts depend on the compiler and the code alone, not on the load.
# The program picks its kernel as on any start, and valgrind shows it the
# processor it runs on: where that is not the AVX2 kernel (no AVX2, or the
# first Zen generations) there is nothing to count, and the script says so
# and exits with status 2. Needs valgrind and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/default/bytesight}")
folder=${2:-build/callgrind}
for tool in valgrind callgrind_annotate python3; do
    command -v "$tool" >/dev/null || { echo "callgrind_counts.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$program" ] || { echo "callgrind_counts.sh: no program at $program (build it first)" >&2; exit 1; }

mkdir -p "$folder"
python3 -c 'import sys; sys.path.insert(0, "bench"); import against_cat
against_cat.write_inputs(sys.argv[1], 4 << 20)' "$folder"
lines=$(((4 << 20) / 16))

echo "Instructions per 16-byte line of the AVX2 kernel (callgrind, 4 MiB of each input):"
echo
echo "| Options | Input | instructions |"
echo "|---|---|---|"
for row in "-C|random.bin|random bytes" "(default)|random.bin|random bytes" \
    "-H|random.bin|random bytes" "-H|html.txt|HTML text" "-H -R|latin1.txt|Latin-1 text"; do
    IFS='|' read -r options input shown_input <<<"$row"
    read -r -a flags <<<"${options/(default)/}"
    valgrind --tool=callgrind --callgrind-out-file="$folder/counts" \
        "$program" "${flags[@]}" "$folder/$input" >/dev/null 2>"$folder/valgrind.log" ||
        { cat "$folder/valgrind.log" >&2; exit 1; }
    count=$(callgrind_annotate --inclusive=yes "$folder/counts" |
        awk -v lines="$lines" '/format_lines_avx2/ { gsub(",", "", $1); printf "%.1f", $1 / lines; exit }')
    [ -n "$count" ] || {
        echo "callgrind_counts.sh: the program did not run the AVX2 kernel on this processor" >&2
        exit 2
    }
    echo "| $options | $shown_input | $count |"
done
