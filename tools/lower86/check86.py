#!/usr/bin/env python3
"""Which machine code is 8086 code: a byte-level classifier.

decode(code, at) reads one instruction and says whether the 8086 (and the 8088)
runs it as every later x86 processor does. Refused: every opcode that came
with the 80186 or later (0Fh and its two-byte opcodes, 60h-6Fh: PUSHA, POPA,
BOUND, the 386's FS/GS, operand- and address-size prefixes, PUSH and IMUL of
an immediate, INS/OUTS; C0h/C1h, shifts by an immediate count; C8h/C9h, ENTER
and LEAVE), F1h, D6h, the FPU's escapes, and the encodings on which the 8086
and later processors part: the 8086 runs 0Fh as POP CS and 60h-6Fh as the
conditional jumps of 70h-7Fh, has no undefined-opcode trap, and pushes the SP
after the push in `push %sp`; register forms of LEA, LDS and LES; the unused
reg fields of the groups (82h, 8Fh, C6h, C7h, D0h-D3h /6, F6h/F7h /1, FEh, FFh
/7); segment register 4-7 and moves into CS.

  check86.py unpacked IMAGE.COM IMAGE.COM.map     the image's .text (from the map)
  check86.py stub PACKED.COM TAIL-BYTES           the unpacker's head and tail
  check86.py self-test                            the table of cases below

Each prints a census (instructions, bytes, and what it refused, with their
offsets) and exits with 1 if anything was refused.
"""

import re
import sys

SEGMENT_PREFIXES = {0x26: "es", 0x2E: "cs", 0x36: "ss", 0x3E: "ds"}
OTHER_PREFIXES = {0xF0: "lock", 0xF2: "repne", 0xF3: "rep"}

# one-byte opcodes without a ModR/M byte: name, immediate bytes
SIMPLE = {}
for base, name in ((0x00, "add"), (0x08, "or"), (0x10, "adc"), (0x18, "sbb"),
                   (0x20, "and"), (0x28, "sub"), (0x30, "xor"), (0x38, "cmp")):
    SIMPLE[base + 4] = (name + " al,imm8", 1)
    SIMPLE[base + 5] = (name + " ax,imm16", 2)
for op, name in ((0x06, "push es"), (0x07, "pop es"), (0x0E, "push cs"), (0x16, "push ss"),
                 (0x17, "pop ss"), (0x1E, "push ds"), (0x1F, "pop ds"), (0x27, "daa"),
                 (0x2F, "das"), (0x37, "aaa"), (0x3F, "aas")):
    SIMPLE[op] = (name, 0)
R16 = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
for i in range(8):
    SIMPLE[0x40 + i] = ("inc " + R16[i], 0)
    SIMPLE[0x48 + i] = ("dec " + R16[i], 0)
    SIMPLE[0x50 + i] = ("push " + R16[i], 0)
    SIMPLE[0x58 + i] = ("pop " + R16[i], 0)
    SIMPLE[0x90 + i] = ("xchg ax," + R16[i] if i else "nop", 0)
    SIMPLE[0xB0 + i] = ("mov r8,imm8", 1)
    SIMPLE[0xB8 + i] = ("mov " + R16[i] + ",imm16", 2)
for i, cc in enumerate(["o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np",
                        "l", "ge", "le", "g"]):
    SIMPLE[0x70 + i] = ("j" + cc, 1)
SIMPLE.update({
    0x98: ("cbw", 0), 0x99: ("cwd", 0), 0x9A: ("call far", 4), 0x9B: ("wait", 0),
    0x9C: ("pushf", 0), 0x9D: ("popf", 0), 0x9E: ("sahf", 0), 0x9F: ("lahf", 0),
    0xA0: ("mov al,moffs", 2), 0xA1: ("mov ax,moffs", 2), 0xA2: ("mov moffs,al", 2),
    0xA3: ("mov moffs,ax", 2), 0xA4: ("movsb", 0), 0xA5: ("movsw", 0), 0xA6: ("cmpsb", 0),
    0xA7: ("cmpsw", 0), 0xA8: ("test al,imm8", 1), 0xA9: ("test ax,imm16", 2),
    0xAA: ("stosb", 0), 0xAB: ("stosw", 0), 0xAC: ("lodsb", 0), 0xAD: ("lodsw", 0),
    0xAE: ("scasb", 0), 0xAF: ("scasw", 0),
    0xC2: ("ret imm16", 2), 0xC3: ("ret", 0), 0xCA: ("retf imm16", 2), 0xCB: ("retf", 0),
    0xCC: ("int3", 0), 0xCD: ("int", 1), 0xCE: ("into", 0), 0xCF: ("iret", 0),
    0xD4: ("aam", 1), 0xD5: ("aad", 1), 0xD7: ("xlat", 0),
    0xE0: ("loopne", 1), 0xE1: ("loope", 1), 0xE2: ("loop", 1), 0xE3: ("jcxz", 1),
    0xE4: ("in al,imm8", 1), 0xE5: ("in ax,imm8", 1), 0xE6: ("out imm8,al", 1),
    0xE7: ("out imm8,ax", 1), 0xE8: ("call", 2), 0xE9: ("jmp", 2), 0xEA: ("jmp far", 4),
    0xEB: ("jmp short", 1), 0xEC: ("in al,dx", 0), 0xED: ("in ax,dx", 0),
    0xEE: ("out dx,al", 0), 0xEF: ("out dx,ax", 0), 0xF4: ("hlt", 0), 0xF5: ("cmc", 0),
    0xF8: ("clc", 0), 0xF9: ("stc", 0), 0xFA: ("cli", 0), 0xFB: ("sti", 0),
    0xFC: ("cld", 0), 0xFD: ("std", 0),
})
del SIMPLE[0x54]  # push sp: below

# opcodes with a ModR/M byte: name, immediate bytes, the reg fields allowed,
# whether a register operand (mod 3) is allowed
MODRM = {}
for base, name in ((0x00, "add"), (0x08, "or"), (0x10, "adc"), (0x18, "sbb"),
                   (0x20, "and"), (0x28, "sub"), (0x30, "xor"), (0x38, "cmp")):
    for k in range(4):
        MODRM[base + k] = (name, 0, range(8), True)
MODRM.update({
    0x80: ("group1 r/m8,imm8", 1, range(8), True),
    0x81: ("group1 r/m16,imm16", 2, range(8), True),
    0x83: ("group1 r/m16,imm8", 1, range(8), True),
    0x84: ("test", 0, range(8), True), 0x85: ("test", 0, range(8), True),
    0x86: ("xchg", 0, range(8), True), 0x87: ("xchg", 0, range(8), True),
    0x88: ("mov", 0, range(8), True), 0x89: ("mov", 0, range(8), True),
    0x8A: ("mov", 0, range(8), True), 0x8B: ("mov", 0, range(8), True),
    0x8C: ("mov r/m,sreg", 0, range(4), True),
    0x8D: ("lea", 0, range(8), False),
    0x8E: ("mov sreg,r/m", 0, (0, 2, 3), True),
    0x8F: ("pop r/m", 0, (0,), True),
    0xC4: ("les", 0, range(8), False), 0xC5: ("lds", 0, range(8), False),
    0xC6: ("mov r/m8,imm8", 1, (0,), True), 0xC7: ("mov r/m16,imm16", 2, (0,), True),
    0xD0: ("shift r/m8,1", 0, (0, 1, 2, 3, 4, 5, 7), True),
    0xD1: ("shift r/m16,1", 0, (0, 1, 2, 3, 4, 5, 7), True),
    0xD2: ("shift r/m8,cl", 0, (0, 1, 2, 3, 4, 5, 7), True),
    0xD3: ("shift r/m16,cl", 0, (0, 1, 2, 3, 4, 5, 7), True),
    0xF6: ("group3 r/m8", 0, (0, 2, 3, 4, 5, 6, 7), True),
    0xF7: ("group3 r/m16", 0, (0, 2, 3, 4, 5, 6, 7), True),
    0xFE: ("inc/dec r/m8", 0, (0, 1), True),
    0xFF: ("group5 r/m16", 0, (0, 1, 2, 3, 4, 5, 6), True),
})

# what a later processor's opcode is, for the refusals
LATER = {0x0F: "0Fh: a two-byte opcode of the 80286 or later (POP CS on the 8086)",
         0x60: "PUSHA (80186)", 0x61: "POPA (80186)", 0x62: "BOUND (80186)",
         0x63: "ARPL (80286)", 0x64: "FS: prefix (386)", 0x65: "GS: prefix (386)",
         0x66: "operand-size prefix (386)", 0x67: "address-size prefix (386)",
         0x68: "PUSH imm16 (80186)", 0x69: "IMUL r,r/m,imm16 (80186)",
         0x6A: "PUSH imm8 (80186)", 0x6B: "IMUL r,r/m,imm8 (80186)",
         0x6C: "INSB (80186)", 0x6D: "INSW (80186)", 0x6E: "OUTSB (80186)",
         0x6F: "OUTSW (80186)", 0xC0: "shift r/m8 by imm8 (80186)",
         0xC1: "shift r/m16 by imm8 (80186)", 0xC8: "ENTER (80186)", 0xC9: "LEAVE (80186)",
         0xD6: "SALC (undocumented)", 0xF1: "F1h (undocumented)",
         0x82: "82h (an alias of 80h that later modes drop)"}
for op in range(0xD8, 0xE0):
    LATER[op] = "an FPU escape (no coprocessor is assumed)"


def modrm_length(code, at):
    """Bytes of a ModR/M byte and its displacement (16-bit addressing)."""
    m = code[at]
    mod, rm = m >> 6, m & 7
    if mod == 0:
        return 3 if rm == 6 else 1
    if mod == 1:
        return 2
    if mod == 2:
        return 3
    return 1


def decode(code, at):
    """(length, name, None) for an 8086 instruction at code[at], or
    (length or None, name, reason) for one that is refused."""
    start = at
    prefixes = []
    while at < len(code) and (code[at] in SEGMENT_PREFIXES or code[at] in OTHER_PREFIXES):
        prefixes.append(code[at])
        at += 1
    if at >= len(code):
        return None, "prefix", "ends in a prefix"
    op = code[at]
    if op in LATER:
        return 1 + at - start, f"{op:02x}", LATER[op]
    if op == 0x54:
        return 1 + at - start, "push sp", "push %sp (the 8086 pushes the SP after the push)"
    if op in SIMPLE:
        name, imm = SIMPLE[op]
        n = at - start + 1 + imm
        if start + n > len(code):
            return None, name, "cut short"
        return n, name, None
    if op in MODRM:
        name, imm, regs, register_ok = MODRM[op]
        if at + 1 >= len(code):
            return None, name, "cut short"
        m = code[at + 1]
        mod, reg = m >> 6, (m >> 3) & 7
        if op in (0xF6, 0xF7) and reg == 0:
            imm = 1 if op == 0xF6 else 2
        n = at - start + 1 + modrm_length(code, at + 1) + imm
        if start + n > len(code):
            return None, name, "cut short"
        if reg not in regs:
            return n, f"{name} /{reg}", f"{op:02x}h /{reg}: not the same on the 8086 and later"
        if mod == 3 and not register_ok:
            return n, name, f"{name} with a register operand"
        if op in (0xFF,) and reg in (3, 5) and mod == 3:
            return n, name, "a far call or jump through a register"
        if op == 0xFF and reg == 6 and m == 0xF4:
            return n, "push sp", "push %sp (the 8086 pushes the SP after the push)"
        return n, name, None
    return 1 + at - start, f"{op:02x}", "not an 8086 opcode"


def census(code, ranges):
    """Instructions, bytes and refusals over the (name, start, end, origin) ranges."""
    count, size, refused = 0, 0, []
    for name, start, end, origin in ranges:
        at = start
        while at < end:
            n, what, why = decode(code, at)
            if n is None or at + n > end:
                refused.append((origin + at, what, why or "runs past the code's end"))
                break
            if why:
                refused.append((origin + at, what, why))
            count += 1
            size += n
            at += n
    return count, size, refused


def report(title, count, size, refused):
    print(f"{title}: {count} instructions, {size} bytes, {len(refused)} not 8086 code")
    for at, what, why in refused:
        print(f"  {at:04x}h: {what}: {why}")
    return 1 if refused else 0


def text_range(map_file):
    with open(map_file) as f:
        for line in f:
            m = re.match(r"^\.text\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", line)
            if m:
                return int(m.group(1), 16), int(m.group(2), 16)
    raise SystemExit(f"{map_file}: no .text")


# The table of cases: bytes, and the reason's start or None for 8086 code.
CASES = [
    # 8086 code
    ("90", None), ("89 c3", None), ("b8 34 12", None), ("83 e1 01", None),
    ("81 c3 34 12", None), ("d1 e0", None), ("d3 e8", None), ("cd 21", None),
    ("26 8b 07", None), ("f3 a5", None), ("8b 1e 34 12", None), ("c6 06 34 12 01", None),
    ("f7 e2", None), ("f6 06 34 12 01", None), ("e9 00 01", None), ("75 fe", None),
    ("8e c0", None), ("8c c8", None), ("ff 76 00", None), ("c5 16 00 01", None),
    ("e4 60", None), ("ef", None), ("9c", None), ("cf", None), ("fa", None),
    # the 80186
    ("60", "PUSHA"), ("61", "POPA"), ("62 07", "BOUND"), ("68 34 12", "PUSH imm16"),
    ("6a 40", "PUSH imm8"), ("69 d2 bf 00", "IMUL"), ("6b c0 03", "IMUL"),
    ("6c", "INSB"), ("6f", "OUTSW"), ("c0 e4 06", "shift r/m8 by imm8"),
    ("c1 e8 08", "shift r/m16 by imm8"), ("c8 04 00 00", "ENTER"), ("c9", "LEAVE"),
    # the 80286
    ("0f 01 e0", "0Fh"), ("63 c0", "ARPL"),
    # the 386
    ("66 b8 00 00 00 00", "operand-size"), ("67 8b 00", "address-size"),
    ("66 40", "operand-size"), ("0f 85 00 01", "0Fh"), ("0f 95 c0", "0Fh"),
    ("0f b6 c0", "0Fh"), ("0f b2 26 00 01", "0Fh"), ("64 8b 07", "FS"), ("65 8b 07", "GS"),
    ("26 66 a5", "operand-size"),
    # where the 8086 and later processors part
    ("54", "push %sp"), ("ff f4", "push %sp"), ("8e c8", "8eh /1"), ("8c e0", "8ch /4"),
    ("8d c0", "lea with a register"), ("c4 c0", "les with a register"),
    ("d0 f0", "d0h /6"), ("d3 f0", "d3h /6"), ("f6 c8 01", "f6h /1"), ("fe d0", "feh /2"),
    ("ff f8", "ffh /7"), ("8f c8", "8fh /1"), ("c6 c8 01", "c6h /1"), ("82 c0 01", "82h"),
    ("f1", "F1h"), ("d6", "SALC"), ("d8 c0", "an FPU"), ("ff d8", "a far call"),
    # cut short
    ("b8 34", "cut short"), ("26", "ends in a prefix"),
]


def self_test():
    failures = 0
    for hexbytes, expected in CASES:
        code = bytes.fromhex(hexbytes)
        n, what, why = decode(code, 0)
        ok = (why is None) if expected is None else (why is not None and why.startswith(expected))
        if expected is None and n != len(code):
            ok = False
        if not ok:
            failures += 1
            print(f"FAIL {hexbytes}: expected {expected or '8086 code'}, got "
                  f"{why or 'accepted'} ({n} bytes)")
    print(f"{len(CASES)} cases, {failures} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "self-test":
        return self_test()
    if len(argv) == 4 and argv[1] == "unpacked":
        with open(argv[2], "rb") as f:
            code = f.read()
        start, size = text_range(argv[3])
        count, nbytes, refused = census(code, [(".text", start - 0x100, start - 0x100 + size,
                                               0x100)])
        return report(f"{argv[2]} .text {start:04x}h-{start + size - 1:04x}h", count, nbytes,
                      refused)
    if len(argv) == 4 and argv[1] == "stub":
        with open(argv[2], "rb") as f:
            code = f.read()
        tail = int(argv[3])
        message = code.find(b"Not enough memory\r\n$")
        if message < 0:
            raise SystemExit(f"{argv[2]}: no unpacker's message: not a packed file")
        tail_start = message + len(b"Not enough memory\r\n$")
        count, nbytes, refused = census(code, [("head", 0, message, 0x100),
                                               ("tail", tail_start, tail_start + tail, 0x100)])
        return report(f"{argv[2]} unpacker (head 0-{message - 1}, tail {tail_start}-"
                      f"{tail_start + tail - 1})", count, nbytes, refused)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
