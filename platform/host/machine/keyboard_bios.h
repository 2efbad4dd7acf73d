// The BIOS keyboard interrupt (09h) of the emulated PC.
//
// It reads one byte from the keyboard controller, keeps the shift and lock
// flags (40:17, 40:18, 40:96), turns make codes into character/scan words in the
// type-ahead buffer (40:1E-40:3D, head 40:1A, tail 40:1C), and on Ctrl-Break
// empties the buffer, stores 0000h, sets 40:71 bit 7 and calls INT 1Bh. It ends
// the interrupt at the 8259A like the AT BIOS.
#pragma once

#include <cstdint>

#include "platform/host/machine/processor.h"

namespace pc {

class KeyboardBios {
 public:
  explicit KeyboardBios(Processor cpu) : cpu_(cpu) {}

  // The keyboard's type-ahead buffer and flags as after power-on.
  void PowerOn();
  // The interrupt service routine.
  void Interrupt();

 private:
  // The three flag bytes while one byte is taken.
  struct Flags {
    uint8_t Shift1, Shift2, Keyboard3;
  };
  void Take(uint8_t code, Flags& flags);
  void Break(Flags& flags);
  void Character(uint8_t key, bool extended, const Flags& flags);
  bool BufferPut(uint16_t word);

  Processor cpu_;
};

}  // namespace pc
