#!/usr/bin/env python3
"""Lowers g++'s real-mode assembly (-m16) to 8086 code.

g++ -m16 writes 386 code for 16-bit real mode (`.code16gcc`): 32-bit
operations on 16-bit values, 4-byte return addresses, and the 80186/386 forms
(push of an immediate, shifts by a count, three-operand imul, setcc, movzx).
This program reads that assembly and writes the same program as 8086 code,
for `.arch i8086,jumps`, or fails naming the line and the form it cannot
lower. Every instruction must be one of the forms it knows (the table in
FORMS below); nothing passes through unexamined.

 - A 32-bit operation becomes its 16-bit form when nothing reads the upper
   half it computes and no flag it would set differently is read before it is
   set again. A backward pass over each function's flow graph finds which
   upper halves and which flags are live after each instruction; a 32-bit
   operation whose upper half or differing flags are live is refused.
 - Calls and returns are 16-bit on both sides (call/ret, 2-byte return
   addresses), and push/pop are 16-bit, so no stack layout may be relied on:
   addressing through SP or BP is refused, as are returns that pop arguments.
 - setcc becomes a short jump over a move; the 186 forms become 8086
   sequences; near conditional jumps are left to the assembler
   (`.arch i8086,jumps` turns one that does not reach into a jump around a
   jump).
 - The 8086's own ways are kept in mind: it never sees `push %sp` (which
   pushes the new SP there), a shift by %cl is emitted only where the count
   is the program's own, and every opcode emitted is one the 8086 has.

  lower86.py IN.s OUT.s
  lower86.py --as AS --keep DIR/NAME -- AS-ARGUMENTS...   (as gcc's `as`)

In the second form it stands in for the assembler: it lowers the input file
of the assembler's command line, keeps the compiler's file and the lowered one
as NAME.compiled.s and NAME.lowered.s in DIR, and runs AS on the lowered one.
"""

import os
import re
import shutil
import subprocess
import sys

CF, PF, AF, ZF, SF, OF = "C", "P", "A", "Z", "S", "O"
ALL = frozenset("CPAZSO")
NONE = frozenset()

R32 = ["eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"]
R16 = ["ax", "cx", "dx", "bx", "sp", "bp", "si", "di"]
R8 = ["al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"]
SEGMENT = ["es", "cs", "ss", "ds"]
LOW8 = {"ax": "al", "cx": "cl", "dx": "dl", "bx": "bl"}
HIGH8 = {"ax": "ah", "cx": "ch", "dx": "dh", "bx": "bh"}
OF8 = {v: k for k, v in list(LOW8.items()) + list(HIGH8.items())}

CONDITIONS = {
    "o": {OF}, "no": {OF}, "b": {CF}, "c": {CF}, "nae": {CF}, "ae": {CF}, "nb": {CF},
    "nc": {CF}, "e": {ZF}, "z": {ZF}, "ne": {ZF}, "nz": {ZF}, "be": {CF, ZF},
    "na": {CF, ZF}, "a": {CF, ZF}, "nbe": {CF, ZF}, "s": {SF}, "ns": {SF}, "p": {PF},
    "pe": {PF}, "np": {PF}, "po": {PF}, "l": {SF, OF}, "nge": {SF, OF},
    "ge": {SF, OF}, "nl": {SF, OF}, "le": {ZF, SF, OF}, "ng": {ZF, SF, OF},
    "g": {ZF, SF, OF}, "nle": {ZF, SF, OF},
}
INVERSE = {
    "o": "no", "b": "ae", "c": "nc", "nae": "ae", "e": "ne", "z": "nz", "be": "a",
    "na": "a", "s": "ns", "p": "np", "pe": "po", "l": "ge", "nge": "ge", "le": "g",
    "ng": "g",
}
INVERSE.update({v: k for k, v in list(INVERSE.items())})

# The forms, by mnemonic without its size suffix: what each does to the flags
# (defined, read), and how it is lowered. Sizes: b, w, l (l only where
# "narrows" says how its 16-bit form differs in the flags it sets).
ALU = {"add", "adc", "sub", "sbb", "and", "or", "xor", "cmp", "test"}
FORMS = {
    # two operands
    "mov": dict(defs=NONE, narrows=NONE),
    "add": dict(defs=ALL, narrows={CF, ZF, SF, OF}),
    "adc": dict(defs=ALL, uses={CF}, narrows={CF, ZF, SF, OF}),
    "sub": dict(defs=ALL, narrows={CF, ZF, SF, OF}),
    "sbb": dict(defs=ALL, uses={CF}, narrows={CF, ZF, SF, OF}),
    "and": dict(defs=ALL, narrows={ZF, SF}),
    "or": dict(defs=ALL, narrows={ZF, SF}),
    "xor": dict(defs=ALL, narrows={ZF, SF}),
    "cmp": dict(defs=ALL),
    "test": dict(defs=ALL),
    "xchg": dict(defs=NONE),
    "lea": dict(defs=NONE, narrows=NONE),
    "lds": dict(defs=NONE),
    "les": dict(defs=NONE),
    # one operand
    "inc": dict(defs=ALL - {CF}, narrows={ZF, SF, OF}),
    "dec": dict(defs=ALL - {CF}, narrows={ZF, SF, OF}),
    "neg": dict(defs=ALL, narrows={CF, ZF, SF, OF}),
    "not": dict(defs=NONE, narrows=NONE),
    "mul": dict(defs=ALL),
    "imul": dict(defs=ALL),
    "div": dict(defs=ALL),
    "idiv": dict(defs=ALL),
    "push": dict(defs=NONE),
    "pop": dict(defs=NONE),
    # shifts (by 1, by a constant, by %cl)
    "shl": dict(defs=ALL, narrows={CF, ZF, SF, OF}),
    "sal": dict(defs=ALL, narrows={CF, ZF, SF, OF}),
    "shr": dict(defs=ALL),
    "sar": dict(defs=ALL),
    "rol": dict(defs={CF, OF}),
    "ror": dict(defs={CF, OF}),
    "rcl": dict(defs={CF, OF}, uses={CF}),
    "rcr": dict(defs={CF, OF}, uses={CF}),
    # ports
    "in": dict(defs=NONE),
    "out": dict(defs=NONE),
}
# Forms without operands (or with a fixed one), as they are.
PLAIN = {
    "cli": (NONE, NONE), "sti": (NONE, NONE), "cld": (NONE, NONE), "std": (NONE, NONE),
    "nop": (NONE, NONE), "hlt": (NONE, NONE), "clc": ({CF}, NONE), "stc": ({CF}, NONE),
    "cmc": ({CF}, {CF}), "cbw": (NONE, NONE), "cwd": (NONE, NONE),
    "cbtw": (NONE, NONE), "cwtd": (NONE, NONE), "lahf": (NONE, ALL - {OF}),
    "sahf": (ALL - {OF}, NONE), "pushf": (NONE, ALL), "popf": (ALL, NONE),
    "pushfw": (NONE, ALL), "popfw": (ALL, NONE), "daa": (ALL, {CF, AF}),
    "das": (ALL, {CF, AF}),
    "movsb": (NONE, NONE), "movsw": (NONE, NONE), "stosb": (NONE, NONE),
    "stosw": (NONE, NONE), "lodsb": (NONE, NONE), "lodsw": (NONE, NONE),
    "cmpsb": (ALL, NONE), "cmpsw": (ALL, NONE), "scasb": (ALL, NONE),
    "scasw": (ALL, NONE),
}
PREFIXES = {"rep", "repe", "repz", "repne", "repnz"}
# The 186/286/386 forms the compiler could write that have no place in this
# program, refused by name.
LATER = {
    "enter", "leave", "bound", "ins", "outs", "insb", "insw", "outsb", "outsw",
    "pusha", "popa", "pushaw", "popaw", "pushal", "popal", "pushad", "popad",
    "lss", "lfs", "lgs", "bsf", "bsr", "bt", "bts", "btr", "btc", "shld", "shrd",
    "cwde", "cdq", "cwtl", "cltd", "movsl", "stosl", "lodsl", "cmpsl", "scasl",
    "pushfl", "popfl", "iretl", "bswap", "cmpxchg", "xadd", "lretl",
}


class Refused(Exception):
    pass


def strip_comment(line):
    out = []
    quoted = False
    for i, c in enumerate(line):
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            quoted = not quoted
        if c == "#" and not quoted:
            break
        out.append(c)
    return "".join(out)


def split_statements(line):
    parts, current, quoted = [], [], False
    for i, c in enumerate(line):
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            quoted = not quoted
        if c == ";" and not quoted:
            parts.append("".join(current))
            current = []
        else:
            current.append(c)
    parts.append("".join(current))
    return parts


def split_operands(text):
    ops, depth, current = [], 0, []
    for c in text:
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        if c == "," and depth == 0:
            ops.append("".join(current).strip())
            current = []
        else:
            current.append(c)
    if "".join(current).strip():
        ops.append("".join(current).strip())
    return ops


class Operand:
    """One AT&T operand: a register, an immediate or a memory reference."""

    def __init__(self, text):
        self.text = text
        self.kind = None
        self.reg = None  # its name without %
        self.size = None  # of a register: 8, 16, 32
        self.segment = None
        self.disp = ""
        self.base = None
        self.index = None
        self.scale = 1
        self.indirect = text.startswith("*")
        t = text[1:] if self.indirect else text
        if t.startswith("$"):
            self.kind = "imm"
            self.disp = t[1:]
            return
        m = re.fullmatch(r"%(\w+)", t)
        if m:
            self.kind = "reg"
            self.reg = m.group(1)
            if self.reg in R32:
                self.size = 32
            elif self.reg in R16:
                self.size = 16
            elif self.reg in R8:
                self.size = 8
            elif self.reg in SEGMENT:
                self.size = 16
                self.kind = "sreg"
            else:
                raise Refused(f"register %{self.reg} has no 8086 counterpart")
            return
        self.kind = "mem"
        m = re.fullmatch(r"(?:%(\w+):)?([^(]*)(?:\(([^)]*)\))?", t)
        if not m:
            raise Refused(f"operand {text} not understood")
        self.segment, self.disp = m.group(1), m.group(2).strip()
        if self.segment and self.segment not in SEGMENT:
            raise Refused(f"segment %{self.segment} has no 8086 counterpart")
        if m.group(3) is not None:
            parts = [p.strip() for p in m.group(3).split(",")]
            while len(parts) < 3:
                parts.append("")
            base, index, scale = parts[:3]
            self.base = base[1:] if base else None
            self.index = index[1:] if index else None
            self.scale = int(scale) if scale else 1

    def address_registers(self):
        return [r for r in (self.base, self.index) if r]

    def immediate_value(self):
        try:
            return int(self.disp, 0)
        except ValueError:
            return None


def reg16(name):
    """The 16-bit register of a 32- or 16-bit one."""
    if name in R32:
        return R16[R32.index(name)]
    return name


def full(name):
    """The 32-bit register a register is part of."""
    if name in R32:
        return name
    if name in R16:
        return R32[R16.index(name)]
    if name in R8:
        return R32[R16.index(OF8[name])]
    return None


def memory_text(op):
    """An 8086 memory operand for op, 32-bit address registers as 16-bit ones."""
    base = reg16(op.base) if op.base else None
    index = reg16(op.index) if op.index else None
    regs = [r for r in (base, index) if r]
    if op.scale != 1:
        raise Refused(f"scaled index in {op.text}")
    if "sp" in regs or "bp" in regs:
        raise Refused(f"{op.text} addresses the stack, whose layout the lowering changes")
    if len(regs) == 2:
        if not (regs[0] in ("bx", "bp") and regs[1] in ("si", "di")):
            raise Refused(f"{op.text} has no 8086 addressing mode")
    elif len(regs) == 1 and regs[0] not in ("bx", "si", "di"):
        raise Refused(f"{op.text} has no 8086 addressing mode")
    text = (f"%{op.segment}:" if op.segment else "") + op.disp
    if regs:
        text += "(" + ",".join("%" + r for r in regs) + ")"
    return text


def imm16(op):
    v = op.immediate_value()
    if v is None:
        return "$" + op.disp
    v &= 0xFFFF
    if v >= 0x8000:
        v -= 0x10000
    return f"${v}"


class Insn:
    def __init__(self, line, lineno, prefix, mnemonic, operands):
        self.line = line.strip()
        self.lineno = lineno
        self.prefix = prefix
        self.mnemonic = mnemonic
        self.ops = [Operand(o) for o in operands]
        self.base = mnemonic
        self.size = None
        self.uses = NONE  # flags read
        self.defs = NONE  # flags set
        self.narrows = None  # flags the 16-bit form of a 32-bit one sets otherwise
        self.hi_uses = set()  # upper halves read
        self.hi_defs = set()  # upper halves computed
        self.target = None  # a jump's label
        self.kind = "plain"  # plain, jump, branch, call, exit
        self.dead = set()  # scratch registers no path reads before writing
        self.condition = None
        self.classify()

    def classify(self):
        m = self.mnemonic
        ops = self.ops
        if m in LATER or (m[-1:] in ("w", "l") and m[:-1] in LATER):
            raise Refused("not an 8086 instruction, nor one the lowering knows")
        if m in PLAIN:
            self.defs, self.uses = (frozenset(x) for x in PLAIN[m])
            if ops:
                raise Refused("operands where none belong")
            return
        if m in ("int", "int3"):
            self.defs = ALL
            return
        if m in ("iret", "iretw"):
            self.kind = "exit"
            return
        if m in ("ret", "retl", "retw"):
            if ops:
                raise Refused("a return that pops arguments relies on the stack's layout")
            self.kind = "exit"
            return
        if m in ("call", "calll", "callw"):
            if len(ops) != 1 or ops[0].indirect or ops[0].kind != "mem" or ops[0].base:
                raise Refused("only a direct call is lowered")
            self.kind = "call"
            self.defs = ALL
            return
        if m in ("jmp", "jmpw", "jmpl"):
            if len(ops) != 1 or ops[0].indirect or ops[0].kind != "mem" or ops[0].base:
                raise Refused("only a direct jump is lowered")
            self.kind = "jump"
            self.target = ops[0].disp
            return
        if m in ("jcxz", "loop"):
            self.kind = "branch"
            self.target = ops[0].disp
            return
        if m.startswith("j") and m[1:] in CONDITIONS:
            self.kind = "branch"
            self.condition = m[1:]
            self.uses = frozenset(CONDITIONS[m[1:]])
            self.target = ops[0].disp
            return
        if m.startswith("set") and m[3:] in CONDITIONS:
            self.base = "set"
            self.condition = m[3:]
            self.uses = frozenset(CONDITIONS[m[3:]])
            if len(ops) != 1 or ops[0].size not in (None, 8):
                raise Refused("setcc with a byte operand only")
            return
        mz = re.fullmatch(r"mov([sz])(b|w)(w|l)?", m)
        if mz and m not in ("movsb", "movsw"):
            self.base = "mov" + mz.group(1) + "x"
            self.from_size = 8 if mz.group(2) == "b" else 16
            self.size = 16 if mz.group(3) in (None, "w") else 32
            if len(ops) != 2 or ops[1].kind != "reg":
                raise Refused("movzx/movsx into a register only")
            if ops[1].size:
                self.size = ops[1].size
            self.set_32_defs()
            return
        base, size = m, None
        if m not in FORMS and m[-1] in "bwl" and m[:-1] in FORMS:
            base, size = m[:-1], {"b": 8, "w": 16, "l": 32}[m[-1]]
        if base not in FORMS:
            raise Refused("not a form the lowering knows")
        self.base = base
        form = FORMS[base]
        self.defs = frozenset(form["defs"])
        self.uses = frozenset(form.get("uses", NONE))
        for op in ops:
            if op.kind == "reg" and op.size:
                if size and size != op.size and base not in ("in", "out") and not (
                    base in ("shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr")
                    and op.reg == "cl"
                ):
                    raise Refused("operand sizes disagree")
        if size is None:
            sizes = [
                op.size for op in ops
                if op.kind == "reg" and not (base in ("in", "out") and op.reg == "dx")
                and not (op.reg == "cl" and len(ops) == 2 and op is ops[0]
                         and base in ("shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr"))
            ]
            if base in ("push", "pop") and ops and ops[0].kind == "sreg":
                sizes = [16]
            size = sizes[-1] if sizes else None
        if size is None and base not in ("lds", "les"):
            raise Refused("operand size unknown")
        self.size = size
        if base in ("shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr") and ops:
            if len(ops) == 2 and ops[0].kind == "reg" and ops[0].reg == "cl":
                # a count of 0 leaves the flags as they were
                self.defs = NONE
        if size == 32:
            self.set_32_defs()

    def set_32_defs(self):
        """The upper halves a 32-bit operation reads and computes."""
        if self.base in ("push", "pop"):
            return  # both 16-bit: the value goes to the stack and back
        dest = self.ops[-1]
        if self.base in ("cmp", "test"):
            for op in self.ops:
                if op.kind == "reg" and op.size == 32:
                    self.hi_uses.add(op.reg)
            return
        if dest.kind == "mem":
            for op in self.ops:
                if op.kind == "reg" and op.size == 32:
                    self.hi_uses.add(op.reg)
            return
        if dest.kind == "reg" and dest.size == 32:
            self.hi_defs.add(dest.reg)
        if self.base in ("shr", "sar", "rol", "ror", "rcl", "rcr", "div", "idiv"):
            for op in self.ops:
                if op.kind == "reg" and op.size == 32:
                    self.hi_uses.add(op.reg)


def parse(text, name):
    """Lines as (lineno, kind, payload): kind label, directive, insn, other."""
    items = []
    for lineno, raw in enumerate(text.splitlines(), 1):
        for stmt in split_statements(strip_comment(raw)):
            s = stmt.strip()
            while True:
                m = re.match(r"^([A-Za-z_.$][\w.$]*|\d+):\s*", s)
                if not m:
                    break
                items.append((lineno, "label", m.group(1), raw))
                s = s[m.end():]
            if not s:
                continue
            if s.startswith("."):
                items.append((lineno, "directive", s, raw))
                continue
            words = s.split(None, 1)
            prefix = None
            if words[0] in PREFIXES:
                prefix = words[0]
                s = words[1] if len(words) > 1 else ""
                words = s.split(None, 1)
            mnemonic = words[0]
            operands = split_operands(words[1]) if len(words) > 1 else []
            try:
                insn = Insn(s, lineno, prefix, mnemonic, operands)
            except Refused as e:
                raise Refused(f"{name}:{lineno}: `{s}`: {e}") from None
            items.append((lineno, "insn", insn, raw))
    return items


def flow(items):
    """Successors of each instruction (indices into items): within its function."""
    labels = {}
    numeric = []  # (index, name)
    for i, (lineno, kind, payload, raw) in enumerate(items):
        if kind == "label":
            if payload.isdigit():
                numeric.append((i, payload))
            else:
                labels[payload] = i
    succ = {}
    insns = [i for i, it in enumerate(items) if it[1] == "insn"]

    def boundary(i):
        it = items[i]
        if it[1] == "directive":
            d = it[2].split()[0]
            return d in (".section", ".text", ".data", ".bss", ".size", ".type")
        return False

    def next_insn(i):
        j = i + 1
        while j < len(items):
            if boundary(j):
                return None
            if items[j][1] == "insn":
                return j
            j += 1
        return None

    def resolve(target, i):
        m = re.fullmatch(r"(\d+)([fb])", target)
        if m:
            name, way = m.groups()
            if way == "f":
                cands = [k for k, n in numeric if n == name and k > i]
                k = cands[0] if cands else None
            else:
                cands = [k for k, n in numeric if n == name and k < i]
                k = cands[-1] if cands else None
        else:
            k = labels.get(target)
        if k is None:
            return None
        # the first instruction at or after the label, within the function
        j = k
        while j < len(items) and items[j][1] != "insn":
            if boundary(j):
                return None
            j += 1
        return j if j < len(items) else None

    for i in insns:
        insn = items[i][2]
        s = []
        if insn.kind in ("plain", "call", "branch"):
            n = next_insn(i)
            if n is not None:
                s.append(n)
        if insn.kind in ("jump", "branch"):
            t = resolve(insn.target, i)
            if t is not None:
                s.append(t)
            elif insn.kind == "jump":
                insn.kind = "exit"  # out of the function (IntroExit)
        succ[i] = s
    return succ


def liveness(items, succ):
    """Flags and upper halves live after each instruction."""
    live_in = {i: (frozenset(), frozenset()) for i in succ}
    live_out = dict(live_in)
    changed = True
    while changed:
        changed = False
        for i in reversed(list(succ)):
            insn = items[i][2]
            flags, his = set(), set()
            for s in succ[i]:
                flags |= live_in[s][0]
                his |= live_in[s][1]
            out = (frozenset(flags), frozenset(his))
            f_in = (flags - insn.defs) | insn.uses
            h_in = his - insn.hi_defs
            h_in |= insn.hi_uses
            if insn.size == 32 and insn.hi_defs & his:
                # a computed upper half that is read: the sources' too
                for op in insn.ops:
                    if op.kind == "reg" and op.size == 32:
                        h_in.add(op.reg)
            new = (frozenset(f_in), frozenset(h_in))
            if new != live_in[i] or out != live_out[i]:
                live_in[i], live_out[i] = new, out
                changed = True
    return live_out


def register_effects(insn):
    """(read, written) 16-bit registers of an instruction, or None where the
    lowering does not follow them (calls, returns, interrupts, string forms).
    A register written only in part (a byte of it) counts as read."""
    if insn.kind in ("call", "exit"):
        return None
    if insn.kind == "jump":
        return set(), set()
    if insn.kind == "branch":
        return ({"cx"}, set()) if insn.mnemonic in ("jcxz", "loop") else (set(), set())
    m, b, ops = insn.mnemonic, insn.base, insn.ops
    if m in ("cli", "sti", "nop", "cld", "std", "clc", "stc", "cmc", "hlt"):
        return set(), set()
    if m in ("cbw", "cbtw"):
        return {"ax"}, set()
    if m in ("cwd", "cwtd"):
        return {"ax"}, {"dx"}
    if b not in FORMS and b not in ("set", "movzx", "movsx"):
        return None
    reads, writes = set(), set()
    for op in ops:
        if op.kind == "mem":
            reads |= {reg16(r) for r in op.address_registers()}

    def name(op):
        return OF8[op.reg] if op.size == 8 else reg16(op.reg)

    registers = [op for op in ops if op.kind == "reg"]
    if b in ("mul", "imul", "div", "idiv") and len(ops) == 1:
        reads |= {name(op) for op in registers} | {"ax"}
        if b in ("div", "idiv") and insn.size != 8:
            reads.add("dx")
        elif insn.size != 8:
            writes.add("dx")
        return reads, writes
    if b in ("xor", "sub") and len(ops) == 2 and ops[0].text == ops[1].text \
            and ops[0].kind == "reg" and ops[0].size != 8:
        return reads, {name(ops[0])}
    if b in ("mov", "lea", "movzx", "movsx", "set", "pop", "lds", "les", "in", "imul"):
        dest = ops[-1]
        for op in ops[:-1]:
            if op.kind == "reg":
                reads.add(name(op))
        if b == "imul" and len(ops) == 2:
            reads.add(name(dest))
        if dest.kind == "reg":
            whole = dest.size != 8 or b in ("movzx", "movsx")
            (writes if whole else reads).add(name(dest))
        return reads, writes
    reads |= {name(op) for op in registers}
    return reads, writes


def dead_after(items, succ, i, registers):
    """Those of `registers` that every path from instruction i writes whole
    before it reads them (within the function: its end keeps them live)."""
    dead = set()
    for reg in registers:
        seen, stack, live = set(), list(succ[i]), not succ[i]
        while stack and not live:
            j = stack.pop()
            if j in seen:
                continue
            seen.add(j)
            effects = register_effects(items[j][2])
            if effects is None or reg in effects[0]:
                live = True
            elif reg not in effects[1]:
                if not succ[j]:
                    live = True
                stack.extend(succ[j])
        if not live:
            dead.add(reg)
    return dead


class Emitter:
    def __init__(self):
        self.lines = []
        self.count = 0

    def label(self):
        self.count += 1
        return f".Llower86_{self.count}"

    def __call__(self, text):
        self.lines.append("\t" + text)


def lower_insn(insn, flags_after, emit):
    """Writes the 8086 form of insn. flags_after: the flags read after it."""
    b, ops, m = insn.base, insn.ops, insn.mnemonic
    pre = (insn.prefix + " ") if insn.prefix else ""

    def fail(why):
        raise Refused(why)

    def text(op, size=None):
        if op.kind == "reg":
            if op.size == 32:
                return "%" + reg16(op.reg)
            return "%" + op.reg
        if op.kind == "sreg":
            return "%" + op.reg
        if op.kind == "imm":
            return imm16(op) if (size or insn.size) in (16, 32) else "$" + op.disp
        return memory_text(op)

    if insn.size == 32 and insn.hi_uses:
        fail("reads the upper half of %" + ", %".join(sorted(insn.hi_uses)))
    if insn.hi_defs and insn.hi_defs & flags_after[1]:
        fail("computes an upper half (%" + ", %".join(sorted(insn.hi_defs & flags_after[1]))
             + ") that is read later")
    live = flags_after[0]
    if insn.size == 32 and insn.narrows is None and b in FORMS:
        insn.narrows = FORMS[b].get("narrows")
    if insn.size == 32 and b in FORMS and b not in ("push", "pop", "imul"):
        if FORMS[b].get("narrows") is None:
            fail("a 32-bit form whose 16-bit form computes something else")
        differ = set(FORMS[b]["narrows"])
        if b in ("xor", "sub") and len(ops) == 2 and ops[0].text == ops[1].text:
            differ = set()  # zero: the same flags at any width
        if differ & live:
            fail("its 16-bit form sets the flags " + "".join(sorted(differ & live))
                 + " otherwise, and they are read")
        if any(op.kind == "mem" for op in ops[-1:]):
            fail("a 32-bit store")

    if b == "set":
        if insn.size == 32:
            fail("a 32-bit setcc")
        dest = text(ops[0], 8)
        skip = emit.label()
        emit(f"movb $0, {dest}")
        emit(f"j{INVERSE[insn.condition]} {skip}")
        emit(f"movb $1, {dest}")
        emit.lines.append(f"{skip}:")
        return
    if b in ("movzx", "movsx"):
        lower_extend(insn, live, emit, text)
        return
    if insn.kind == "call":
        emit(f"call {ops[0].disp}")
        return
    if m in ("ret", "retl", "retw"):
        emit("ret")
        return
    if insn.kind in ("jump", "branch", "exit") and insn.target is not None:
        emit(f"{m if not m.startswith('jmp') else 'jmp'} {ops[0].disp}")
        return
    if b in ("push", "pop"):
        op = ops[0]
        if op.kind == "reg" and reg16(op.reg) == "sp":
            fail("push/pop of SP (the 8086 pushes the SP after the push)")
        if op.kind == "imm":
            if b == "pop":
                fail("pop of an immediate")
            # push $imm: through BP's slot (no 186 push of an immediate)
            emit("push %ax")
            emit("push %bp")
            emit("mov %sp, %bp")
            emit(f"movw {imm16(op)}, 2(%bp)")
            emit("pop %bp")
            return
        if op.kind == "mem":
            emit(f"{b}w {text(op)}")
            return
        emit(f"{b} {text(op)}")
        return
    if b == "lea":
        lower_lea(insn, live, emit)
        return
    if b == "imul" and len(ops) >= 2:
        lower_imul(insn, live, emit, text)
        return
    if b in ("shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr") and len(ops) == 2 \
            and ops[0].kind == "imm":
        lower_shift(insn, live, emit, text)
        return
    if b in ("in", "out"):
        emit(f"{insn.mnemonic} " + ", ".join(o.text for o in ops))
        return
    suffix = {8: "b", 16: "w", 32: "w", None: ""}[insn.size]
    if b in ("lds", "les"):
        suffix = ""
    if b == "mov" and insn.size == 32 and ops[0].kind == "reg" and ops[1].kind == "reg" \
            and reg16(ops[0].reg) == reg16(ops[1].reg):
        return
    emit(pre + b + suffix + " " + ", ".join(text(o) for o in ops) if ops else pre + b)


def lower_extend(insn, live, emit, text):
    src, dst = insn.ops
    d = reg16(dst.reg)
    if insn.from_size == 16:
        if src.kind == "reg" and reg16(src.reg) == d:
            return
        emit(f"movw {text(src)}, %{d}")
        if insn.base == "movsx":
            raise Refused("a sign extension to 32 bits")
        return
    s = text(src, 8)
    if insn.base == "movzx":
        if d in LOW8:
            if s != "%" + LOW8[d]:
                emit(f"movb {s}, %{LOW8[d]}")
            emit(f"movb $0, %{HIGH8[d]}")
            return
        scratch = next(r for r in ("ax", "bx", "cx", "dx")
                       if src.kind != "reg" or OF8.get(src.reg) != r)
        emit(f"push %{scratch}")
        emit(f"movb {s}, %{LOW8[scratch]}")
        emit(f"movb $0, %{HIGH8[scratch]}")
        emit(f"movw %{scratch}, %{d}")
        emit(f"pop %{scratch}")
        return
    if d == "ax":
        if s != "%al":
            emit(f"movb {s}, %al")
        emit("cbw")
        return
    emit("push %ax")
    if s != "%al":
        emit(f"movb {s}, %al")
    emit("cbw")
    emit(f"movw %ax, %{d}")
    emit("pop %ax")


def lower_lea(insn, live, emit):
    src, dst = insn.ops
    d = reg16(dst.reg)
    try:
        emit(f"leaw {memory_text(src)}, %{d}")
        return
    except Refused:
        pass
    if live:
        raise Refused("an address the 8086 cannot form, with the flags read after it")
    base = reg16(src.base) if src.base else None
    index = reg16(src.index) if src.index else None
    if "sp" in (base, index) or "bp" in (base, index) or src.segment:
        raise Refused("an address through the stack")
    terms = ([base] if base else []) + [index] * src.scale if index else ([base] if base else [])
    if d in terms[1:] and terms[0] != d:
        # the destination is a later term: start from it
        terms.remove(d)
        terms.insert(0, d)
    if terms.count(d) > 1 and terms[0] == d and len(terms) > 1:
        raise Refused("an address the lowering cannot form in its destination")
    if not terms:
        emit(f"movw ${src.disp or 0}, %{d}")
        return
    if terms[0] != d:
        emit(f"movw %{terms[0]}, %{d}")
    for t in terms[1:]:
        emit(f"addw %{t}, %{d}")
    if src.disp:
        emit(f"addw ${src.disp}, %{d}")


def lower_imul(insn, live, emit, text):
    ops = insn.ops
    if live:
        raise Refused("imul with its flags read after it")
    if len(ops) == 2:
        if ops[0].kind != "imm":
            raise Refused("a two-operand imul (a 386 form) with a register")
        k, src, dst = ops[0], ops[1], ops[1]
    else:
        k, src, dst = ops
    if insn.size == 8:
        raise Refused("a byte imul with an immediate")
    d = reg16(dst.reg)
    s = text(src, 16)
    saved = [r for r in ("ax", "dx") if r != d and r not in insn.dead]
    for r in saved:
        emit(f"push %{r}")
    if s != "%ax":
        emit(f"movw {s}, %ax")
    emit(f"movw {imm16(k)}, %dx")
    emit("mulw %dx")  # the low half is the same as a signed product's
    if d != "ax":
        emit(f"movw %ax, %{d}")
    for r in reversed(saved):
        emit(f"pop %{r}")


def lower_shift(insn, live, emit, text):
    count_op, dst = insn.ops
    n = count_op.immediate_value()
    if n is None or not 0 < n < (8 if insn.size == 8 else 16):
        raise Refused("a shift count that is not a constant within the operand")
    b = insn.base
    size = insn.size
    suffix = "b" if size == 8 else "w"
    d = text(dst)
    r = reg16(dst.reg) if dst.kind == "reg" else None
    # by 8 in a word with byte halves, when no flag it sets is read
    if n == 8 and size != 8 and r in LOW8 and not live:
        if b in ("shl", "sal"):
            emit(f"movb %{LOW8[r]}, %{HIGH8[r]}")
            emit(f"movb $0, %{LOW8[r]}")
            return
        if b == "shr":
            emit(f"movb %{HIGH8[r]}, %{LOW8[r]}")
            emit(f"movb $0, %{HIGH8[r]}")
            return
        if b == "sar" and r == "ax":
            emit("movb %ah, %al")
            emit("cbw")
            return
    if n <= 3:
        # n shifts by 1: the same result, carry, zero, sign and parity
        for _ in range(n):
            emit(f"{b}{suffix} {d}")
        return
    # by %cl (n is not 0: the flags as a shift by n); CX itself through AX
    swap = None
    if dst.kind == "reg" and full(dst.reg) == "ecx":
        swap = "ax"
        d = "%" + {"cx": "ax", "cl": "al", "ch": "ah"}[reg16(dst.reg)]
        emit("xchgw %ax, %cx")
    keep = "cx" not in insn.dead or swap
    if keep:
        emit("push %cx")
    emit(f"movb ${n}, %cl")
    emit(f"{b}{suffix} %cl, {d}")
    if keep:
        emit("pop %cx")
    if swap:
        emit("xchgw %ax, %cx")


CODE_SECTION = re.compile(r'^\.section\s+[^,]+,\s*"[^"]*x')


def lower(text, name="input"):
    items = parse(text, name)
    has_code = any(kind == "insn" for _, kind, _, _ in items)
    succ = flow(items)
    live = liveness(items, succ)
    # an upper half read is the cause of any refusal for computing one: first
    for lineno, kind, insn, raw in items:
        if kind == "insn" and insn.size == 32 and insn.hi_uses:
            raise Refused(f"{name}:{lineno}: `{insn.line}`: reads the upper half of %"
                          + ", %".join(sorted(insn.hi_uses)))
    out = []
    emit = Emitter()
    in_code = True
    saw_mode = False
    for i, (lineno, kind, payload, raw) in enumerate(items):
        if kind == "label":
            out.append(f"{payload}:")
            continue
        if kind == "directive":
            d = payload.split()[0]
            if d == ".code16gcc" or d == ".code16":
                out.append("\t.code16")
                out.append("\t.arch i8086,jumps")
                saw_mode = True
                continue
            if d in (".code32", ".code64", ".arch", ".intel_syntax"):
                raise Refused(f"{name}:{lineno}: `{payload}`: not 16-bit AT&T code")
            if d == ".text" or CODE_SECTION.match(payload):
                in_code = True
            elif d in (".section", ".data", ".bss"):
                in_code = False
            if in_code and d in (".p2align", ".align", ".balign"):
                args = [a.strip() for a in payload.split(None, 1)[1].split(",")]
                n = int(args[0], 0)
                n = 1 << n if d == ".p2align" else n
                extra = f", {args[2]}" if len(args) > 2 and args[2] else ""
                out.append(f"\t.balign {n}, 0x90{extra}")
                continue
            out.append("\t" + payload)
            continue
        insn = payload
        if not saw_mode:
            raise Refused(f"{name}:{lineno}: `{insn.line}`: code before `.code16gcc`")
        emit.lines = []
        if insn.base == "imul" and len(insn.ops) >= 2:
            insn.dead = dead_after(items, succ, i, ("ax", "dx"))
        elif insn.base in ("shl", "sal", "shr", "sar", "rol", "ror", "rcl", "rcr"):
            insn.dead = dead_after(items, succ, i, ("cx",))
        try:
            lower_insn(insn, live.get(i, (frozenset(), frozenset())), emit)
        except Refused as e:
            raise Refused(f"{name}:{lineno}: `{insn.line}`: {e}") from None
        out.append(f"\t# {insn.line}")
        out.extend(emit.lines)
    if has_code and not saw_mode:
        raise Refused(f"{name}: no `.code16gcc`")
    return "\n".join(out) + "\n"


def usage():
    print("usage:\n" + __doc__.split("\n\n")[-2], file=sys.stderr)
    return 2


def main(argv):
    try:
        if len(argv) >= 2 and argv[1] == "--as":
            if len(argv) < 7 or argv[3] != "--keep" or argv[5] != "--":
                return usage()
            return stand_in(argv[2], argv[4], argv[6:])
        if len(argv) != 3:
            return usage()
        with open(argv[1]) as f:
            result = lower(f.read(), argv[1])
        tmp = argv[2] + ".tmp"
        with open(tmp, "w") as f:
            f.write(result)
        os.replace(tmp, argv[2])
        return 0
    except Refused as e:
        print(f"lower86: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"lower86: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1


def stand_in(real_as, keep, args):
    """The assembler's command line with the lowered file for its input."""
    inputs = [k for k, a in enumerate(args)
              if a.endswith(".s") and (k == 0 or args[k - 1] != "-o")]
    if len(inputs) != 1:
        print(f"lower86: one assembly file expected among: {' '.join(args)}", file=sys.stderr)
        return 1
    k = inputs[0]
    compiled, lowered = keep + ".compiled.s", keep + ".lowered.s"
    shutil.copyfile(args[k], compiled)
    with open(compiled) as f:
        result = lower(f.read(), compiled)
    with open(lowered + ".tmp", "w") as f:
        f.write(result)
    os.replace(lowered + ".tmp", lowered)
    args[k] = lowered
    return subprocess.call([real_as] + args)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
