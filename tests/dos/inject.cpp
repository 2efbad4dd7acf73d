// INJECT.COM: runs a program (INTRO.COM) with a break key arriving at a chosen
// moment, for the DOSBox tests of the intro's break handling.
//
//   INJECT BREAK PROGRAM   Ctrl-Break reaches the BIOS just before the
//                          program's first "return EGA information" call (INT
//                          10h AH=12h): INT 1Bh is raised there, as the BIOS
//                          keyboard handler raises it for Ctrl-Break.
//   INJECT CTRLC PROGRAM   DOS notices Ctrl-C at the start of the program's
//                          second "set vector 09h" call (INT 21h AX=2509h),
//                          the one that gives the keyboard back: INT 23h is
//                          raised there, as DOS raises it for a Ctrl-C it
//                          finds when a call begins.
//   INJECT SETUPKEY PROGRAM
//                          the program's first "set video mode" call (INT 10h
//                          AH=00h, the screen set-up's) waits before the BIOS
//                          runs it, with DS and ES on a block of zeros of
//                          INJECT's and interrupts enabled, as a BIOS or DOS
//                          call with data of its own may: it creates
//                          KEYWAIT.TXT for the test to press Esc, and waits up
//                          to 10 s for Esc to come and go (port 60h reads 81h).
//                          Afterwards the block must still be all zeros.
//   INJECT MEMORY PARAGRAPHS PROGRAM
//                          the program runs with little memory: DOS is left
//                          a free block of PARAGRAPHS x 16 bytes (decimal) for
//                          it (and its copy of the environment) and nothing
//                          larger.
//
// Each is raised once. INJECT ends with the program's exit code, or with 1
// and a message when it could not run it or a check failed.

#include <stdint.h>

#include "tests/support/dos_calls.h"
#include "tests/support/dos_start.h"

DOS_TEST_PROGRAM_START(InjectMain);

asm(R"(
        .pushsection .start, "ax"
        .globl  InjectVideoHook
InjectVideoHook:
        cmp     $0x12, %ah
        jne     1f
        cmpb    $0, %cs:InjectDone
        jne     1f
        movb    $1, %cs:InjectDone
        int     $0x1b
1:      ljmpw   *%cs:InjectOldVideo

        .globl  InjectSetupHook
InjectSetupHook:
        cmp     $0x00, %ah
        jne     1f
        cmpb    $0, %cs:InjectDone
        jne     1f
        movb    $1, %cs:InjectDone
        pushal
        pushw   %ds
        pushw   %es
        pushw   %cs
        popw    %ds
        mov     $0x3c00, %ax            # KEYWAIT.TXT says that the wait began
        xor     %cx, %cx
        mov     $InjectWaitFile, %dx
        int     $0x21
        jc      2f
        mov     %ax, %bx
        mov     $0x3e, %ah
        int     $0x21
2:      mov     %cs:InjectScratch, %ax
        mov     %ax, %ds
        mov     %ax, %es
        mov     $0x40, %ax
        mov     %ax, %fs
        sti
        mov     %fs:0x6c, %bx           # BIOS ticks, 18.2 a second
3:      in      $0x60, %al
        cmp     $0x81, %al
        je      4f
        mov     %fs:0x6c, %ax
        sub     %bx, %ax
        cmp     $182, %ax
        jb      3b
        movb    $1, %cs:InjectTimedOut
        jmp     5f
4:      mov     %fs:0x6c, %bx           # two more ticks for that byte's interrupt
6:      mov     %fs:0x6c, %ax
        sub     %bx, %ax
        cmp     $2, %ax
        jb      6b
5:      popw    %es
        popw    %ds
        popal
1:      ljmpw   *%cs:InjectOldVideo

        .globl  InjectDosHook
InjectDosHook:
        cmp     $0x2509, %ax
        jne     1f
        incb    %cs:InjectCalls
        cmpb    $2, %cs:InjectCalls
        jne     1f
        int     $0x23
1:      ljmpw   *%cs:InjectOldDos
        .popsection

        .pushsection .rodata
InjectWaitFile: .asciz "KEYWAIT.TXT"
        .popsection

        .pushsection .bss
        .globl  InjectOldVideo, InjectOldDos, InjectExecSS, InjectExecESP, InjectExecFailed
        .globl  InjectScratch, InjectTimedOut
InjectOldVideo: .skip 4
InjectOldDos:   .skip 4
InjectExecESP:  .skip 4
InjectExecSS:   .skip 2
InjectExecFailed: .skip 1
InjectDone:     .skip 1
InjectCalls:    .skip 1
InjectTimedOut: .skip 1
        .balign 2
InjectScratch:  .skip 2
        .popsection
)");

extern "C" {
extern char InjectVideoHook[];
extern char InjectDosHook[];
extern char InjectSetupHook[];
extern uint16_t InjectScratch;
extern uint8_t InjectTimedOut;
extern uint16_t InjectOldVideo[2];
extern uint16_t InjectOldDos[2];
extern uint8_t InjectExecFailed;
}

namespace {

using namespace dos_calls;

bool Same(const char* a, const char* b) {
  for (; *a != 0 || *b != 0; ++a, ++b) {
    const char ca = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
    if (ca != *b) return false;
  }
  return true;
}

// A block of `paragraphs` x 16 bytes from DOS, or 0.
uint16_t Allocate(uint16_t paragraphs) {
  uint16_t ax;
  uint16_t carry;
  asm volatile("int $0x21\n\tsbb %1, %1"
               : "=a"(ax), "=r"(carry)
               : "a"(static_cast<uint16_t>(0x4800)), "b"(paragraphs)
               : "cc");
  return carry != 0 ? 0 : ax;
}

// The largest block DOS could give now, in paragraphs.
uint16_t LargestBlock() {
  uint16_t largest = 0xffff;
  uint16_t ax = 0x4800;
  asm volatile("int $0x21" : "+a"(ax), "+b"(largest) : : "cc");
  return largest;
}

// A decimal number of up to 16 bits, the whole word.
bool ParseNumber(const char* word, uint16_t& value) {
  uint32_t n = 0;
  for (const char* c = word; *c != 0; ++c) {
    if (*c < '0' || *c > '9' || (n = n * 10 + static_cast<uint32_t>(*c - '0')) > 0xffff) {
      return false;
    }
  }
  value = static_cast<uint16_t>(n);
  return *word != 0;
}

// The 64 KB at `segment`:0000 set to zeros.
void FillZeros(uint16_t segment) {
  uint16_t words = 0x8000;
  asm volatile("pushw %%es\n\tmov %2, %%es\n\txorw %%di, %%di\n\trep stosw\n\tpopw %%es"
               : "+c"(words)
               : "a"(static_cast<uint16_t>(0)), "r"(segment)
               : "di", "memory");
}

bool AllZeros(uint16_t segment) {
  for (uint32_t offset = 0; offset < 0x10000; ++offset)
    if (PeekByte(segment, static_cast<uint16_t>(offset)) != 0) return false;
  return true;
}

// EXEC's parameter block: environment, command tail, two FCBs (far pointers).
struct ExecBlock {
  uint16_t Environment;
  uint16_t TailOffset, TailSegment;
  uint16_t Fcb1Offset, Fcb1Segment;
  uint16_t Fcb2Offset, Fcb2Segment;
} __attribute__((packed));

ExecBlock Block;
// A whole tail buffer, so that what DOS copies beyond the CR is the same on every run.
char EmptyTail[128] = {0, '\r'};
uint8_t EmptyFcb[37];

// DOS 2 keeps no register across EXEC, the stack pointer included.
bool Exec(const char* program) {
  asm volatile(
      "pushal\n\tpushw %%ds\n\tpushw %%es\n\t"
      "pushw %%ds\n\tpopw %%es\n\t"
      "movw %%ss, %%cs:InjectExecSS\n\tmovl %%esp, %%cs:InjectExecESP\n\t"
      "int $0x21\n\t"
      "cli\n\tmovw %%cs:InjectExecSS, %%ss\n\tmovl %%cs:InjectExecESP, %%esp\n\tsti\n\t"
      "setc %%cs:InjectExecFailed\n\t"
      "popw %%es\n\tpopw %%ds\n\tpopal"
      :
      : "a"(static_cast<uint16_t>(0x4b00)), "d"(program), "b"(&Block)
      : "memory", "cc");
  return InjectExecFailed == 0;
}

uint8_t ChildExitCode() {
  uint16_t ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(static_cast<uint16_t>(0x4d00)) : "cc");
  return static_cast<uint8_t>(ax);
}

}  // namespace

// Called from the start-up above; returns the exit code.
extern "C" __attribute__((used)) uint8_t InjectMain() {
  char* p = CommandLine();
  const char* mode = NextWord(p);
  const bool memory = Same(mode, "MEMORY");
  uint16_t paragraphs = 0;
  const bool sized = memory && ParseNumber(NextWord(p), paragraphs);
  const char* program = NextWord(p);
  const bool breakKey = Same(mode, "BREAK");
  const bool setupKey = Same(mode, "SETUPKEY");
  if ((!breakKey && !setupKey && !Same(mode, "CTRLC") && !sized) || *program == 0) {
    Fail("usage: INJECT BREAK|CTRLC|SETUPKEY PROGRAM, or INJECT MEMORY PARAGRAPHS PROGRAM\r\n$");
  }
  if (setupKey) {
    InjectScratch = Allocate(0x1000);
    if (InjectScratch == 0) Fail("INJECT: no 64 KB block for the wait\r\n$");
    FillZeros(InjectScratch);
  }

  const uint16_t cs = CodeSegment();
  Block.Environment = 0;
  Block.TailOffset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(EmptyTail));
  Block.TailSegment = cs;
  Block.Fcb1Offset = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(EmptyFcb));
  Block.Fcb1Segment = cs;
  Block.Fcb2Offset = Block.Fcb1Offset;
  Block.Fcb2Segment = cs;

  if (memory) {
    // What stays of the largest block after a block at its start for us.
    const uint16_t largest = LargestBlock();
    if (largest <= paragraphs || Allocate(static_cast<uint16_t>(largest - paragraphs - 1)) == 0) {
      Fail("INJECT: not that much memory to leave\r\n$");
    }
    if (!Exec(program)) Fail("INJECT: cannot run the program\r\n$");
    return ChildExitCode();
  }
  const uint8_t vector = breakKey || setupKey ? 0x10 : 0x21;
  uint16_t* saved = breakKey || setupKey ? InjectOldVideo : InjectOldDos;
  const char* hook = breakKey ? InjectVideoHook : setupKey ? InjectSetupHook : InjectDosHook;
  const Far old = GetVector(vector);
  saved[0] = old.Offset;
  saved[1] = old.Segment;
  SetVector(vector, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(hook)), cs);
  const bool ran = Exec(program);
  SetVector(vector, saved[0], saved[1]);
  if (!ran) Fail("INJECT: cannot run the program\r\n$");
  const uint8_t code = ChildExitCode();
  if (setupKey) {
    if (InjectTimedOut != 0) Fail("INJECT: no Esc came while the screen set-up waited\r\n$");
    if (!AllZeros(InjectScratch))
      Fail("INJECT: a key's interrupt wrote into the interrupted call's data\r\n$");
  }
  return code;
}
