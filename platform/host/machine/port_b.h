// System control port B (61h). Bits 0-3 are latched (timer 2 gate, speaker data,
// parity checks); reading gives them with bit 4, the refresh request toggle
// (every 15.085 us), and bit 5, timer 2's output. Bit 7 written as 1 and then 0
// is the keyboard acknowledge pulse of the PC/XT, which the intro's handler
// still sends; the AT's 8042 does not need it, so here it is only counted.
#pragma once

#include <cstdint>

#include "platform/host/machine/port_map.h"
#include "platform/host/machine/timing.h"

namespace pc {

class PortB {
 public:
  uint8_t Read(uint64_t now) const {
    const bool refresh = (now / timing::RefreshToggle) & 1;
    return static_cast<uint8_t>((latched_ & 0x0F) | (refresh ? 0x10 : 0) | (bit7_ ? 0x80 : 0));
  }
  void Write(uint8_t value) {
    const bool high = value & 0x80;
    if (bit7_ && !high) ++pulses_;
    bit7_ = high;
    latched_ = value & 0x0F;
  }
  uint64_t AcknowledgePulses() const { return pulses_; }
  // On the bus, at 61h.
  void Attach(PortMap& ports) { ports.Register(0x61, 0x61, *this); }
  uint8_t Read(uint16_t, uint64_t now) { return Read(now); }
  void Write(uint16_t, uint8_t value, uint64_t) { Write(value); }

 private:
  uint8_t latched_ = 0;
  bool bit7_ = false;
  uint64_t pulses_ = 0;
};

}  // namespace pc
