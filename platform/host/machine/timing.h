// Every cost and rate of the emulated PC, in one place, with where it comes
// from.
//
// Costs are what processor actions take on the machine's clock (the virtual
// clock moves by them; on the real-time clock they pass anyway). They are not
// measured from one PC: they are round figures of the right size for an AT-class
// machine, chosen so that a run's timing is plausible and, on the virtual clock,
// always the same. Rates are the hardware's own.
#pragma once

#include <cstdint>

namespace pc::timing {

constexpr uint64_t NsPerSecond = 1'000'000'000;

// --- Costs of the processor's actions (ns) --------------------------------

// An IN or OUT on the ISA bus: about 1 us, the bus's 8-bit I/O cycle with its
// wait states at 8 MHz (IBM AT technical reference, bus timing).
constexpr uint64_t IoCycle = 1'000;
// A word moved into display memory by a block move: the adapter's memory on
// the ISA bus is slower than the processor's (rep movsw to B800h).
constexpr uint64_t DisplayMemoryWord = 500;
// A BIOS or DOS service call (int 10h, int 21h), its dispatch and return.
constexpr uint64_t ServiceCall = 10'000;
// The video BIOS's mode set: every register programmed and 32 KB of text
// memory cleared, some 2 ms.
constexpr uint64_t ModeSet = 2'000'000;
// One character of the screen console, written into text memory with the
// cursor's bookkeeping (DOS's console output through the BIOS).
constexpr uint64_t ConsoleCharacter = 2'000;

// --- Rates ------------------------------------------------------------------

// The AT keyboard's typematic defaults after power-on: a 500 ms delay, then
// 10.9 make codes a second (IBM AT technical reference, keyboard).
constexpr uint64_t TypematicDelay = 500'000'000;
constexpr uint64_t TypematicPeriod = 91'743'119;  // 1 / 10.9 s
// Port 61h bit 4 toggles with each DRAM refresh request of timer channel 1:
// every 15.085 us (18 counts of 1.193182 MHz, the AT BIOS's setting).
constexpr uint64_t RefreshToggle = 15'085;

// The display adapters' dot clocks (Hz), chosen by miscellaneous output bits
// 3-2 on the EGA and VGA (IBM EGA and VGA technical references; FreeVGA).
constexpr uint64_t VgaDotClock25 = 25'175'000;  // 640 dots a line, 8-dot characters
constexpr uint64_t VgaDotClock28 = 28'322'000;  // 720 dots a line, 9-dot characters
constexpr uint64_t EgaDotClock14 = 14'318'180;  // the colour display's 200 lines
constexpr uint64_t EgaDotClock16 = 16'257'000;  // the enhanced colour display's 350 lines
constexpr uint64_t MdaDotClock = 16'257'000;    // the monochrome display's 9-dot characters

}  // namespace pc::timing
