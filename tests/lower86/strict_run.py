#!/usr/bin/env python3
"""INTRO.COM, packed as users get it, on a strict 8086: every instruction it
executes, the unpacker's included, must be 8086 code (tools/lower86/check86.py
judges each one as it comes), on a small PC around an instruction-level core
(unicorn): a DOS (INT 21h 09h, 25h, 35h, 4Ch; INT 23h put back from the PSP at
the exit), a video BIOS (INT 10h 00h, 02h, 06h, 08h, 12h, 1A00h) for a VGA, an
EGA, a CGA or an MDA, and the ports the program works: Input Status 1 (a beam
that counts instructions: an active phase with horizontal blanks, then the
vertical retrace), the CRT controller, the attribute controller, the
sequencer, the miscellaneous output, the keyboard (port 60h, port B) and the
interrupt controller (IRQ 1 through vector 09h, taken at an instruction
boundary with IF set, after the instruction that follows an STI, until the
end of interrupt).

  strict_run.py run --com INTRO.COM --map INTRO-UNPACKED.COM.map --adapter vga|ega|cga|mda
                    [--keys KEYS] [--host-trace TRACE] [--host-screen SCREEN] [--timing]

KEYS: the key script given to `silkscroll --keys` too, raw bytes only
('@N 0x4D': the byte is raised at the vertical retrace ending displayed frame
N). TRACE: `silkscroll --trace`'s lines 'frame start panning position' for the
same keys; every frame the program presents must equal the host's (the
program's frame count F is displayed frame F + 1), and the program must end
at the host's last frame (its last presentation is not displayed: the mode
reset comes first). SCREEN: the host's text screen at the end (its
standard output), whose lines must stand on the screen rows the program
wrote. Exit code 0 when everything held, 1 with a line for each failure.

With --timing, the cycles of an 8088 at 4.77 MHz and an 80286 at 8 MHz for
the unpacking and for each frame's work outside the waits are printed
(tools/lower86/timing.py).
"""

import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "lower86"))
import check86  # noqa: E402

import unicorn  # noqa: E402
from unicorn import x86_const as X  # noqa: E402

SEGMENT = 0x1000  # where DOS puts the program (its PSP)
MEMORY_TOP = 0xA000  # the paragraph after the program's memory
FRAME = 4000  # instructions a frame on the beam
RETRACE = 400  # of which the vertical retrace
HBLANK_PERIOD, HBLANK = 20, 4
BIOS_IRET = 0xF0000 + 0xFF53  # an IRET in the "ROM", for the vectors not ours
INITIAL_VECTORS = {0x09: (0xE987, 0xF000), 0x1B: (0xFF53, 0xF000), 0x22: (0x0123, 0x0070),
                   0x23: (0x0456, 0x0070), 0x24: (0x0789, 0x0070)}


class Failure(Exception):
    pass


def scroller_address(map_file):
    with open(map_file) as f:
        for line in f:
            m = re.match(r"^\s*intro_bss\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", line)
            if m:
                return int(m.group(1), 16)
    raise SystemExit(f"{map_file}: no intro_bss (the ScrollerState)")


def read_keys(path):
    keys = {}
    if not path:
        return keys
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#")[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"@(\d+)\s+0x([0-9a-fA-F]{2})", line)
            if not m:
                raise SystemExit(f"{path}:{number}: only '@N 0xKK' lines here")
            keys.setdefault(int(m.group(1)), []).append(int(m.group(2), 16))
    return keys


class Pc:
    def __init__(self, adapter, com, scroller, keys, timing=None, cursor_row=5):
        self.adapter = adapter
        self.colour = adapter != "mda"
        self.ega = adapter in ("ega", "vga")
        self.scroller = SEGMENT * 16 + scroller
        self.keys = keys
        self.timing = timing
        self.failures = []
        self.uc = uc = unicorn.Uc(unicorn.UC_ARCH_X86, unicorn.UC_MODE_16)
        uc.mem_map(0, 0x100000)
        self.t = 0  # instructions executed
        self.last_byte = None
        self.checked = {}
        self.refused = []
        self.exit_code = None
        self.output = ""
        self.crtc_index = 0
        self.crtc = [0] * 32
        self.attribute_flipflop = False
        self.attribute_index = 0
        self.sequencer = [0] * 8
        self.sequencer_index = 0
        self.misc = 0x67
        self.port_b = 0x30
        self.pic_mask = 0
        self.in_service = False
        self.key_queue = []
        self.key_data = 0
        self.irq_pending = False
        self.frames = []  # (frame count, start address, panning, position)
        self.start_writes_in_retrace = 0
        self.panning_writes_outside = 0
        self.retraces = 0
        self.retraces_at_last_present = 0
        self.frames_per_present = []
        self.unpacked_at = None
        self.start_address_written = None
        self.in_retrace_now = False
        self.ports_seen = set()

        # memory: vectors, BIOS data, the program and its PSP
        for vector in range(256):
            self.set_vector(vector, 0xFF53, 0xF000)
        for vector, (offset, segment) in INITIAL_VECTORS.items():
            self.set_vector(vector, offset, segment)
        uc.mem_write(BIOS_IRET, b"\xcf")
        uc.mem_write(0xFE987, b"\xcf")
        self.mode = 0x03 if self.colour else 0x07
        self.write16(0x449, self.mode | (80 << 8))
        uc.mem_write(0x449, bytes([self.mode]))
        self.write16(0x44A, 80)
        uc.mem_write(0x484, bytes([24 if self.ega else 0]))
        self.cursor = (cursor_row, 0)  # row, column: where DOS left it
        self.write16(0x450, self.cursor[0] << 8 | self.cursor[1])
        self.text = 0xB8000 if self.colour else 0xB0000
        self.clear_text()
        psp = SEGMENT * 16
        uc.mem_write(psp, b"\xcd\x20")
        self.write16(psp + 2, MEMORY_TOP)
        for vector, at in ((0x22, 0x0A), (0x23, 0x0E), (0x24, 0x12)):
            offset, segment = INITIAL_VECTORS[vector]
            self.write16(psp + at, offset)
            self.write16(psp + at + 2, segment)
        uc.mem_write(psp + 0x80, b"\x00\x0d")
        uc.mem_write(psp + 0x100, com)
        self.write16(psp + 0xFFFE, 0)
        regs = dict(AX=0, BX=0, CX=0x00FF, DX=SEGMENT, SI=0x100, DI=0xFFFE, BP=0x091C,
                    SP=0xFFFE, IP=0x100, CS=SEGMENT, DS=SEGMENT, ES=SEGMENT, SS=SEGMENT)
        for name, value in regs.items():
            uc.reg_write(getattr(X, "UC_X86_REG_" + name), value)
        uc.reg_write(X.UC_X86_REG_EFLAGS, 0x0202)
        uc.hook_add(unicorn.UC_HOOK_CODE, self.on_code)
        uc.hook_add(unicorn.UC_HOOK_INTR, self.on_interrupt)
        uc.hook_add(unicorn.UC_HOOK_INSN, self.on_in, None, 1, 0, X.UC_X86_INS_IN)
        uc.hook_add(unicorn.UC_HOOK_INSN, self.on_out, None, 1, 0, X.UC_X86_INS_OUT)

    # --- memory ---------------------------------------------------------------

    def write16(self, at, value):
        self.uc.mem_write(at, bytes([value & 0xFF, value >> 8 & 0xFF]))

    def read16(self, at):
        b = self.uc.mem_read(at, 2)
        return b[0] | b[1] << 8

    def set_vector(self, vector, offset, segment):
        self.write16(vector * 4, offset)
        self.write16(vector * 4 + 2, segment)

    def vector(self, vector):
        return self.read16(vector * 4), self.read16(vector * 4 + 2)

    def clear_text(self):
        self.uc.mem_write(self.text, b"\x20\x07" * 2000)

    def screen_rows(self, columns=80):
        cells = self.uc.mem_read(self.text, 25 * columns * 2)
        return ["".join(chr(cells[(r * columns + c) * 2]) for c in range(columns)).rstrip()
                for r in range(25)]

    def reg(self, name):
        return self.uc.reg_read(getattr(X, "UC_X86_REG_" + name))

    def set_reg(self, name, value):
        self.uc.reg_write(getattr(X, "UC_X86_REG_" + name), value)

    # --- the beam -------------------------------------------------------------

    def in_retrace(self):
        return self.t % FRAME >= FRAME - RETRACE

    def frame_count(self):
        return self.read16(self.scroller + 2)

    # --- the processor's hooks ------------------------------------------------

    def on_code(self, uc, address, size, _):
        insn = self.checked.get(address)
        data = bytes(uc.mem_read(address, size))
        if insn is None or insn[0] != data:
            n, what, why = check86.decode(data, 0)
            if why is None and n != size:
                why = f"the core reads {size} bytes here, the 8086 {n}"
            insn = (data, why)
            self.checked[address] = insn
        if insn[1]:
            cs, ip = self.reg("CS"), self.reg("IP")
            self.refused.append(f"{cs:04x}:{ip:04x} {data.hex()}: {insn[1]}")
            uc.emu_stop()
            return
        if self.unpacked_at is None and address == SEGMENT * 16 + 0x100 and self.t > 0:
            self.unpacked_at = self.t
            if self.timing:
                self.timing.unpacked(self)
        before = self.in_retrace()
        self.t += 1
        if self.timing:
            self.timing.count(address, data, self)
        if self.in_retrace() and not before:
            self.vertical_retrace()
        shadow = self.last_byte in (0xFB, 0x17) or (
            self.last_byte == 0x8E and self.last_modrm is not None
            and (self.last_modrm >> 3) & 7 == 2)
        self.last_byte = data[0]
        self.last_modrm = data[1] if len(data) > 1 else None
        if self.irq_pending and not self.in_service and not shadow \
                and self.reg("EFLAGS") & 0x200:
            self.deliver = True
            uc.emu_stop()

    def vertical_retrace(self):
        self.retraces += 1
        frame = self.frame_count()
        for code in self.keys.pop(frame, []) if self.unpacked_at is not None else []:
            self.key_queue.append(code)
        if self.key_queue and not self.in_service:
            self.key_data = self.key_queue.pop(0)
            self.irq_pending = True

    def take_interrupt(self):
        """IRQ 1 through vector 09h: flags, CS and IP pushed, IF and TF cleared."""
        self.irq_pending = False
        self.in_service = True
        sp = (self.reg("SP") - 6) & 0xFFFF
        ss = self.reg("SS")
        flags = self.reg("EFLAGS") & 0xFFFF
        self.write16(ss * 16 + sp + 4, flags)
        self.write16(ss * 16 + sp + 2, self.reg("CS"))
        self.write16(ss * 16 + sp, self.reg("IP"))
        self.set_reg("SP", sp)
        self.set_reg("EFLAGS", flags & ~0x300)
        offset, segment = self.vector(0x09)
        self.set_reg("CS", segment)
        self.set_reg("IP", offset)
        if (segment, offset) == (0xF000, 0xE987):
            self.failures.append(f"a key reached the BIOS's handler (frame {self.frame_count()})")

    def on_interrupt(self, uc, number, _):
        cs, ip = self.reg("CS"), self.reg("IP")
        op = uc.mem_read(cs * 16 + ip - 2, 2)
        if op[0] != 0xCD:
            self.refused.append(f"{cs:04x}:{ip:04x}: interrupt {number} from the processor")
            uc.emu_stop()
            return
        vector = op[1]
        ah = self.reg("AH")
        al = self.reg("AL")
        try:
            if vector == 0x21:
                self.dos(ah, al)
            elif vector == 0x10:
                self.video(ah, al)
            else:
                raise Failure(f"INT {vector:02X}h")
        except Failure as e:
            self.failures.append(f"{cs:04x}:{ip - 2:04x}: {e} (AX={self.reg('AX'):04x}) is not served")
            uc.emu_stop()

    def dos(self, ah, al):
        if ah == 0x35:
            offset, segment = self.vector(al)
            self.set_reg("BX", offset)
            self.set_reg("ES", segment)
        elif ah == 0x25:
            self.set_vector(al, self.reg("DX"), self.reg("DS"))
        elif ah == 0x09:
            at = self.reg("DS") * 16 + self.reg("DX")
            text = bytes(self.uc.mem_read(at, 256))
            self.output += text[: text.index(b"$")].decode("latin-1")
        elif ah == 0x4C:
            self.exit_code = al
            psp = SEGMENT * 16
            for vector, at in ((0x22, 0x0A), (0x23, 0x0E), (0x24, 0x12)):
                self.set_vector(vector, self.read16(psp + at), self.read16(psp + at + 2))
            self.uc.emu_stop()
        else:
            raise Failure(f"INT 21h function {ah:02X}h")

    def video(self, ah, al):
        if ah == 0x00:
            if not self.colour and al != 7 or self.colour and al not in (3,):
                raise Failure(f"video mode {al:02X}h")
            self.clear_text()
            self.cursor = (0, 0)
            self.write16(0x450, 0)
            self.uc.mem_write(0x449, bytes([al]))
            self.crtc[0x0C] = self.crtc[0x0D] = 0
            self.crtc[0x13] = 40
        elif ah == 0x02:
            self.write16(0x450 + 2 * self.reg("BH"), self.reg("DX"))
        elif ah == 0x06:
            rows = self.screen_cells()
            n = al
            top, left = self.reg("CH"), self.reg("CL")
            bottom, right = self.reg("DH"), self.reg("DL")
            attribute = self.reg("BH")
            for r in range(top, bottom + 1):
                for c in range(left, right + 1):
                    src = r + n
                    cell = rows[src][c] if n and src <= bottom else (0x20, attribute)
                    self.uc.mem_write(self.text + (r * 80 + c) * 2, bytes(cell))
        elif ah == 0x08:
            self.set_reg("AX", 0x1720)  # white on blue under the cursor
        elif ah == 0x12:
            if self.reg("BL") == 0x10 and self.ega:
                self.set_reg("BX", 0x0003)
                self.set_reg("CX", 0x0009)
        elif ah == 0x1A and al == 0x00:
            if self.adapter == "vga":
                self.set_reg("AX", 0x001A)
                self.set_reg("BX", 0x0008)
        else:
            raise Failure(f"INT 10h function {ah:02X}h")

    def screen_cells(self):
        cells = self.uc.mem_read(self.text, 4000)
        return [[(cells[(r * 80 + c) * 2], cells[(r * 80 + c) * 2 + 1]) for c in range(80)]
                for r in range(25)]

    def on_in(self, uc, port, size, _):
        self.ports_seen.add(port)
        if port in (0x3DA, 0x3BA):
            self.attribute_flipflop = False
            retrace = self.in_retrace()
            blank = retrace or self.t % HBLANK_PERIOD < HBLANK
            if port == 0x3BA or not self.ega:
                raise_failure = f"port {port:03X}h read on a {self.adapter}"
                self.failures.append(raise_failure)
            return (0x08 if retrace else 0) | (0x01 if blank else 0)
        if port == 0x60:
            return self.key_data
        if port == 0x61:
            return self.port_b
        if port == 0x21:
            return self.pic_mask
        if port == 0x3CC and self.adapter == "vga":
            return self.misc
        if port == 0x3D5:
            return self.crtc[self.crtc_index]
        if port == 0x3C5:
            return self.sequencer[self.sequencer_index]
        self.failures.append(f"read of port {port:03X}h")
        return 0xFF

    def on_out(self, uc, port, size, value, _):
        self.ports_seen.add(port)
        data = [value & 0xFF] if size == 1 else [value & 0xFF, value >> 8 & 0xFF]
        if port == 0x3D4:
            self.crtc_index = data[0] & 0x1F
            if len(data) > 1:
                self.crtc_write(data[1])
        elif port == 0x3D5 and size == 1:
            self.crtc_write(data[0])
        elif port == 0x3C0 and size == 1:
            if not self.attribute_flipflop:
                self.attribute_index = data[0]
            else:
                self.attribute_write(data[0])
            self.attribute_flipflop = not self.attribute_flipflop
        elif port == 0x3C4:
            self.sequencer_index = data[0] & 7
            if len(data) > 1:
                self.sequencer[self.sequencer_index] = data[1]
        elif port == 0x3C5 and size == 1:
            self.sequencer[self.sequencer_index] = data[0]
        elif port == 0x3C2 and size == 1 and self.adapter == "vga":
            self.misc = data[0]
        elif port == 0x61 and size == 1:
            self.port_b = data[0]
        elif port == 0x20 and size == 1:
            if data[0] == 0x20:
                self.in_service = False
                if self.key_queue:
                    self.key_data = self.key_queue.pop(0)
                    self.irq_pending = True
            else:
                self.failures.append(f"interrupt controller command {data[0]:02X}h")
        else:
            self.failures.append(f"write of {value:0{size * 2}X}h to port {port:03X}h")

    def crtc_write(self, value):
        if self.crtc_index in (0x0C, 0x0D):
            if self.in_retrace():
                self.start_writes_in_retrace += 1
            self.start_address_written = True
        self.crtc[self.crtc_index] = value

    def attribute_write(self, value):
        if self.attribute_index & 0x1F == 0x13:
            if not self.in_retrace():
                self.panning_writes_outside += 1
            start = self.crtc[0x0C] << 8 | self.crtc[0x0D]
            position = self.read16(self.scroller + 10)
            self.frames.append((self.frame_count(), start, value, position))
            self.frames_per_present.append(self.retraces - self.retraces_at_last_present)
            self.retraces_at_last_present = self.retraces
            if self.timing:
                self.timing.presented(self)

    # --- running --------------------------------------------------------------

    def run(self, limit=5_000_000):
        while self.exit_code is None and not self.refused and self.t < limit:
            self.deliver = False
            cs, ip = self.reg("CS"), self.reg("IP")
            count = len(self.failures)
            self.uc.emu_start(cs * 16 + ip, 0xFFFFF)
            if self.deliver:
                self.take_interrupt()
            elif self.exit_code is None and not self.refused and len(self.failures) == count:
                self.failures.append(f"the processor stopped at {self.reg('CS'):04x}:"
                                     f"{self.reg('IP'):04x}")
                break
            elif len(self.failures) > count and self.exit_code is None and not self.deliver:
                break
        if self.exit_code is None and not self.refused and self.t >= limit:
            self.failures.append(f"no exit after {limit} instructions")


def read_trace(path):
    frames = {}
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and all(p.lstrip("-").isdigit() for p in parts):
                frame, start, panning, position = map(int, parts)
                frames[frame] = (start, panning, position)
    return frames


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("mode", choices=["run"])
    parser.add_argument("--com", required=True)
    parser.add_argument("--map", required=True)
    parser.add_argument("--adapter", required=True, choices=["vga", "ega", "cga", "mda"])
    parser.add_argument("--keys")
    parser.add_argument("--host-trace")
    parser.add_argument("--host-screen")
    parser.add_argument("--timing", action="store_true")
    parser.add_argument("--cursor-row", type=int, default=5,
                        help="the cursor's row at the start (24: the refusal scrolls the screen)")
    args = parser.parse_args(argv[1:])

    with open(args.com, "rb") as f:
        com = f.read()
    timing = None
    if args.timing:
        import timing as timing_module
        timing = timing_module.Timing(check86)
    pc = Pc(args.adapter, com, scroller_address(args.map), read_keys(args.keys), timing,
            args.cursor_row)
    # a mark on row 3, which a scroll moves up
    pc.uc.mem_write(pc.text + 3 * 160, b"#\x07")
    initial = {v: pc.vector(v) for v in (0x09, 0x1B, 0x23)}
    pc.run()
    failures = list(pc.failures)
    failures += [f"not 8086 code, executed at {r}" for r in pc.refused]
    print(f"{args.adapter}: {pc.t} instructions executed, every one 8086 code"
          if not pc.refused else f"{args.adapter}: stopped at a non-8086 instruction")
    print(f"  unpacked after {pc.unpacked_at} instructions; {len(pc.frames)} frames presented;"
          f" exit code {pc.exit_code}")
    if pc.exit_code != 0:
        failures.append(f"exit code {pc.exit_code}, not 0")
    for vector, was in initial.items():
        if pc.vector(vector) != was:
            failures.append(f"vector {vector:02X}h is {pc.vector(vector)[1]:04X}:"
                            f"{pc.vector(vector)[0]:04X}, not {was[1]:04X}:{was[0]:04X} as before")
    if pc.unpacked_at is None:
        failures.append("the unpacker never jumped to 100h")
    if pc.output:
        failures.append(f"DOS output: {pc.output!r}")

    rows = pc.screen_rows()
    if args.host_screen:
        with open(args.host_screen) as f:
            expected = [line.rstrip("\n") for line in f if line.strip()]
        # the lines the program wrote, on consecutive rows
        found = next((r for r in range(25) if rows[r] == expected[0]), None) if expected else 0
        if found is None or rows[found:found + len(expected)] != expected:
            failures.append(f"the screen's lines are {[r for r in rows if r]}, not {expected}")
        else:
            print(f"  on the screen, from row {found}: {expected}")
        if args.adapter in ("cga", "mda"):
            # at the cursor; from the last row the screen scrolls up a row
            row = min(pc.cursor[0], 23)
            mark = 3 - (pc.cursor[0] - row)
            if found != row:
                failures.append(f"the refusal line on row {found}, not on {row} (the cursor "
                                f"was on {pc.cursor[0]})")
            if rows[mark] != "#":
                failures.append(f"row 3's mark is not on row {mark}: {rows[:5]}")
            if pc.read16(0x450) != (row + 1) << 8:
                failures.append(f"the cursor at {pc.read16(0x450):04x}, not at the start of "
                                f"row {row + 1}")

    if args.adapter in ("cga", "mda"):
        if pc.frames or pc.ports_seen:
            failures.append(f"a refused adapter's ports were worked: {sorted(pc.ports_seen)}")
    if args.host_trace:
        host = read_trace(args.host_trace)
        mismatches = 0
        # the last presentation is never displayed: the mode reset comes first
        for count, start, panning, position in pc.frames[:-1]:
            want = host.get(count + 1)
            got = (start, panning & 7, position)
            if want is None or want != got:
                mismatches += 1
                if mismatches <= 5:
                    failures.append(f"frame count {count} (displayed {count + 1}): start {start},"
                                    f" panning {panning}, position {position}; the host: {want}")
        last = max(host) if host else None
        if pc.frames and last != pc.frames[-1][0]:
            failures.append(f"the last frame ends at frame count {pc.frames[-1][0]}, "
                            f"the host's last displayed frame is {last}")
        if mismatches == 0 and len(pc.frames) > 1:
            print(f"  every frame's start address and panning the host's (displayed frames "
                  f"{pc.frames[0][0] + 1}-{pc.frames[-2][0] + 1}, the last the host's too)")
        drift = [p for c, _, _, p in pc.frames if 59 < c < 70]
        if args.keys and drift and drift[:3] != [3, 6, 9]:
            failures.append(f"the drift starts {drift[:3]}, not 3, 6, 9")
    if pc.frames:
        if pc.start_writes_in_retrace:
            failures.append(f"{pc.start_writes_in_retrace} start address writes in the retrace")
        if pc.panning_writes_outside:
            failures.append(f"{pc.panning_writes_outside} panning writes outside the retrace")
        extra = [n for n in pc.frames_per_present[1:] if n != 1]
        if extra:
            failures.append(f"{len(extra)} frames took more than one displayed frame "
                            f"({sorted(set(extra))})")
        else:
            print("  one displayed frame for each turn of the frame loop")
    if timing:
        timing.report(pc)
    for f in failures:
        print("FAILED: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
