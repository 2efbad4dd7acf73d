"""Clock counts of 8086 code on an 8088 and on an 80286, instruction by
instruction, from the documented timings:

 - 8086/8088: Intel, iAPX 86/88, 186/188 User's Manual (1985), Table 2-21
   "Instruction Set Summary" (the 8086's clocks, EA the effective address
   calculation of Table 2-20: 6 for a displacement, 5 for a base or an index,
   9 for either with a displacement, 7 or 8 for base + index, 11 or 12 with a
   displacement; a segment override 2 more) and its note for the 8088: 4 more
   clocks for each 16-bit memory transfer, the 8088 moving one byte a bus
   cycle of 4 clocks.
 - 80286: Intel, iAPX 286 Programmer's Reference Manual (1983), Appendix B
   "Instruction Set Summary" (real mode; the clocks assume the instruction
   prefetched; m, the bytes of the next instruction, taken as 2).

The 8088's instructions come through the same 8-bit bus, 4 clocks a byte,
with a 4-byte queue that fills while the execution unit works. So two
figures for it: "bound", the table's clocks plus 4 for every instruction byte
fetched as if no fetch ever overlapped (an upper bound), and "estimate", the
larger of the table's clocks and the bus clocks (4 for every byte of the
instruction and of the data it moves). The 80286's 16-bit bus and 6-byte
queue keep up with its execution unit in such code, so its table's clocks
stand as they are.
"""

# (8086 clocks for a register operand, for a memory operand without EA, 80286
# register, 80286 memory, 16-bit transfers of the memory form)
ALU = {"rr": (3, None, 2, None, 0), "rm": (None, 9, None, 7, 1), "mr": (None, 16, None, 7, 2),
       "ri": (4, 17, 3, 7, 2)}
CMP = {"rr": (3, None, 2, None, 0), "rm": (None, 9, None, 6, 1), "mr": (None, 9, None, 7, 1),
       "ri": (4, 10, 3, 6, 1)}


def ea_clocks(modrm, segment_override):
    mod, rm = modrm >> 6, modrm & 7
    if mod == 3:
        return 0
    base = {0: 7, 1: 8, 2: 8, 3: 7, 4: 5, 5: 5, 6: 5, 7: 5}[rm]
    if mod == 0:
        clocks = 6 if rm == 6 else base
    else:
        clocks = base + (4 if rm < 4 else 4)  # a displacement adds 4
    return clocks + (2 if segment_override else 0)


class Timing:
    def __init__(self, check86):
        self.check86 = check86
        self.pending = None  # the instruction before: (address, data)
        self.total = [0, 0, 0]  # 8088 bound, 8088 estimate, 80286
        self.unpack = None
        self.waits = set()
        self.frame_start = None
        self.frame_work = []  # per presented frame: [bound, estimate, 286]
        self.work = [0, 0, 0]
        self.setup = None
        self.counting = False
        self.last_rep = None
        self.unpacked_t = None

    # --- the program's wait loops -------------------------------------------

    def find_waits(self, pc):
        """The polling loops of Input Status 1 (mov $3DAh,%dx; in; test; jcc back)."""
        base = 0x10000 + 0x100
        image = bytes(pc.uc.mem_read(base, 0x1000))
        at = 0
        while True:
            at = image.find(b"\xba\xda\x03\xec\xa8", at)
            if at < 0:
                break
            if image[at + 6] in (0x74, 0x75) and image[at + 7] == 0xF8:
                self.waits.update(range(base + at, base + at + 8))
            at += 1

    def unpacked(self, pc):
        self.find_waits(pc)
        self.unpack = list(self.total)
        self.counting = True
        self.work = [0, 0, 0]

    def presented(self, pc):
        if self.setup is None:
            self.setup = list(self.work)
        else:
            self.frame_work.append(list(self.work))
        self.work = [0, 0, 0]

    # --- one instruction ----------------------------------------------------

    def count(self, address, data, pc):
        if self.pending is not None:
            self.account(*self.pending, address)
        op = data.lstrip(b"\x26\x2e\x36\x3e\xf2\xf3")[:1]
        cl = pc.reg("CL") if op in (b"\xd2", b"\xd3") else 0
        self.pending = (address, data, cl)

    def account(self, address, data, cl, next_address):
        self.cl = cl
        taken = next_address != address + len(data)
        repeated = next_address == address
        clocks = self.clocks(data, taken, repeated, address == self.last_rep)
        self.last_rep = address if repeated else None
        for i in range(3):
            self.total[i] += clocks[i]
        if self.counting and address not in self.waits:
            for i in range(3):
                self.work[i] += clocks[i]

    def clocks(self, data, taken, repeated, continuing):
        """(8088 bound, 8088 estimate, 80286) clocks of one instruction."""
        i = 0
        override = False
        rep = False
        while data[i] in (0x26, 0x2E, 0x36, 0x3E, 0xF2, 0xF3):
            override |= data[i] in (0x26, 0x2E, 0x36, 0x3E)
            rep |= data[i] in (0xF2, 0xF3)
            i += 1
        op = data[i]
        modrm = data[i + 1] if i + 1 < len(data) else 0
        mem = (modrm >> 6) != 3
        ea = ea_clocks(modrm, override)
        word = op & 1
        c86, c286, words, data_bytes = self.table(op, modrm, mem, ea, word, taken, rep,
                                                  continuing, data)
        fetch = 0 if continuing else len(data)
        bound = c86 + 4 * words + 4 * fetch
        estimate = max(c86 + 4 * words, 4 * (fetch + data_bytes))
        return bound, estimate, c286

    def table(self, op, modrm, mem, ea, word, taken, rep, continuing, data):
        """8086 clocks, 80286 clocks, 16-bit transfers, data bytes moved."""
        reg = (modrm >> 3) & 7
        size = 2 if word else 1
        wt = 1 if word else 0  # a word transfer
        if op < 0x40 and op & 7 < 4:  # ALU r/m, r and r, r/m
            table = CMP if op >> 3 == 7 else ALU
            if not mem:
                c = table["rr"]
                return c[0], c[2], 0, 0
            form = "rm" if op & 2 else "mr"
            c = table[form]
            n = c[4] * wt
            return c[1] + ea, c[3], n, c[4] * size
        if op < 0x40 and op & 7 in (4, 5):  # ALU acc, imm
            return 4, 3, 0, 0
        if op in (0x06, 0x0E, 0x16, 0x1E):
            return 10, 3, 1, 2
        if op in (0x07, 0x17, 0x1F):
            return 8, 5, 1, 2
        if op in (0x27, 0x2F, 0x37, 0x3F):
            return 4, 3, 0, 0
        if 0x40 <= op < 0x50:
            return 2, 2, 0, 0
        if 0x50 <= op < 0x58:
            return 11, 3, 1, 2
        if 0x58 <= op < 0x60:
            return 8, 5, 1, 2
        if 0x70 <= op < 0x80:
            return (16, 9, 0, 0) if taken else (4, 3, 0, 0)
        if op in (0x80, 0x81, 0x83):
            table = CMP if reg == 7 else ALU
            c = table["ri"]
            if not mem:
                return c[0], c[2], 0, 0
            return c[1] + ea, c[3], c[4] * (1 if op != 0x80 else 0), c[4] * (2 if op != 0x80 else 1)
        if op in (0x84, 0x85):
            return (3, 2, 0, 0) if not mem else (9 + ea, 6, wt, size)
        if op in (0x86, 0x87):
            return (4, 3, 0, 0) if not mem else (17 + ea, 5, 2 * wt, 2 * size)
        if op in (0x88, 0x89):
            return (2, 2, 0, 0) if not mem else (9 + ea, 3, wt, size)
        if op in (0x8A, 0x8B):
            return (2, 2, 0, 0) if not mem else (8 + ea, 5, wt, size)
        if op == 0x8C:
            return (2, 2, 0, 0) if not mem else (9 + ea, 3, 1, 2)
        if op == 0x8D:
            return 2 + ea, 3, 0, 0
        if op == 0x8E:
            return (2, 2, 0, 0) if not mem else (8 + ea, 5, 1, 2)
        if op == 0x8F:
            return (8, 5, 1, 2) if not mem else (17 + ea, 5, 2, 4)
        if op == 0x90:
            return 3, 3, 0, 0
        if 0x91 <= op < 0x98:
            return 3, 3, 0, 0
        if op == 0x98:
            return 2, 2, 0, 0
        if op == 0x99:
            return 5, 2, 0, 0
        if op == 0x9C:
            return 10, 3, 1, 2
        if op == 0x9D:
            return 8, 5, 1, 2
        if op in (0x9E, 0x9F):
            return 4, 2, 0, 0
        if op in (0xA0, 0xA1):
            return 10, 5, wt, size
        if op in (0xA2, 0xA3):
            return 10, 3, wt, size
        if op in (0xA4, 0xA5):  # movs
            if rep:
                first = 0 if continuing else 9
                return first + 17, (0 if continuing else 5) + 4, 2 * wt, 2 * size
            return 18, 5, 2 * wt, 2 * size
        if op in (0xAA, 0xAB):  # stos
            if rep:
                return (0 if continuing else 9) + 10, (0 if continuing else 4) + 3, wt, size
            return 11, 3, wt, size
        if op in (0xAC, 0xAD):  # lods
            if rep:
                return (0 if continuing else 9) + 13, (0 if continuing else 5) + 4, wt, size
            return 12, 5, wt, size
        if op in (0xA6, 0xA7, 0xAE, 0xAF):  # cmps, scas
            if rep:
                return (0 if continuing else 9) + 22, (0 if continuing else 5) + 9, 2 * wt, 2 * size
            return 22, 8, 2 * wt, 2 * size
        if op in (0xA8, 0xA9):
            return 4, 3, 0, 0
        if 0xB0 <= op < 0xC0:
            return 4, 2, 0, 0
        if op == 0xC2:
            return 12, 11, 1, 2
        if op == 0xC3:
            return 8, 11, 1, 2
        if op in (0xC4, 0xC5):
            return 16 + ea, 7, 2, 4
        if op in (0xC6, 0xC7):
            return (4, 2, 0, 0) if not mem else (10 + ea, 3, wt, size)
        if op == 0xCB:
            return 18, 15, 2, 4
        if op == 0xCD:
            return 51, 23, 5, 10
        if op == 0xCF:
            return 24, 17, 3, 6
        if op in (0xD0, 0xD1):
            return (2, 2, 0, 0) if not mem else (15 + ea, 7, 2 * wt, 2 * size)
        if op in (0xD2, 0xD3):
            n = self.cl
            return (8 + 4 * n, 5 + n, 0, 0) if not mem else (20 + ea + 4 * n, 8 + n, 2 * wt,
                                                             2 * size)
        if op == 0xD7:
            return 11, 5, 0, 1
        if op in (0xE0, 0xE1, 0xE2):
            return (17, 10, 0, 0) if taken else (5, 4, 0, 0)
        if op == 0xE3:
            return (18, 10, 0, 0) if taken else (6, 4, 0, 0)
        if op in (0xE4, 0xE5):
            return 10, 5, 0, 0
        if op in (0xE6, 0xE7):
            return 10, 3, 0, 0
        if op in (0xEC, 0xED):
            return 8, 5, 0, 0
        if op in (0xEE, 0xEF):
            return 8, 3, 0, 0
        if op == 0xE8:
            return 19, 9, 1, 2
        if op in (0xE9, 0xEB):
            return 15, 9, 0, 0
        if op == 0xEA:
            return 15, 11, 0, 0
        if op == 0xF4:
            return 2, 2, 0, 0
        if op in (0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD):
            return 2, 2, 0, 0
        if op in (0xF6, 0xF7):
            if reg == 0:  # test r/m, imm
                return (5, 3, 0, 0) if not mem else (11 + ea, 6, wt, size)
            if reg in (2, 3):  # not, neg
                return (3, 2, 0, 0) if not mem else (16 + ea, 7, 2 * wt, 2 * size)
            if reg == 4:  # mul
                if word:
                    return (133, 21, 0, 0) if not mem else (139 + ea, 24, 1, 2)
                return (77, 13, 0, 0) if not mem else (83 + ea, 16, 0, 1)
            if reg == 5:  # imul
                if word:
                    return (154, 21, 0, 0) if not mem else (160 + ea, 24, 1, 2)
                return (98, 13, 0, 0) if not mem else (104 + ea, 16, 0, 1)
            if reg == 6:  # div
                if word:
                    return (162, 22, 0, 0) if not mem else (168 + ea, 25, 1, 2)
                return (90, 14, 0, 0) if not mem else (96 + ea, 17, 0, 1)
            if word:  # idiv
                return (184, 25, 0, 0) if not mem else (190 + ea, 28, 1, 2)
            return (112, 17, 0, 0) if not mem else (118 + ea, 20, 0, 1)
        if op == 0xFE:
            return (3, 2, 0, 0) if not mem else (15 + ea, 7, 0, 2)
        if op == 0xFF:
            if reg in (0, 1):
                return (2, 2, 0, 0) if not mem else (15 + ea, 7, 2, 4)
            if reg == 2:
                return (16, 7, 1, 2) if not mem else (21 + ea, 11, 2, 4)
            if reg == 3:
                return 37 + ea, 16, 4, 8
            if reg == 4:
                return (11, 7, 0, 0) if not mem else (18 + ea, 11, 1, 2)
            if reg == 5:
                return 24 + ea, 15, 2, 4
            return (11, 3, 1, 2) if not mem else (16 + ea, 5, 2, 4)
        raise ValueError(f"no timing for {data.hex()}")

    cl = 0

    # --- the report ---------------------------------------------------------

    def report(self, pc):
        if self.pending is not None:
            self.account(*self.pending, -1)
            self.pending = None
        hz8088, hz286 = 4.77e6, 8e6
        frame_hz = 70.086
        print("Timing (clocks from the documented tables; tools/lower86/timing.py):")
        if self.unpack:
            b, e, c = self.unpack
            print(f"  unpacking: 8088 {e:,} clocks, {e / hz8088:.2f} s at 4.77 MHz "
                  f"(bound without prefetch overlap {b:,}, {b / hz8088:.2f} s); "
                  f"80286 {c:,} clocks, {c / hz286:.3f} s at 8 MHz")
        if self.setup:
            b, e, c = self.setup
            print(f"  start-up to the first frame (the picture copied in): 8088 {e:,} "
                  f"(bound {b:,}), 80286 {c:,} clocks")
        if self.frame_work:
            budget8088 = hz8088 / frame_hz
            budget286 = hz286 / frame_hz
            frames = self.frame_work
            for label, k, budget in (("8088 estimate", 1, budget8088),
                                     ("8088 bound", 0, budget8088),
                                     ("80286", 2, budget286)):
                values = [f[k] for f in frames]
                worst = max(values)
                mean = sum(values) / len(values)
                print(f"  a frame's work outside the waits, {label}: mean {mean:,.0f}, "
                      f"most {worst:,} clocks of the {budget:,.0f} a 70.086 Hz frame has "
                      f"({100 * worst / budget:.1f} %), over {len(values)} frames")
