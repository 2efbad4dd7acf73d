// The program's only way to the machine.
//
// Everything the intro does to the hardware goes through the operations declared
// here: port I/O, the interrupt flag, the few video BIOS and DOS services it uses,
// the screen console, the block copy into text memory and the keyboard
// interrupt's entry. Each build supplies "platform_impl.h" from its own folder:
// platform/dos/ defines them as inline port instructions and `int` calls,
// platform/host/ forwards them to the emulated PC.
//
// Program code built on this header is freestanding: no heap, no exceptions, no
// RTTI, no library calls. It must compile both for the 16-bit DOS target and for
// the host.
#pragma once

#include <stdint.h>

namespace platform {

// A real-mode far address, as stored in the interrupt vector table.
struct FarPointer {
  uint16_t Offset;
  uint16_t Segment;
};

// What the video BIOS's "return EGA information" service leaves in BL and CL.
struct EgaInformation {
  uint8_t Bl;
  uint8_t Cl;
};

// Processor I/O ports. A 16-bit write puts the low byte on `port` and the high
// byte on `port + 1`, as an index/value pair reaches an adapter register.
inline uint8_t InByte(uint16_t port);
inline void OutByte(uint16_t port, uint8_t value);
inline uint16_t InWord(uint16_t port);
inline void OutWord(uint16_t port, uint16_t value);

// The processor's interrupt flag (cli / sti).
inline void DisableInterrupts();
inline void EnableInterrupts();

// Video BIOS, interrupt 10h.
inline void BiosSetVideoMode(uint8_t mode);                                 // AH=00h
inline void BiosSetCursorPosition(uint8_t page, uint8_t row, uint8_t col);  // AH=02h
inline EgaInformation BiosEgaInformation();                                 // AH=12h BL=10h
inline uint8_t BiosDisplayCombination();                                    // AX=1A00h, gives AL
inline void BiosSetBlinking(uint8_t blink);  // AX=1003h, BL: 0 bright backgrounds, 1 blink

// DOS, interrupt 21h: get (35h) and set (25h) an interrupt vector.
inline FarPointer DosGetVector(uint8_t vector);
inline void DosSetVector(uint8_t vector, FarPointer handler);

// The screen console: `text` (zero-terminated) at the BIOS cursor in the start-up
// attribute, then CR LF. A Ctrl-Break caught before is acted on right after it.
inline void WriteConsoleLine(const char* text);

// Ends the process with `code` (DOS function 4Ch). Never returns.
[[noreturn]] inline void ExitProcess(uint8_t code);

// A byte of the program image that the picture tool's pack sets when it puts a
// picture in (its mode); on the emulated PC, the one --picture gives.
inline uint8_t ReadImageByte(const uint8_t& byte);

// Copies `words` 16-bit cells to colour text memory from B800h:0000 upwards.
inline void CopyToTextMemory(const void* cells, uint16_t words);

// The far address of the keyboard interrupt's entry. The entry saves the
// interrupted code's registers, makes the program's data addressable, calls
// `KeyboardHandler()` (the program's own body of the service routine), restores
// the registers and returns with iret.
inline FarPointer KeyboardInterruptEntry();

}  // namespace platform

// The body of the keyboard interrupt service routine, defined by the program.
void KeyboardHandler();

// Storage of the program's variables. A DOS start-up clears the BSS; the host
// start-up clears exactly this section before each run, so every variable the
// program owns is declared with it.
#define PROGRAM_VARIABLE __attribute__((section("intro_bss")))

#include "platform_impl.h"
