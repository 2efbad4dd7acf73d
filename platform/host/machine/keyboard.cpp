#include "platform/host/machine/keyboard.h"

#include <limits>

namespace host {

std::vector<uint8_t> Keyboard::BreakCode(const std::vector<uint8_t>& make) {
  std::vector<uint8_t> out = make;
  for (uint8_t& b : out)
    if (b != 0xE0 && b != 0xE1) b = static_cast<uint8_t>(b | 0x80);
  return out;
}

void Keyboard::Transmit(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) controller_.Receive(b);
}

void Keyboard::Send(const std::vector<uint8_t>& bytes) {
  if (Observer) Observer(Event::Send, bytes);
  Transmit(bytes);
}

void Keyboard::Press(const std::vector<uint8_t>& make, uint64_t now) {
  if (Observer) Observer(Event::Press, make);
  Transmit(make);
  if (typematic_) {
    repeating_ = make;
    nextRepeat_ = now + TypematicDelay;
  }
}

void Keyboard::Release(const std::vector<uint8_t>& make, uint64_t) {
  if (Observer) Observer(Event::Release, make);
  Transmit(BreakCode(make));
  if (repeating_ == make) repeating_.clear();
}

void Keyboard::Repeat(uint64_t now) {
  while (!repeating_.empty() && now >= nextRepeat_) {
    Transmit(repeating_);
    nextRepeat_ += TypematicPeriod;
  }
}

}  // namespace host
