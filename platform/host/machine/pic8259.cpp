/*
 * Arbitrates interrupt requests with one bit per IRQ in the request, in-service and mask bytes.
 * Port 20h ends interrupts, selects the register read back or starts an initialisation, whose
 * remaining bytes port 21h takes before it accepts masks again.
 */
#include "platform/host/machine/pic8259.h"

namespace pc {

namespace {
// Bit 0 has the highest priority; 8 means no bit set and ranks below every real level.
int Highest(uint8_t bits) {
  for (int i = 0; i < 8; ++i)
    if (bits & (1u << i)) return i;
  return 8;
}
}  // namespace

bool Pic8259::HasRequest() const {
  const int request = Highest(static_cast<uint8_t>(irr_ & ~imr_));
  // With IRQ 1 in service, IRQ 0 still passes but IRQ 1 and 2 wait.
  return request < 8 && request < Highest(isr_);
}

// Call only after HasRequest returned true: with nothing pending, `request` would be 8, outside
// the eight vectors.
uint8_t Pic8259::Acknowledge() {
  const int request = Highest(static_cast<uint8_t>(irr_ & ~imr_));
  irr_ = static_cast<uint8_t>(irr_ & ~(1u << request));
  isr_ = static_cast<uint8_t>(isr_ | (1u << request));
  return static_cast<uint8_t>(vectorBase_ + request);
}

uint8_t Pic8259::Read(uint16_t port) const {
  if (port == 0x21) return imr_;
  return readIsr_ ? isr_ : irr_;
}

void Pic8259::Write(uint16_t port, uint8_t value) {
  if (port == 0x20) {
    if (value & 0x10) {  // ICW1
      initStep_ = 2;
      // For example, 11h makes port 21h expect three more bytes, 13h only two.
      expectIcw3_ = !(value & 0x02);
      expectIcw4_ = value & 0x01;
      imr_ = 0;
      isr_ = 0;
      readIsr_ = false;
    } else if (value & 0x08) {  // OCW3
      if (value & 0x02) readIsr_ = value & 0x01;
    } else {  // OCW2
      const uint8_t command = value & 0xE0;
      if (command == 0x20) {
        const int level = Highest(isr_);
        if (level < 8) isr_ = static_cast<uint8_t>(isr_ & ~(1u << level));
      } else if (command == 0x60) {
        // Ends the level named in the low three bits: 61h clears IRQ 1.
        isr_ = static_cast<uint8_t>(isr_ & ~(1u << (value & 0x07)));
      }
    }
    return;
  }
  // Port 21h: the rest of an initialisation, else the mask.
  if (initStep_ == 2) {
    vectorBase_ = value & 0xF8;
    initStep_ = expectIcw3_ ? 3 : (expectIcw4_ ? 4 : 0);
  } else if (initStep_ == 3) {
    initStep_ = expectIcw4_ ? 4 : 0;
  } else if (initStep_ == 4) {
    initStep_ = 0;
  } else {
    imr_ = value;
  }
}

}  // namespace pc
