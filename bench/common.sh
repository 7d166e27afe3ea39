# Sourced by the comparison scripts.

# Writes the two 64 MiB samples they time into the current folder,
# random.bin (random bytes) and html.txt (rows of HTML-dense text).
write_samples() {
    head -c 64M /dev/urandom >random.bin
    python3 -c '
import sys
row = b"<td class=\"x\">a &amp; b</td>\n"
size = 64 << 20
sys.stdout.buffer.write((row * (size // len(row) + 1))[:size])' >html.txt
}

# time_it NAME [hyperfine options] COMMAND: the timings into NAME.json.
time_it() {
    local name=$1
    shift
    hyperfine --style none --export-json "$name.json" "$@" >/dev/null 2>&1 ||
        { echo "$(basename "$0"): timing $name failed" >&2; exit 1; }
}
