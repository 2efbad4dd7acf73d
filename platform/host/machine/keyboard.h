// The keyboard itself: sends scan code set 1 bytes to the controller, and repeats
// the last key held down (typematic) as the AT keyboard does after power-on:
// 500 ms delay, then 10.9 make codes a second.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "platform/host/machine/keyboard_controller.h"

namespace host {

class Keyboard {
 public:
  static constexpr uint64_t TypematicDelay = 500'000'000;
  static constexpr uint64_t TypematicPeriod = 91'743'119;  // 1 / 10.9 s

  Keyboard(KeyboardController& controller, bool typematic)
      : controller_(controller), typematic_(typematic) {}

  // A key goes down (`make` is its make code, with any E0 prefix) or comes up.
  void Press(const std::vector<uint8_t>& make, uint64_t now);
  void Release(const std::vector<uint8_t>& make, uint64_t now);
  // Bytes sent as they are.
  void Send(const std::vector<uint8_t>& bytes);

  // Sees every Press, Release and Send given to the keyboard (not the repeats
  // it makes itself), as it is given.
  enum class Event : uint8_t { Press, Release, Send };
  std::function<void(Event, const std::vector<uint8_t>&)> Observer;

  void Service(uint64_t now) {
    if (!repeating_.empty() && now >= nextRepeat_) Repeat(now);
  }
  uint64_t NextEvent() const {
    return repeating_.empty() ? std::numeric_limits<uint64_t>::max() : nextRepeat_;
  }

  // The break code of a key: 80h added to each byte but the prefixes.
  static std::vector<uint8_t> BreakCode(const std::vector<uint8_t>& make);

 private:
  void Repeat(uint64_t now);
  void Transmit(const std::vector<uint8_t>& bytes);

  KeyboardController& controller_;
  bool typematic_;
  std::vector<uint8_t> repeating_;
  uint64_t nextRepeat_ = 0;
};

}  // namespace host
