#!/usr/bin/env python3
"""Turns a qemu execution trace (-singlestep -d exec,nochain) of
kernel_trace into the instructions it ran, one a line, as assembly that
llvm-mca reads: the straight-line block of everything executed between the
two marker calls (the kernel call), loops unrolled as they ran and each
branch as it went.

    trace_to_asm.py PROGRAM TRACE OBJDUMP > trace.s
"""

import re
import subprocess
import sys

TRACE_PC = re.compile(r"^Trace \d+: \S+ \[[0-9a-f]+/([0-9a-f]+)/")
LINE = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
SYMBOL = re.compile(r"^([0-9a-f]+) <([^>]+)>:$")
# A branch or address operand as objdump writes it: "4011c4 <name+0x10>".
TARGET = re.compile(r"\b[0-9a-f]+ <[^>]*>")
# llvm-mca gives a call 100 cycles and ignores where any branch goes; the
# trace already holds what ran after each, so calls and returns are left out.
CALLS = {"bl", "blr", "ret"}


def disassembly(program, objdump):
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", program],
                          check=True, capture_output=True, text=True).stdout
    instructions, symbols = {}, {}
    for line in text.splitlines():
        symbol = SYMBOL.match(line)
        if symbol:
            symbols[symbol.group(2)] = int(symbol.group(1), 16)
            continue
        match = LINE.match(line)
        if match:
            code = match.group(2).split("//")[0].strip()
            instructions[int(match.group(1), 16)] = TARGET.sub(".Ltarget", code)
    return instructions, symbols


def main():
    program, trace, objdump = sys.argv[1:4]
    instructions, symbols = disassembly(program, objdump)
    begin, end = symbols["kernel_trace_begin"], symbols["kernel_trace_end"]
    out = [".Ltarget:"]
    recording = False
    with open(trace, encoding="ascii", errors="replace") as handle:
        for line in handle:
            match = TRACE_PC.match(line)
            if not match:
                continue
            pc = int(match.group(1), 16)
            if pc == end:
                break
            if recording and instructions[pc].split()[0] not in CALLS:
                out.append(instructions[pc])
            elif pc == begin:
                recording = True
    if not recording or len(out) == 1:
        sys.exit("no instructions between the markers in " + trace)
    print("\n".join(out))


if __name__ == "__main__":
    main()
