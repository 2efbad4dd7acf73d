// PROBE.COM: run from PROBE.IMG (INTRO.IMG's boot sector and resident DOS with
// this program in place of the intro), it checks what the resident DOS gives a
// .COM program and says what it found through INT 21h function 09h, which the
// DOS also writes to port E9h:
//
//   PROBE ok: WHAT       for each check that holds
//   PROBE FAILED: WHAT   for each that does not
//   PROBE done           at the end of the first run
//
// First run: the registers at the start (CS = DS = ES = SS, SP = FFFEh with a
// zero word there, interrupts enabled, direction flag clear); the PSP (INT 20h
// at 0, the end of memory, vectors 22h-24h, the environment, the job file
// table, FCBs and command tail, INT 21h RETF at 50h); functions 30h, 25h/35h,
// 02h ("X") and 09h; that the DOS calls the video BIOS from its own DS with
// interrupts enabled; Ctrl-C in the type-ahead buffer and a Ctrl-Break marked
// by INT 1Bh, each noticed by the next output call with "^C" and INT 23h (the
// probe's handler counts and returns, so the call goes on). It leaves its INT
// 23h handler in place, for the DOS to restore from the PSP, and ends with a
// near ret to the PSP's INT 20h (exit code 0).
// Second run (the BIOS's intra-application area at 40:F0h says so): INT 21h
// function 3Dh, which the DOS does not serve.

#include <stdint.h>

#include "tests/support/dos_calls.h"

asm(R"(
        .pushsection .start, "ax"
        .globl  _start
_start:
        pushfw
        popw    %cs:EntryFlags
        mov     %sp, %cs:EntrySP
        mov     %ss, %cs:EntrySS
        mov     %ds, %cs:EntryDS
        mov     %es, %cs:EntryES
        mov     %cs, %cs:EntryCS
        mov     %sp, %bp
        mov     (%bp), %ax
        mov     %ax, %cs:EntryTop
        cld
        mov     $__bss_start, %di
        mov     $__bss_words, %cx
        xor     %ax, %ax
        rep stosw
        movzwl  %sp, %esp               # the compiled code addresses through ESP
        calll   ProbeMain
        retw                            # to PSP:0000, INT 20h

        .globl  ProbeCtrlC
ProbeCtrlC:
        incb    %cs:CtrlCCalls
        iretw

        .globl  ProbeVideo
ProbeVideo:
        cmp     $0x0e, %ah
        jne     1f
        mov     %ds, %cs:VideoCallerDS
        push    %bp
        mov     %sp, %bp
        push    %ax
        mov     6(%bp), %ax             # the caller's flags
        mov     %ax, %cs:VideoCallerFlags
        pop     %ax
        pop     %bp
1:      ljmpw   *%cs:OldVideo
        .popsection

        .pushsection .data
        .globl  EntryFlags, EntrySP, EntrySS, EntryDS, EntryES, EntryCS, EntryTop
        .globl  CtrlCCalls, VideoCallerDS, VideoCallerFlags, OldVideo
EntryFlags: .word 0
EntrySP:    .word 0
EntrySS:    .word 0
EntryDS:    .word 0
EntryES:    .word 0
EntryCS:    .word 0
EntryTop:   .word 0xffff
CtrlCCalls: .byte 0
            .byte 0
VideoCallerDS:    .word 0
VideoCallerFlags: .word 0
OldVideo:   .long 0
        .popsection
)");

extern "C" {
extern uint16_t EntryFlags, EntrySP, EntrySS, EntryDS, EntryES, EntryCS, EntryTop;
extern volatile uint8_t CtrlCCalls;
extern volatile uint16_t VideoCallerDS, VideoCallerFlags;
extern uint16_t OldVideo[2];
extern char ProbeCtrlC[], ProbeVideo[];
}

namespace {

using namespace dos_calls;

constexpr uint16_t InterruptFlag = 0x0200;
constexpr uint16_t DirectionFlag = 0x0400;

void PokeWord(uint16_t segment, uint16_t offset, uint16_t value) {
  asm volatile("pushw %%ds\n\tmov %0, %%ds\n\tmovw %2, (%1)\n\tpopw %%ds"
               :
               : "r"(segment), "b"(offset), "r"(value)
               : "memory");
}

void Check(bool holds, const char* what) {
  Print(holds ? "PROBE ok: $" : "PROBE FAILED: $");
  Print(what);
  Print("\r\n$");
}

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

bool BufferEmpty() { return PeekWord(0x40, 0x1A) == PeekWord(0x40, 0x1C); }

void FirstRun() {
  const uint16_t cs = CodeSegment();
  Check(EntryCS == cs && EntryDS == cs && EntryES == cs && EntrySS == cs,
        "CS = DS = ES = SS at the start$");
  Check(EntrySP == 0xFFFE && EntryTop == 0, "SP = FFFEh, a zero word on top of the stack$");
  Check((EntryFlags & InterruptFlag) != 0 && (EntryFlags & DirectionFlag) == 0,
        "interrupts enabled, direction flag clear$");

  Check(PeekWord(cs, 0x00) == 0x20CD, "PSP 00h: INT 20h$");
  Check(PeekWord(cs, 0x02) > cs + 0x1000 - 1, "PSP 02h: 64 KB or more of memory$");
  bool vectors = true;
  for (uint8_t i = 0; i < 3; ++i) {
    const Far v = GetVector(static_cast<uint8_t>(0x22 + i));
    vectors = vectors && PeekWord(cs, static_cast<uint16_t>(0x0A + 4 * i)) == v.Offset &&
              PeekWord(cs, static_cast<uint16_t>(0x0C + 4 * i)) == v.Segment;
  }
  Check(vectors, "PSP 0Ah-15h: vectors 22h, 23h, 24h$");
  const uint16_t environment = PeekWord(cs, 0x2C);
  const char path[] = "A:\\INTRO.COM";
  bool named = environment != 0 && PeekByte(environment, 0) == 0 && PeekWord(environment, 1) == 1;
  for (uint16_t i = 0; i < sizeof path; ++i)
    named = named && PeekByte(environment, static_cast<uint16_t>(3 + i)) == path[i];
  Check(named, "PSP 2Ch: an empty environment and the program's path$");
  Check(PeekWord(cs, 0x18) == 0x0101 && PeekByte(cs, 0x1A) == 0x01 && PeekByte(cs, 0x1C) == 0x02 &&
            PeekWord(cs, 0x32) == 20 && PeekWord(cs, 0x34) == 0x18 && PeekWord(cs, 0x36) == cs,
        "PSP 18h, 32h: the job file table$");
  Check(PeekWord(cs, 0x50) == 0x21CD && PeekByte(cs, 0x52) == 0xCB, "PSP 50h: INT 21h, RETF$");
  bool fcbs = PeekByte(cs, 0x5C) == 0 && PeekByte(cs, 0x6C) == 0;
  for (uint16_t i = 0; i < 11; ++i)
    fcbs = fcbs && PeekByte(cs, static_cast<uint16_t>(0x5D + i)) == ' ' &&
           PeekByte(cs, static_cast<uint16_t>(0x6D + i)) == ' ';
  Check(fcbs, "PSP 5Ch, 6Ch: empty FCBs$");
  Check(PeekByte(cs, 0x80) == 0 && PeekByte(cs, 0x81) == 0x0D, "PSP 80h: an empty command tail$");

  uint16_t version;
  asm volatile("int $0x21" : "=a"(version) : "a"(static_cast<uint16_t>(0x3000)) : "bx", "cx", "cc");
  Check((version & 0xFF) >= 2, "function 30h: version 2 or later$");

  const Far old60 = GetVector(0x60);
  SetVector(0x60, 0x1234, cs);
  const Far new60 = GetVector(0x60);
  SetVector(0x60, old60.Offset, old60.Segment);
  Check(new60.Offset == 0x1234 && new60.Segment == cs, "functions 25h and 35h$");

  // The DOS's own DS and interrupts during its calls, seen from the video BIOS.
  const Far video = GetVector(0x10);
  OldVideo[0] = video.Offset;
  OldVideo[1] = video.Segment;
  SetVector(0x10, Offset(ProbeVideo), cs);
  uint16_t echoed;
  asm volatile("int $0x21" : "=a"(echoed) : "a"(static_cast<uint16_t>(0x0200)), "d"('X') : "cc");
  SetVector(0x10, video.Offset, video.Segment);
  Print("\r\n$");
  Check(static_cast<uint8_t>(echoed) == 'X', "function 02h: AL = the character$");
  Check(VideoCallerDS != 0 && VideoCallerDS != cs && (VideoCallerFlags & InterruptFlag) != 0,
        "calls run with the DOS's own DS and interrupts enabled$");

  SetVector(0x23, Offset(ProbeCtrlC), cs);
  asm volatile("int $0x16"
               :
               : "a"(static_cast<uint16_t>(0x0500)), "c"(static_cast<uint16_t>(0x2E03))
               : "cc");
  Print("after Ctrl-C\r\n$");
  Check(CtrlCCalls == 1 && BufferEmpty(), "Ctrl-C: INT 23h once, the key taken out$");
  asm volatile("int $0x1b");
  Print("after Ctrl-Break\r\n$");
  Check(CtrlCCalls == 2, "Ctrl-Break marked by INT 1Bh: INT 23h once more$");
  Print("PROBE done\r\n$");
}

}  // namespace

extern "C" __attribute__((used)) void ProbeMain() {
  // The BIOS's intra-application communication area tells the runs apart.
  if (PeekWord(0x40, 0xF0) == 0x5250) {  // "PR"
    PokeWord(0x40, 0xF0, 0);
    Print("PROBE an unsupported call\r\n$");
    asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x3D00)), "d"(0) : "cc", "memory");
    Print("PROBE FAILED: the unsupported call returned\r\n$");
    return;
  }
  PokeWord(0x40, 0xF0, 0x5250);
  FirstRun();
}
