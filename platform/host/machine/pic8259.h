// The 8259A programmable interrupt controller at ports 20h/21h, as the PC BIOS
// leaves it: edge triggered, fully nested, vectors 08h-0Fh for IRQ 0-7.
//
// A request moves from the request register into service when the processor
// acknowledges it; while a level is in service it blocks itself and every lower
// priority until an end-of-interrupt command (20h to port 20h clears the highest
// level in service).
#pragma once

#include <cstdint>

#include "platform/host/machine/port_map.h"

namespace pc {

class Pic8259 {
 public:
  void Raise(int irq) { irr_ |= static_cast<uint8_t>(1u << irq); }
  // An unmasked request outranking everything in service is waiting.
  bool HasRequest() const;
  // Interrupt acknowledge: the highest request goes into service; gives its vector.
  uint8_t Acknowledge();

  uint8_t Read(uint16_t port) const;
  void Write(uint16_t port, uint8_t value);
  // On the bus, at 20h and 21h.
  void Attach(PortMap& ports) { ports.Register(0x20, 0x21, *this); }
  uint8_t Read(uint16_t port, uint64_t) { return Read(port); }
  void Write(uint16_t port, uint8_t value, uint64_t) { Write(port, value); }

  uint8_t Requests() const { return irr_; }
  uint8_t InService() const { return isr_; }

 private:
  uint8_t irr_ = 0;
  uint8_t isr_ = 0;
  uint8_t imr_ = 0xB8;  // the BIOS enables the timer, keyboard, cascade and floppy
  uint8_t vectorBase_ = 0x08;
  bool readIsr_ = false;
  int initStep_ = 0;  // ICW2..ICW4 still expected after an ICW1
  bool expectIcw3_ = false;
  bool expectIcw4_ = false;
};

}  // namespace pc
