#!/usr/bin/env python3
"""Turns a qemu execution trace (-singlestep -d exec,nochain) of
kernel_trace into the instructions it ran, one a line, as assembly that
llvm-mca reads: the straight-line block of everything executed between the
two marker calls (the kernel call), loops unrolled as they ran and each
branch as it went. A 64-bit or a 32-bit ARM program (Thumb-2 code), or an
x86 one (AT&T syntax).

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
CALLS = {"bl", "blr", "ret", "blx", "call"}
# 64-bit ARM: the pointer-authentication and branch-target marks of the
# hardened build (paciasp, autiasp, bti) are hint instructions, which a core
# without those extensions runs as a NOP, and none of the modelled cores
# has them; llvm-mca 14 refuses "hint #25", so each is given as a NOP.
HINT = re.compile(r"^(hint\s+#(0x)?[0-9a-f]+|paci[ab]sp|auti[ab]sp|bti(\s+\w+)?)$")
# x86: the end-branch marks of a hardened build, which do no work.
NO_WORK = re.compile(r"^(endbr64|endbr32)$")
# x86: jump prefixes of a hardened build and the segment prefix of padding.
X86_PREFIX = re.compile(r"^(notrack|bnd|cs|ds|data16)\s+")
# 32-bit ARM: GNU objdump's width suffixes, which llvm-mc refuses where it
# picks the encoding itself, and register-list transfers.
WIDTH = re.compile(r"^(\w+)\.[wn]\b")
REGISTER_LIST = re.compile(
    r"^(push|pop|vpush|vpop|stm\w*|ldm\w*|vstm\w*|vldm\w*)\s+(?:(\w+)(!?),\s*)?\{([^}]*)\}$")


def registers(text):
    """The registers of a list such as "r4, r5, lr" or "d8-d15"."""
    names = []
    for item in text.split(","):
        item = item.strip()
        first, _, last = item.partition("-")
        if last:
            prefix = first.rstrip("0123456789")
            names += ["%s%d" % (prefix, n) for n in range(int(first[len(prefix):]),
                                                          int(last[len(prefix):]) + 1)]
        else:
            names.append(item)
    return names


IT_BLOCK = re.compile(r"^it([te]{0,3})\s+(\w+)$")
INVERSE = {"eq": "ne", "ne": "eq", "cs": "cc", "cc": "cs", "hs": "lo", "lo": "hs", "mi": "pl",
           "pl": "mi", "vs": "vc", "vc": "vs", "hi": "ls", "ls": "hi", "ge": "lt", "lt": "ge",
           "gt": "le", "le": "gt"}


def it_conditions(code):
    """The conditions of the instructions an IT instruction makes
    conditional, in order; None for any other instruction."""
    match = IT_BLOCK.match(code)
    if not match:
        return None
    mask, condition = match.groups()
    return [condition] + [condition if letter == "t" else INVERSE[condition] for letter in mask]


def arm32_forms(code, condition):
    """What llvm-mca is given for one 32-bit ARM instruction: as many.
    llvm-mca 14's Cortex-A9 model has no IT instruction, so IT is left out
    and the instructions it makes conditional (condition, or None) are
    given unconditionally. Neither can it schedule load and store multiple,
    so each becomes one load or store a register and an update of the base:
    the same memory traffic; nor VSWP, which becomes two register moves, one
    more operation than it is. A return's load of pc is left out, as returns
    are on 64-bit ARM; so is a "bx lr"."""
    code = WIDTH.sub(r"\1", code)
    if condition:
        mnemonic, _, operands = code.partition("\t")
        code = mnemonic.removesuffix(condition) + "\t" + operands
    if code.split()[0] in CALLS or code == "bx\tlr" or it_conditions(code) is not None:
        return []
    if code.startswith("vswp\t"):
        first, second = code.split("\t", 1)[1].split(", ")
        return ["vorr\t%s, %s, %s" % (first, second, second),
                "vorr\t%s, %s, %s" % (second, first, first)]
    match = REGISTER_LIST.match(code)
    if not match:
        return [code]
    operation, base, write_back, listed = match.groups()
    if operation in ("push", "vpush"):
        operation, base, write_back = "stmdb", "sp", "!"
    elif operation in ("pop", "vpop"):
        operation, base, write_back = "ldmia", "sp", "!"
    names = [name for name in registers(listed) if name != "pc"]
    store = operation.lstrip("v").startswith("st")
    descending = operation.endswith("db")
    size = 8 if names and names[0].startswith("d") else 4
    mnemonic = ("vstr" if store else "vldr") if size == 8 else ("str" if store else "ldr")
    total = size * len(names)
    forms = []
    for index, name in enumerate(names):
        displacement = size * index - (total if descending else 0)
        forms.append("%s\t%s, [%s, #%d]" % (mnemonic, name, base, displacement))
    if write_back and names:
        forms.append("%s\t%s, %s, #%d" % ("sub" if descending else "add", base, base, total))
    return forms


def disassembly(program, objdump):
    """Each instruction's address and what llvm-mca is given for it, a list
    of instructions; the symbols; and whether the code is 32-bit ARM."""
    text = subprocess.run([objdump, "-d", "--no-show-raw-insn", program],
                          check=True, capture_output=True, text=True).stdout
    arm32 = "elf32-littlearm" in text
    x86 = "elf64-x86-64" in text or "elf32-i386" in text
    instructions, symbols = {}, {}
    conditions = []  # of the rest of an IT block
    for line in text.splitlines():
        symbol = SYMBOL.match(line)
        if symbol:
            symbols[symbol.group(2)] = int(symbol.group(1), 16)
            continue
        match = LINE.match(line)
        if match:
            code = match.group(2)
            code = code.split("#")[0] if x86 else code.split("//")[0].split("@")[0]
            code = code.strip()
            while x86 and X86_PREFIX.match(code):
                code = X86_PREFIX.sub("", code)
            if not code or code.startswith("(bad)"):
                continue
            code = TARGET.sub(".Ltarget", code)
            if arm32:
                forms = arm32_forms(code, conditions.pop(0) if conditions else None)
                conditions = it_conditions(code) or conditions
            elif HINT.match(code):
                forms = ["nop"]
            else:
                no_work = code.split()[0] in CALLS or NO_WORK.match(code)
                forms = [] if no_work else [code]
            instructions[int(match.group(1), 16)] = forms
    return instructions, symbols, arm32


def main():
    program, trace, objdump = sys.argv[1:4]
    instructions, symbols, arm32 = disassembly(program, objdump)
    begin, end = symbols["kernel_trace_begin"], symbols["kernel_trace_end"]
    out = [".Ltarget:"]
    header = [".syntax unified", ".thumb"] if arm32 else []
    recording = False
    with open(trace, encoding="ascii", errors="replace") as handle:
        for line in handle:
            match = TRACE_PC.match(line)
            if not match:
                continue
            pc = int(match.group(1), 16)
            if pc == end:
                break
            if recording:
                out += instructions[pc]
            elif pc == begin:
                recording = True
    if not recording or len(out) == 1:
        sys.exit("no instructions between the markers in " + trace)
    print("\n".join(header + out))


if __name__ == "__main__":
    main()
