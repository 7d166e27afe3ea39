#!/bin/bash
# Cycles per 16-byte line of the scalar and the NEON kernel on 64-bit ARM
# cores, estimated by llvm-mca, since no such machine is at hand:
#   bench/neon_mca.sh [BUILD_DIR]          (default build/neon-mca)
# It cross-builds the kernels as the release does (aarch64-linux-gnu-g++,
# Release), runs bench/kernel_trace.cpp under qemu-aarch64 with an
# instruction-by-instruction trace of one kernel call on LINES lines, turns
# the trace into the straight-line block of instructions that call ran
# (bench/trace_to_asm.py) and gives that block to llvm-mca once for each
# CPU model. Cycles per line = llvm-mca's total cycles / LINES. llvm-mca
# models neither branch mispredictions nor cache misses, so the figures are
# for data in the nearest cache and branches that are always foreseen.
# Needs g++-aarch64-linux-gnu, qemu-user and llvm-14. Environment:
# BYTESIGHT_MCA_LINES (200), BYTESIGHT_MCA_CPUS ("neoverse-n1 cortex-a72 cortex-a55").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/neon-mca}
lines=${BYTESIGHT_MCA_LINES:-200}
read -r -a cpus <<<"${BYTESIGHT_MCA_CPUS:-neoverse-n1 cortex-a72 cortex-a55}"
compiler=aarch64-linux-gnu-g++
objdump=aarch64-linux-gnu-objdump
mca=llvm-mca-14

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_SYSTEM_NAME=Linux \
    -DCMAKE_SYSTEM_PROCESSOR=aarch64 -DCMAKE_CXX_COMPILER=$compiler \
    -DBYTESIGHT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bytesight_core >/dev/null
# The flags of a Release build; a fixed address, so the trace's addresses
# are those of the disassembly.
program=$build/kernel_trace
$compiler -std=c++20 -O3 -DNDEBUG -no-pie -I. bench/kernel_trace.cpp \
    "$build/libbytesight_core.a" -o "$program"
read -r text_size text_start < <($objdump -h "$program" | awk '$2 == ".text" {print $3, $4}')
text_range=$(printf '0x%x..0x%x' $((16#$text_start)) $((16#$text_start + 16#$text_size - 1)))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the cycles per line of kernel $1 on input $2 with options $3, one
# figure per CPU, then the instructions per line.
estimate() {
    local block=$work/$1-$2-$3.s
    qemu-aarch64 -L /usr/aarch64-linux-gnu -singlestep -d exec,nochain -dfilter "$text_range" \
        -D "$work/trace" "$program" "$1" "$2" "$3" "$lines" >/dev/null
    python3 bench/trace_to_asm.py "$program" "$work/trace" $objdump >"$block"
    for cpu in "${cpus[@]}"; do
        $mca -mtriple=aarch64-linux-gnu -mcpu="$cpu" -iterations=1 "$block" 2>/dev/null |
            awk -v lines="$lines" '/^Total Cycles:/ {printf "%.1f ", $3 / lines}'
    done
    awk -v lines="$lines" 'END {printf "%.0f\n", (NR - 1) / lines}' "$block"
}

header="| Options | Input |"
rule="|---|---|"
for cpu in "${cpus[@]}"; do
    header+=" $cpu scalar | $cpu neon | ratio |"
    rule+="---|---|---|"
done
echo "Cycles per 16-byte line (llvm-mca, $lines lines of each input, offsets from 0x100000):"
echo
echo "$header instructions scalar | neon |"
echo "$rule---|---|"
for row in "default random" "C random" "C html" "H random" "H html"; do
    read -r options input <<<"$row"
    read -r -a scalar <<<"$(estimate scalar "$input" "$options")"
    read -r -a neon <<<"$(estimate neon "$input" "$options")"
    shown=$([ "$options" = default ] && echo "(default)" || echo "-$options")
    line="| $shown | $([ "$input" = html ] && echo "HTML text" || echo "random bytes") |"
    for index in "${!cpus[@]}"; do
        ratio=$(awk -v a="${scalar[$index]}" -v b="${neon[$index]}" 'BEGIN {printf "%.1f", a / b}')
        line+=" ${scalar[$index]} | ${neon[$index]} | $ratio |"
    done
    echo "$line ${scalar[-1]} | ${neon[-1]} |"
done
