#!/usr/bin/env python3
"""The 8086 lowering (tools/lower86/lower86.py): its forms, its refusals, and
each form run both ways on an instruction-level core.

  lower86_test.py forms                 the table: each input form's output
  lower86_test.py refusals              what it refuses, and why
  lower86_test.py differential          each form as the compiler wrote it (386)
                                        and lowered (8086), from random registers
                                        and flags, on unicorn
  lower86_test.py mutants AS COMPILED   the build step (the `as` that lowers)
                                        given the compiler's file with a 386 form
                                        put in fails, naming the form and its line
"""

import os
import random
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "lower86"))
import check86  # noqa: E402
import lower86  # noqa: E402

# Scroller, the one variable the forms below use: a word in a data block.
DATA = 0x2000

# input, its 8086 output, the flags that must agree afterwards (those the
# lowering lets code read after it; "" where it lets none), and what follows
# the form in the function (a reader of flags, a label...)
FORMS = [
    # 32-bit operations of 16-bit values
    ("movl %eax, %ecx", ["movw %ax, %cx"], "CPAZSO", ""),
    ("movl $1279, %edx", ["movw $1279, %dx"], "CPAZSO", ""),
    ("movl $0x12345, %edx", ["movw $9029, %dx"], "CPAZSO", ""),
    ("movl %ebx, %ebx", [], "CPAZSO", ""),
    ("movl Scroller, %eax", ["movw Scroller, %ax"], "CPAZSO", ""),
    ("andl $-13, %eax", ["andw $-13, %ax"], "CPAO", ""),
    ("orl $12, %esi", ["orw $12, %si"], "CPAO", ""),
    ("xorl %edx, %edx", ["xorw %dx, %dx"], "CPAZSO", ""),
    ("xorl %ecx, %edx", ["xorw %cx, %dx"], "CPAO", ""),
    ("incl %eax", ["incw %ax"], "CPA", ""),
    ("decl %ebx", ["decw %bx"], "CPA", ""),
    ("addl %ecx, %edx", ["addw %cx, %dx"], "PA", ""),
    ("subl %eax, %edx", ["subw %ax, %dx"], "PA", ""),
    ("adcl $-1, %edx", ["adcw $-1, %dx"], "PA", ""),
    ("negl %eax", ["negw %ax"], "PA", ""),
    ("notl %esi", ["notw %si"], "CPAZSO", ""),
    ("sall $8, %ebx", ["movb %bl, %bh", "movb $0, %bl"], "", ""),
    ("sall $8, %esi", ["push %cx", "movb $8, %cl", "salw %cl, %si", "pop %cx"], "P", ""),
    ("sall $2, %edi", ["salw %di", "salw %di"], "P", ""),
    ("leal (%esi,%esi), %eax", ["movw %si, %ax", "addw %si, %ax"], "", ""),
    ("leal 4(%ebx,%esi), %eax", ["leaw 4(%bx,%si), %ax"], "CPAZSO", ""),
    ("leal 3(%edx,%ecx,2), %ecx", ["addw %dx, %cx", "addw %cx, %cx"], None, "refused"),
    ("movzbl %al, %eax", ["movb $0, %ah"], "CPAZSO", ""),
    ("movzbl %dh, %edx", ["movb %dh, %dl", "movb $0, %dh"], "CPAZSO", ""),
    ("movzbw %dl, %di", ["push %ax", "movb %dl, %al", "movb $0, %ah", "movw %ax, %di",
                         "pop %ax"], "CPAZSO", ""),
    ("movsbw %al, %ax", ["cbw"], "CPAZSO", ""),
    ("movsbl Scroller, %ecx", ["push %ax", "movb Scroller, %al", "cbw", "movw %ax, %cx",
                               "pop %ax"], "CPAZSO", ""),
    ("movzwl %ax, %eax", [], "CPAZSO", ""),
    # the 80186's and the 386's forms
    ("imulw $191, %dx, %dx", ["push %ax", "movw %dx, %ax", "movw $191, %dx", "mulw %dx",
                              "movw %ax, %dx", "pop %ax"], "", ""),
    ("imulw $191, %dx, %cx", ["push %ax", "push %dx", "movw %dx, %ax", "movw $191, %dx",
                              "mulw %dx", "movw %ax, %cx", "pop %dx", "pop %ax"], "", ""),
    ("imull $-3, %esi, %eax", ["push %dx", "movw %si, %ax", "movw $-3, %dx", "mulw %dx",
                               "pop %dx"], "", ""),
    # ... without saving what every path writes before it reads
    ("imulw $191, %dx, %dx\n\txorw %ax, %ax", ["movw %dx, %ax", "movw $191, %dx", "mulw %dx",
                                               "movw %ax, %dx", "xorw %ax, %ax"], "CPAZSO", ""),
    ("imulw $191, %dx, %cx\n\tmovw $1, %dx\n\tjmp .L1\n.L1:\n\tleal (%esi,%esi), %eax",
     ["movw %dx, %ax", "movw $191, %dx", "mulw %dx", "movw %ax, %cx", "movw $1, %dx", "jmp .L1",
      ".L1:", "movw %si, %ax", "addw %si, %ax"], "", ""),
    ("imulw $191, %dx, %cx\n\tjcxz .L1\n\tmovw $1, %ax\n.L1:\n\tmovw $2, %dx",
     ["push %ax", "movw %dx, %ax", "movw $191, %dx", "mulw %dx", "movw %ax, %cx", "pop %ax",
      "jcxz .L1", "movw $1, %ax", ".L1:", "movw $2, %dx"], "", ""),
    ("shrw $11, %si\n\tmovw $0, %cx", ["movb $11, %cl", "shrw %cl, %si", "movw $0, %cx"],
     "CPZS", ""),
    ("shrw $11, %si\n\tmovb $0, %cl", ["push %cx", "movb $11, %cl", "shrw %cl, %si", "pop %cx",
                                        "movb $0, %cl"], "CPZS", ""),
    ("sarw $8, %dx", ["push %cx", "movb $8, %cl", "sarw %cl, %dx", "pop %cx"], "CPZS", ""),
    ("sarw $8, %cx", ["xchgw %ax, %cx", "push %cx", "movb $8, %cl", "sarw %cl, %ax", "pop %cx",
                      "xchgw %ax, %cx"], "CPZS", ""),
    ("sarw $8, %ax", ["movb %ah, %al", "cbw"], "", ""),
    ("shrw $11, %si", ["push %cx", "movb $11, %cl", "shrw %cl, %si", "pop %cx"], "CPZS", ""),
    ("shrw $3, %bx", ["shrw %bx", "shrw %bx", "shrw %bx"], "CPZS", ""),
    ("shrw $8, %bx", ["movb %bh, %bl", "movb $0, %bh"], "", ""),
    ("shlb $4, %ah", ["push %cx", "movb $4, %cl", "shlb %cl, %ah", "pop %cx"], "CPZS", ""),
    ("setne %al", ["movb $0, %al", "je .Llower86_1", "movb $1, %al", ".Llower86_1:"],
     "CPAZSO", ""),
    ("setl Scroller", ["movb $0, Scroller", "jge .Llower86_1", "movb $1, Scroller",
                       ".Llower86_1:"], "CPAZSO", ""),
    ("pushw $0xb800\n\tpopw %es", ["push %ax", "push %bp", "mov %sp, %bp",
                                   "movw $-18432, 2(%bp)", "pop %bp", "pop %es"],
     "CPAZSO", ""),
    ("pushl %edi\n\tpopl %esi", ["push %di", "pop %si"], "CPAZSO", ""),
    ("calll Function", ["call Function"], None, ""),
    ("retl", ["ret"], None, ""),
    ("jne .L1\n.L1:", ["jne .L1", ".L1:"], None, ""),
    ("inb %dx, %al", ["inb %dx, %al"], None, ""),
    ("rep movsw", ["rep movsw"], None, ""),
    # the flags a narrowed form sets otherwise, not read: set again first
    ("incl %eax\n\tcmpw $59, %ax\n\tjbe .L1\n.L1:", ["incw %ax", "cmpw $59, %ax", "jbe .L1",
                                                    ".L1:"], None, ""),
]

# input and the start of the reason it is refused for
REFUSALS = [
    ("movl %eax, Scroller", "reads the upper half of %eax"),
    ("movl $1, Scroller", "a 32-bit store"),
    ("shrl $16, %eax", "reads the upper half of %eax"),
    ("testl %eax, %eax\n\tjne .L1\n.L1:", "reads the upper half of %eax"),
    ("movl %eax, %ecx\n\tsarl $1, %ecx", "`sarl $1, %ecx`: reads the upper half of %ecx"),
    ("movl %eax, %ecx\n\tpushl %ecx\n\tpopl %edx\n\tsarl $1, %edx",
     "`sarl $1, %edx`: reads the upper half of %edx"),
    ("incl %eax\n\tjne .L1\n.L1:", "its 16-bit form sets the flags Z otherwise"),
    ("addl %ecx, %edx\n\tjc .L1\n.L1:", "its 16-bit form sets the flags C otherwise"),
    ("andl $1, %ecx\n\tjs .L1\n.L1:", "its 16-bit form sets the flags S otherwise"),
    ("imulw $191, %dx, %dx\n\tjo .L1\n.L1:", "imul with its flags read"),
    ("leal 4(%esi,%esi), %eax\n\tjne .L1\n.L1:", "an address the 8086 cannot form"),
    ("imull %ecx, %eax", "a two-operand imul"),
    ("pusha", "not an 8086 instruction"),
    ("popal", "not an 8086 instruction"),
    ("enter $4, $0", "not an 8086 instruction"),
    ("leave", "not an 8086 instruction"),
    ("bsfw %ax, %dx", "not an 8086 instruction"),
    ("cltd", "not an 8086 instruction"),
    ("lss Scroller, %sp", "not an 8086 instruction"),
    ("push %sp", "push/pop of SP"),
    ("movw 4(%esp), %ax", "4(%esp) addresses the stack"),
    ("movw -2(%bp), %ax", "-2(%bp) addresses the stack"),
    ("movw (%eax), %cx", "(%eax) has no 8086 addressing mode"),
    ("movw (%ebx,%ecx), %dx", "(%ebx,%ecx) has no 8086 addressing mode"),
    ("movw Scroller(,%esi,2), %ax", "scaled index"),
    ("movw %fs:0, %ax", "segment %fs"),
    ("mov %ax, %gs", "register %gs"),
    ("jmp *%eax", "only a direct jump"),
    ("calll *Scroller", "only a direct call"),
    ("ret $4", "a return that pops arguments"),
    ("shlw $16, %ax", "a shift count that is not a constant within the operand"),
    ("cpuid", "not a form the lowering knows"),
    ("fldz", "not a form the lowering knows"),
    ("sete %eax", "setcc with a byte operand only"),
]


def lower_form(form):
    text = "\t.code16gcc\n\t.text\nFunction:\n\t" + form + "\n\tret\n"
    out = lower86.lower(text, "form")
    lines = [line.strip() for line in out.splitlines()]
    body = lines[lines.index("Function:") + 1:]
    body = [line for line in body if line and not line.startswith("#")]
    assert body[-1] == "ret", body
    return body[:-1]


def test_forms():
    failures = 0
    for form, expected, _, note in FORMS:
        if note == "refused":
            continue
        got = lower_form(form)
        if got != expected:
            failures += 1
            print(f"FAIL `{form}`:\n  expected {expected}\n  got      {got}")
        else:
            print(f"ok   {'; '.join(x.strip() for x in form.split(chr(10))):40} -> {'; '.join(got) or '(nothing)'}")
    return failures


def test_refusals():
    failures = 0
    cases = REFUSALS + [(f, "an address") for f, _, _, n in FORMS if n == "refused"]
    for form, reason in cases:
        try:
            got = lower_form(form)
            failures += 1
            print(f"FAIL `{form}` was lowered to {got}, not refused ({reason})")
        except lower86.Refused as e:
            message = str(e)
            first = form.split("\n")[0].strip()
            if reason not in message or "form:" not in message:
                failures += 1
                print(f"FAIL `{form}`: expected `{reason}`, got: {message}")
            else:
                print(f"ok   {first:40} refused: {message}")
    return failures


# --- the differential check -------------------------------------------------


def assemble(text, arch386):
    """The flat bytes of `text` (AT&T, 16-bit)."""
    head = "\t.code16\n" + ("" if arch386 else "\t.arch i8086,jumps\n")
    head += f"\t.set Scroller, {DATA}\n"
    with tempfile.TemporaryDirectory() as d:
        src, obj, binary = (os.path.join(d, n) for n in ("f.s", "f.o", "f.bin"))
        with open(src, "w") as f:
            f.write(head + text + "\n")
        subprocess.run(["as", "--32", "--fatal-warnings", "-o", obj, src], check=True)
        subprocess.run(["ld", "-m", "elf_i386", "-Ttext=0x1000", "--oformat=binary",
                        "-e", "0x1000", "-o", binary, obj], check=True)
        with open(binary, "rb") as f:
            return f.read()


EDGES = [0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF]
FLAG_BITS = {"C": 0, "P": 2, "A": 4, "Z": 6, "S": 7, "O": 11}


def run(code, regs, flags, memory, strict):
    import unicorn
    from unicorn import x86_const as x

    uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
    uc.mem_map(0, 0x10000)
    uc.mem_write(0x1000, code)
    uc.mem_write(DATA, memory)
    names = ["EAX", "ECX", "EDX", "EBX", "ESI", "EDI"]
    for name, value in zip(names, regs):
        uc.reg_write(getattr(x, "UC_X86_REG_" + name), value)
    uc.reg_write(x.UC_X86_REG_ESP, 0x8000)
    uc.reg_write(x.UC_X86_REG_EBP, 0x1234)
    uc.reg_write(x.UC_X86_REG_EFLAGS, flags | 2)
    refused = []

    def hook(uc_, address, size, _):
        insn = bytes(uc_.mem_read(address, size))
        n, what, why = check86.decode(insn, 0)
        if why:
            refused.append(f"{address:04x}h {insn.hex()}: {why}")
            uc_.emu_stop()

    if strict:
        uc.hook_add(unicorn.UC_HOOK_CODE, hook)
    uc.emu_start(0x1000, 0x1000 + len(code), count=1000)
    out = [uc.reg_read(getattr(x, "UC_X86_REG_" + n)) & 0xFFFF for n in names]
    out.append(uc.reg_read(x.UC_X86_REG_SP))
    out.append(uc.reg_read(x.UC_X86_REG_BP))
    out.append(uc.reg_read(x.UC_X86_REG_ES))
    return out, uc.reg_read(x.UC_X86_REG_EFLAGS), bytes(uc.mem_read(DATA, 16)), refused


def test_differential(trials=300):
    rng = random.Random(8086)
    failures = 0
    for form, expected, same_flags, note in FORMS:
        if same_flags is None or note:
            continue
        body = form.split("\n")
        original = assemble("\n".join(body), True)
        lowered = assemble("\n".join(expected), False)
        bad = 0
        for _ in range(trials):
            # half the runs with low halves at the edges, where widths part
            regs = [rng.getrandbits(32) for _ in range(6)]
            if rng.random() < 0.5:
                regs = [(r & 0xFFFF0000) | rng.choice(EDGES) for r in regs]
            flags = rng.getrandbits(12) & 0x8D5
            memory = bytes(rng.getrandbits(8) for _ in range(16))
            a = run(original, regs, flags, memory, False)
            b = run(lowered, regs, flags, memory, True)
            if b[3]:
                print(f"FAIL `{form}`: the lowered code ran a non-8086 instruction: {b[3][0]}")
                bad += 1
                break
            mask = sum(1 << FLAG_BITS[f] for f in same_flags)
            if a[0] != b[0] or a[2] != b[2] or (a[1] & mask) != (b[1] & mask):
                bad += 1
                if bad == 1:
                    print(f"FAIL `{form}`: from {[hex(r) for r in regs]} flags {flags:03x}: "
                          f"386 {[hex(r) for r in a[0]]} {a[1] & mask:03x}, "
                          f"8086 {[hex(r) for r in b[0]]} {b[1] & mask:03x}")
        failures += bad > 0
        if not bad:
            print(f"ok   {'; '.join(x.strip() for x in form.split(chr(10))):40} {trials} runs alike "
                  f"(flags {same_flags or 'none'})")
    return failures


# --- the build step with a 386 form put in -----------------------------------

MUTANTS = [
    # what to find in the compiler's file, what to put after it, the reason
    ("_Z8RunIntrov:\n", "\tshrl\t$16, %eax\n", "reads the upper half of %eax"),
    ("_Z8RunIntrov:\n", "\tmovl\t%ecx, Scroller\n", "reads the upper half of %ecx"),
    ("_Z8RunIntrov:\n", "\tpushal\n", "not an 8086 instruction"),
    ("_Z15KeyboardHandlerv:\n", "\tbswap\t%eax\n", "not an 8086 instruction"),
]


def test_mutants(wrapper, compiled):
    with open(compiled) as f:
        text = f.read()
    failures = 0
    with tempfile.TemporaryDirectory() as d:
        for anchor, added, reason in MUTANTS:
            if anchor not in text:
                print(f"FAIL the compiler's file has no `{anchor.strip()}` to put a form after")
                failures += 1
                continue
            mutated = text.replace(anchor, anchor + added, 1)
            line = mutated[: mutated.index(anchor + added) + len(anchor)].count("\n") + 1
            src = os.path.join(d, "mutant.s")
            with open(src, "w") as f:
                f.write(mutated)
            keep = os.path.join(d, "mutant")
            env = dict(os.environ)
            result = subprocess.run(
                [sys.executable, os.path.join(HERE, "..", "..", "tools", "lower86", "lower86.py"),
                 "--as", wrapper, "--keep", keep, "--", "--32", "-o",
                 os.path.join(d, "mutant.o"), src],
                capture_output=True, text=True, env=env)
            expected = f":{line}: `{added.strip().replace(chr(9), ' ')}"
            message = result.stderr.replace("\t", " ")
            if result.returncode == 0 or expected not in message or reason not in message \
                    or os.path.exists(os.path.join(d, "mutant.o")):
                failures += 1
                print(f"FAIL `{added.strip()}` at line {line}: exit {result.returncode}, "
                      f"{message.strip()}")
            else:
                print(f"ok   `{added.strip()}` at line {line}: {message.strip()}")
        # and the file as the compiler wrote it goes through
        result = subprocess.run(
            [sys.executable, os.path.join(HERE, "..", "..", "tools", "lower86", "lower86.py"),
             "--as", wrapper, "--keep", os.path.join(d, "as-is"), "--", "--32", "-o",
             os.path.join(d, "as-is.o"), compiled], capture_output=True, text=True)
        if result.returncode != 0:
            failures += 1
            print(f"FAIL the compiler's own file: {result.stderr.strip()}")
    return failures


def main(argv):
    if len(argv) == 2 and argv[1] == "forms":
        failures = test_forms()
    elif len(argv) == 2 and argv[1] == "refusals":
        failures = test_refusals()
    elif len(argv) == 2 and argv[1] == "differential":
        failures = test_differential()
    elif len(argv) == 4 and argv[1] == "mutants":
        failures = test_mutants(argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(f"{failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
