#include "platform/host/machine/keyboard_controller.h"

#include <limits>

namespace pc {

void KeyboardController::Offer() {
  output_ = queue_.front();
  queue_.pop_front();
  full_ = true;
  pic_.Raise(1);
}

uint8_t KeyboardController::Read(uint16_t port, uint64_t now) {
  if (port == 0x64) {
    return static_cast<uint8_t>(0x14 | (full_ ? 0x01 : 0x00));  // system flag, unlocked
  }
  if (full_) {
    full_ = false;
    nextOffer_ = now + byteGap_;
  }
  return output_;
}

void KeyboardController::Write(uint16_t port, uint8_t value) {
  if (port == 0x64) {
    if (value == 0xAD) enabled_ = false;
    if (value == 0xAE) enabled_ = true;
  }
  // Bytes for the keyboard itself (LEDs, typematic rate) are not modelled.
}

}  // namespace pc
