#!/bin/bash
# Cycles per 16-byte line of the x86 kernels, and the resource each leans on
# most, estimated by llvm-mca: where perf cannot count (a virtual machine),
# this shows which ports a kernel's instructions crowd.
#   bench/x86_mca.sh [BUILD_DIR]   (build/x86-mca)
# As bench/neon_mca.sh does for ARM: it builds the kernels as a Release
# build does, runs one kernel call on LINES lines of a sample under
# qemu-x86_64 (-cpu max, which has AVX2) with a trace of each instruction,
# turns the trace into the straight-line block that call ran
# (bench/trace_to_asm.py) and gives it to llvm-mca once for each CPU model.
# It traces every x86 kernel of the registry that -cpu max runs. llvm-mca
# models neither branch mispredictions nor cache misses. Needs qemu-user and
# llvm-14. Environment: BYTESIGHT_MCA_LINES (1000: the AVX2 kernel plans its
# first 64 lines of -H the sparse way whatever the text, and a few hundred
# lines would count that block too much), BYTESIGHT_MCA_CPUS ("znver3
# skylake").
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/x86-mca}
lines=${BYTESIGHT_MCA_LINES:-1000}
read -r -a cpus <<<"${BYTESIGHT_MCA_CPUS:-znver3 skylake}"
mca=llvm-mca-14

source bench/common.sh
build_kernel_trace "$build" g++ objdump

read -r -a kernels <<<"$(traced_kernels x86 "qemu-x86_64 -cpu max" | tr '\n' ' ')"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Cycles per 16-byte line (llvm-mca, $lines lines of each input, offsets from 0x100000),"
echo "then the busiest resource and its cycles per line, and instructions per line:"
echo
header="| Kernel | Options | Input |"
rule="|---|---|---|"
for cpu in "${cpus[@]}"; do
    header+=" $cpu | busiest |"
    rule+="---|---|"
done
echo "$header instructions |"
echo "$rule---|"
for kernel in "${kernels[@]}"; do
    for row in "default random" "C random" "H random" "H html" "RH latin1"; do
        read -r options input <<<"$row"
        block=$work/$kernel-$options-$input.s
        trace_block "$block" "qemu-x86_64 -cpu max" "$kernel" "$input" "$options" "$lines"
        case $options in
        default) shown="(default)" ;;
        RH) shown="-H -R" ;;
        *) shown="-$options" ;;
        esac
        case $input in
        html) shown_input="HTML text" ;;
        latin1) shown_input="Latin-1 text" ;;
        *) shown_input="random bytes" ;;
        esac
        line="| $kernel | $shown | $shown_input |"
        for cpu in "${cpus[@]}"; do
            # The resource pressure table: names, then one row of cycles.
            line+=$($mca -mcpu="$cpu" -iterations=1 "$block" 2>/dev/null | awk -v lines="$lines" '
                /^Total Cycles:/ { cycles = $3 / lines }
                /^\[[0-9.]+\] +- / { name[$1] = $3 }
                /^Resource pressure per iteration:/ { getline; split($0, ids); getline
                    for (i = 1; i <= NF; i++) if ($i > most) { most = $i; busiest = name[ids[i]] } }
                END { printf " %.1f | %s %.1f |", cycles, busiest, most / lines }')
        done
        echo "$line $(awk -v lines="$lines" '!/^\./ {count++} END {printf "%.0f", count / lines}' "$block") |"
    done
done
