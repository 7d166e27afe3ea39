#!/bin/bash
# Cycles per 16-byte line of the scalar and the NEON kernels on ARM cores,
# estimated by llvm-mca, since no such machine is at hand:
#   bench/neon_mca.sh [arm64|armhf] [BUILD_DIR]   (arm64; build/neon-mca[-armhf])
# It cross-builds the kernels as the release does (aarch64-linux-gnu-g++ or
# arm-linux-gnueabihf-g++, Release), runs bench/kernel_trace.cpp under qemu
# with an instruction-by-instruction trace of one kernel call on LINES
# lines, turns the trace into the straight-line block of instructions that
# call ran (bench/trace_to_asm.py) and gives that block to llvm-mca once for
# each CPU model. Cycles per line = llvm-mca's total cycles / LINES. llvm-mca
# models neither branch mispredictions nor cache misses, so the figures are
# for data in the nearest cache and branches that are always foreseen.
# Needs the cross compiler, qemu-user and llvm-14. Environment:
# BYTESIGHT_MCA_LINES (200), BYTESIGHT_MCA_CPUS (arm64: "neoverse-n1
# cortex-a72 cortex-a55"; armhf: "cortex-a9 cortex-a57", the only 32-bit
# ARM cores with NEON that llvm-mca 14 has models of).
set -euo pipefail
cd "$(dirname "$0")/.."
target=arm64
if [ "${1:-}" = arm64 ] || [ "${1:-}" = armhf ]; then
    target=$1
    shift
fi
lines=${BYTESIGHT_MCA_LINES:-200}
if [ "$target" = arm64 ]; then
    build=${1:-build/neon-mca}
    triple=aarch64-linux-gnu
    processor=aarch64
    registry_processor=aarch64
    qemu=qemu-aarch64
    mca_target=(-mtriple=aarch64-linux-gnu)
    default_cpus="neoverse-n1 cortex-a72 cortex-a55"
else
    build=${1:-build/neon-mca-armhf}
    triple=arm-linux-gnueabihf
    processor=armv7l
    registry_processor=arm
    # A core with NEON, so that the NEON kernel is there to be traced.
    qemu="qemu-arm -cpu cortex-a9"
    mca_target=(-mtriple=armv7-linux-gnueabihf -mattr=+neon)
    default_cpus="cortex-a9 cortex-a57"
fi
read -r -a cpus <<<"${BYTESIGHT_MCA_CPUS:-$default_cpus}"
compiler=$triple-g++
objdump=$triple-objdump
mca=llvm-mca-14

source bench/common.sh
build_kernel_trace "$build" "$compiler" "$objdump" -DCMAKE_SYSTEM_NAME=Linux \
    -DCMAKE_SYSTEM_PROCESSOR=$processor

# Every kernel of the registry for the processor that the core runs, each
# against the scalar one.
read -r -a kernels <<<"$(traced_kernels $registry_processor "$qemu -L /usr/$triple" | tr '\n' ' ')"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the cycles per line of kernel $1 on input $2 with options $3, one
# figure per CPU, then the instructions per line.
estimate() {
    local block=$work/$1-$2-$3.s
    trace_block "$block" "$qemu -L /usr/$triple" "$1" "$2" "$3" "$lines"
    local cycles
    for cpu in "${cpus[@]}"; do
        # A block llvm-mca cannot read shows as "failed", its reason on stderr.
        cycles=$($mca "${mca_target[@]}" -mcpu="$cpu" -iterations=1 "$block" 2>"$work/errors" |
            awk -v lines="$lines" '/^Total Cycles:/ {printf "%.1f", $3 / lines}')
        [ -n "$cycles" ] || sed "s/^/$cpu, $1 -$3 on $2: /" "$work/errors" >&2
        printf '%s ' "${cycles:-failed}"
    done
    awk -v lines="$lines" '!/^\./ {count++} END {printf "%.0f\n", count / lines}' "$block"
}

header="| Options | Input |"
rule="|---|---|"
for cpu in "${cpus[@]}"; do
    header+=" $cpu scalar |"
    rule+="---|"
    for kernel in "${kernels[@]}"; do
        header+=" $cpu $kernel | ratio |"
        rule+="---|---|"
    done
done
header+=" instructions scalar |"
rule+="---|"
for kernel in "${kernels[@]}"; do
    header+=" $kernel |"
    rule+="---|"
done
echo "Cycles per 16-byte line (llvm-mca, $lines lines of each input, offsets from 0x100000):"
echo
echo "$header"
echo "$rule"
for row in "default random" "C random" "C html" "H random" "H html"; do
    read -r options input <<<"$row"
    read -r -a scalar <<<"$(estimate scalar "$input" "$options")"
    declare -A figures=()
    for kernel in "${kernels[@]}"; do
        figures[$kernel]=$(estimate "$kernel" "$input" "$options")
    done
    shown=$([ "$options" = default ] && echo "(default)" || echo "-$options")
    line="| $shown | $([ "$input" = html ] && echo "HTML text" || echo "random bytes") |"
    for index in "${!cpus[@]}"; do
        line+=" ${scalar[$index]} |"
        for kernel in "${kernels[@]}"; do
            read -r -a vector <<<"${figures[$kernel]}"
            ratio=$(awk -v a="${scalar[$index]}" -v b="${vector[$index]}" \
                'BEGIN {if (a + 0 > 0 && b + 0 > 0) printf "%.1f", a / b; else printf "failed"}')
            line+=" ${vector[$index]} | $ratio |"
        done
    done
    line+=" ${scalar[-1]} |"
    for kernel in "${kernels[@]}"; do
        read -r -a vector <<<"${figures[$kernel]}"
        line+=" ${vector[-1]} |"
    done
    echo "$line"
done
