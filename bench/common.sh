# Sourced by the bench scripts.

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

# build_kernel_trace BUILD COMPILER OBJDUMP [CMAKE OPTIONS]: builds the
# kernels as a Release build does and bench/kernel_trace.cpp on them, at a
# fixed address so that a trace's addresses are those of the disassembly.
# Sets kernel_trace (the program), trace_objdump and text_range (its code,
# for qemu's -dfilter).
build_kernel_trace() {
    local build=$1 compiler=$2
    trace_objdump=$3
    shift 3
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
        -DBYTESIGHT_BUILD_TESTS=OFF "$@" >/dev/null
    cmake --build "$build" --target bytesight_listing >/dev/null
    kernel_trace=$build/kernel_trace
    "$compiler" -std=c++20 -O3 -DNDEBUG -no-pie -I. bench/kernel_trace.cpp \
        "$build/libbytesight_listing.a" "$build/libbytesight_kernels.a" \
        "$build/libbytesight_platform.a" -o "$kernel_trace"
    local text_size text_start
    read -r text_size text_start < <($trace_objdump -h "$kernel_trace" | awk '$2 == ".text" {print $3, $4}')
    text_range=$(printf '0x%x..0x%x' $((16#$text_start)) $((16#$text_start + 16#$text_size - 1)))
}

# traced_kernels PROCESSOR "QEMU COMMAND": the kernels to trace, one a
# line: every kernel but the scalar one that the program run under the
# emulated core gets, which are those of the registry (cmake/kernels.cmake)
# for PROCESSOR whose feature the core has. A registry kernel the core does
# not run is named on standard error, since it cannot be traced there.
traced_kernels() {
    local processor=$1 qemu=$2 kernel
    local usable
    usable=$($qemu "$kernel_trace" --list | grep -vx scalar || true)
    for kernel in $(awk -v processor="$processor" '
        /^set\(BYTESIGHT_KERNEL_REGISTRY/ { inside = 1; next }
        inside && /^\)/ { inside = 0 }
        inside { gsub(/"/, ""); if ($2 == processor) print $1 }' cmake/kernels.cmake); do
        grep -qx "$kernel" <<<"$usable" ||
            echo "$(basename "$0"): the $kernel kernel is left out: $qemu does not run it" >&2
    done
    echo "$usable"
}

# trace_block BLOCK "QEMU COMMAND" KERNEL INPUT OPTIONS LINES: runs one
# kernel call under qemu with a trace of each instruction and writes the
# straight-line block of instructions it ran to BLOCK, for llvm-mca.
trace_block() {
    local block=$1 qemu=$2
    shift 2
    $qemu -singlestep -d exec,nochain -dfilter "$text_range" -D "$block.trace" \
        "$kernel_trace" "$@" >/dev/null
    python3 bench/trace_to_asm.py "$kernel_trace" "$block.trace" $trace_objdump >"$block"
}
