// The DOS build's platform: real-mode port instructions and `int` calls.
//
// The program is a .COM: code, data and stack share one segment, so CS = DS =
// SS, and compiled code also takes ES = DS and a clear direction flag for
// granted. Whatever changes ES or DS here puts it back before compiled code runs
// again.
//
// The BIOS and DOS services keep every register they do not return a value in;
// the upper halves of the 32-bit registers are never touched by them.
#pragma once

#include <stdint.h>

// Defined in platform/dos/start.S, beside IntroKeyboardEntry, IntroConsoleLine
// and IntroExit, which the inline assembly below reaches by name.
extern "C" {
extern platform::FarPointer IntroKeyboardVectorRead;  // the last vector 09h read
}

namespace platform {

// The compiler's real-mode code loads a 16-bit constant into a register with a
// 32-bit move (six bytes). So the instructions below take their operands with
// constraint "g" and load the registers themselves with 16-bit moves: three
// bytes for a constant, two for a register. Operand registers are clobbered so
// that no input can sit in one of them.

inline uint8_t InByte(uint16_t port) {
  uint8_t value;
  if (__builtin_constant_p(port) && port < 0x100) {
    asm volatile("inb %1, %0" : "=a"(value) : "N"(port));
  } else {
    asm volatile("movw %1, %%dx\n\tinb %%dx, %0" : "=a"(value) : "g"(port) : "dx");
  }
  return value;
}

inline void OutByte(uint16_t port, uint8_t value) {
  if (__builtin_constant_p(port) && port < 0x100) {
    asm volatile("outb %0, %1" : : "a"(value), "N"(port));
  } else {
    asm volatile("movw %1, %%dx\n\toutb %0, %%dx" : : "a"(value), "g"(port) : "dx");
  }
}

inline uint16_t InWord(uint16_t port) {
  uint16_t value;
  asm volatile("movw %1, %%dx\n\tinw %%dx, %0" : "=a"(value) : "g"(port) : "dx");
  return value;
}

inline void OutWord(uint16_t port, uint16_t value) {
  asm volatile("movw %0, %%ax\n\tmovw %1, %%dx\n\toutw %%ax, %%dx"
               :
               : "g"(value), "g"(port)
               : "ax", "dx");
}

// The memory clobber keeps loads and stores on their side of the flag change.
// The processor runs the instruction after sti before it takes an interrupt;
// that instruction is a nop of this operation's own, so the interrupts held
// back come before the program's next instruction, whatever the compiler puts
// there (after the panning write, the quit test's load of QuitRequested). The
// emulated PC takes them at the end of the operation too.
inline void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
inline void EnableInterrupts() { asm volatile("sti\n\tnop" : : : "memory"); }

inline void BiosSetVideoMode(uint8_t mode) {
  asm volatile("movw %0, %%ax\n\tint $0x10"  // AH = 00h
               :
               : "g"(static_cast<uint16_t>(mode))
               : "ax", "memory", "cc");
}

inline void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t col) {
  const uint16_t bx = static_cast<uint16_t>(page << 8);
  const uint16_t dx = static_cast<uint16_t>(row << 8 | col);
  if (__builtin_constant_p(bx) && bx == 0) {
    asm volatile("xorw %%bx, %%bx\n\tmovw %0, %%dx\n\tmovb $0x02, %%ah\n\tint $0x10"
                 :
                 : "g"(dx)
                 : "ax", "bx", "dx", "memory", "cc");
  } else {
    asm volatile("movw %0, %%bx\n\tmovw %1, %%dx\n\tmovb $0x02, %%ah\n\tint $0x10"
                 :
                 : "g"(bx), "g"(dx)
                 : "ax", "bx", "dx", "memory", "cc");
  }
}

inline EgaInformation BiosEgaInformation() {
  uint16_t bx;
  uint16_t cx;
  asm volatile("movb $0x12, %%ah\n\tmovw $0x0010, %%bx\n\tint $0x10"
               : "=b"(bx), "=c"(cx)
               :
               : "ax", "cc");
  return EgaInformation{static_cast<uint8_t>(bx), static_cast<uint8_t>(cx)};
}

inline uint8_t BiosDisplayCombination() {
  uint16_t ax;
  asm volatile("movw $0x1a00, %%ax\n\tint $0x10" : "=a"(ax) : : "bx", "cc");
  return static_cast<uint8_t>(ax);
}

// The blink/intensity service of the EGA and VGA BIOS (Ralf Brown's interrupt
// list: INT 10h AX=1003h, BL=00h background intensity, BL=01h blink; the IBM
// VGA technical reference: it sets bit 3 of the attribute controller's mode
// control register 10h). It answers nothing; BX is taken as used.
inline void BiosSetBlinking(uint8_t blink) {
  asm volatile("movw $0x1003, %%ax\n\tint $0x10"
               :
               : "b"(static_cast<uint16_t>(blink))
               : "ax", "cc", "memory");
}

// A byte of the image read as it stands there, never as the compiler knows its
// value to be: pack may have changed it since.
inline uint8_t ReadImageByte(const uint8_t& byte) {
  uint8_t value;
  asm volatile("movb %1, %0" : "=q"(value) : "m"(byte));
  return value;
}

// Function 35h answers in ES:BX. The keyboard vector's answer is kept for the
// exit path too: should the program end while its own handler is still on
// vector 09h (a Ctrl-C noticed by DOS), the exit puts this one back.
inline FarPointer DosGetVector(uint8_t vector) {
  uint16_t offset;
  uint16_t segment;
  asm volatile("movw %2, %%ax\n\tpushw %%es\n\tint $0x21\n\tmov %%es, %0\n\tpopw %%es"
               : "=r"(segment), "=b"(offset)
               : "g"(static_cast<uint16_t>(0x3500 | vector))
               : "ax", "cc");
  const FarPointer handler{offset, segment};
  if (vector == 0x09) {
    IntroKeyboardVectorRead = handler;
  }
  return handler;
}

// Function 25h takes the handler in DS:DX.
inline void DosSetVector(uint8_t vector, FarPointer handler) {
  asm volatile("movw %0, %%ax\n\tpushw %%ds\n\tmov %2, %%ds\n\tint $0x21\n\tpopw %%ds"
               :
               : "g"(static_cast<uint16_t>(0x2500 | vector)), "d"(handler.Offset),
                 "r"(handler.Segment)
               : "ax", "memory", "cc");
}

// The screen console lives in start.S; it keeps every register. (%w prints the
// 16-bit name of a register operand; a pointer to a constant text is an
// immediate.)
inline void WriteConsoleLine(const char* text) {
  asm volatile("movw %w0, %%si\n\tcallw IntroConsoleLine" : : "g"(text) : "si", "memory", "cc");
}

[[noreturn]] inline void ExitProcess(uint8_t code) {
  asm volatile("movb %0, %%al\n\tjmp IntroExit" : : "g"(code));
  __builtin_unreachable();
}

inline void CopyToTextMemory(const void* cells, uint16_t words) {
  asm volatile(
      "movw %w0, %%si\n\tmovw %1, %%cx\n\tpushw %%es\n\t"
      "movw $0xb800, %%di\n\tmovw %%di, %%es\n\txorw %%di, %%di\n\trep movsw\n\tpopw %%es"
      :
      : "g"(cells), "g"(words)
      : "si", "di", "cx", "memory");
}

inline FarPointer KeyboardInterruptEntry() {
  uint16_t offset;
  uint16_t segment;
  asm("movw $IntroKeyboardEntry, %0\n\tmov %%cs, %1" : "=r"(offset), "=r"(segment));
  return FarPointer{offset, segment};
}

}  // namespace platform
