/*
 * Turns key events into scan code bytes for the controller and repeats at most one key, the last
 * pressed, by machine time.
 */
#include "platform/host/machine/keyboard.h"

#include <limits>

namespace pc {

std::vector<uint8_t> Keyboard::BreakCode(const std::vector<uint8_t>& make) {
  std::vector<uint8_t> out = make;
  // Right arrow, E0 4D, becomes E0 CD.
  for (uint8_t& b : out)
    if (b != 0xE0 && b != 0xE1) b = static_cast<uint8_t>(b | 0x80);
  return out;
}

void Keyboard::Transmit(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) controller_.Receive(b);
}

void Keyboard::Apply(const KeyEvent& event, uint64_t now) {
  if (Observer) Observer(event);
  switch (event.What) {
    case KeyEvent::Kind::Press:
      Press(event.Bytes, now);
      break;
    case KeyEvent::Kind::Release:
      Release(event.Bytes);
      break;
    case KeyEvent::Kind::Send:
      Transmit(event.Bytes);
      break;
  }
}

void Keyboard::Press(const std::vector<uint8_t>& make, uint64_t now) {
  Transmit(make);
  if (typematic_) {
    repeating_ = make;
    nextRepeat_ = now + timing::TypematicDelay;
  }
}

void Keyboard::Release(const std::vector<uint8_t>& make) {
  Transmit(BreakCode(make));
  // Letting go of another key leaves the repeat running.
  if (repeating_ == make) repeating_.clear();
}

void Keyboard::Repeat(uint64_t now) {
  while (!repeating_.empty() && now >= nextRepeat_) {
    Transmit(repeating_);
    // Counted from the due time, not from `now`, so a late call sends the missed repeats and the
    // rate doesn't drift.
    nextRepeat_ += timing::TypematicPeriod;
  }
}

}  // namespace pc
