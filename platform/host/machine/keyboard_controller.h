// The 8042 keyboard controller of the AT: the keyboard's bytes reach the
// processor one at a time through its output buffer at port 60h, each one
// raising IRQ 1 as it arrives. Port 64h gives the status (bit 0: output buffer
// full) and takes commands (ADh/AEh disable/enable the keyboard interface).
//
// The next byte waits until the previous one was read, then follows after
// `byteGap` nanoseconds (0 on the virtual clock: at once).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>

#include "platform/host/machine/pic8259.h"
#include "platform/host/machine/port_map.h"

namespace pc {

class KeyboardController {
 public:
  KeyboardController(Pic8259& pic, uint64_t byteGap) : pic_(pic), byteGap_(byteGap) {}

  // Bytes sent by the keyboard.
  void Receive(uint8_t byte) { queue_.push_back(byte); }

  // Moves the next byte into the output buffer once it may go.
  void Service(uint64_t now) {
    if (!full_ && enabled_ && !queue_.empty() && now >= nextOffer_) Offer();
  }
  // When Service will next have something to do (UINT64_MAX: nothing waiting).
  uint64_t NextEvent() const {
    if (full_ || !enabled_ || queue_.empty()) return std::numeric_limits<uint64_t>::max();
    return nextOffer_;
  }

  uint8_t Read(uint16_t port, uint64_t now);
  void Write(uint16_t port, uint8_t value);
  void Write(uint16_t port, uint8_t value, uint64_t) { Write(port, value); }
  // On the bus, at 60h (data) and 64h (status and commands).
  void Attach(PortMap& ports) {
    ports.Register(0x60, 0x60, *this);
    ports.Register(0x64, 0x64, *this);
  }

  bool OutputFull() const { return full_; }
  size_t Waiting() const { return queue_.size(); }

 private:
  void Offer();

  Pic8259& pic_;
  uint64_t byteGap_;
  std::deque<uint8_t> queue_;
  uint8_t output_ = 0;
  bool full_ = false;
  bool enabled_ = true;
  uint64_t nextOffer_ = 0;
};

}  // namespace pc
