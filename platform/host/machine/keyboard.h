// The keyboard itself: sends scan code set 1 bytes to the controller, and repeats
// the last key held down (typematic) as the AT keyboard does after power-on
// (timing.h).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "platform/host/machine/keyboard_controller.h"
#include "platform/host/machine/timing.h"

namespace pc {

// What reaches the keyboard from outside (a key script, a frontend): a key goes
// down or comes up (`Bytes` its make code, with any E0 prefix), or bytes are
// sent to the controller as they stand.
struct KeyEvent {
  enum class Kind : uint8_t { Press, Release, Send };
  Kind What = Kind::Send;
  std::vector<uint8_t> Bytes;

  bool operator==(const KeyEvent&) const = default;
};

inline KeyEvent PressKey(std::vector<uint8_t> make) {
  return {KeyEvent::Kind::Press, std::move(make)};
}
inline KeyEvent ReleaseKey(std::vector<uint8_t> make) {
  return {KeyEvent::Kind::Release, std::move(make)};
}
inline KeyEvent SendBytes(std::vector<uint8_t> bytes) {
  return {KeyEvent::Kind::Send, std::move(bytes)};
}

class Keyboard {
 public:
  Keyboard(KeyboardController& controller, bool typematic)
      : controller_(controller), typematic_(typematic) {}

  // Takes an event at machine time `now`: a press starts the key's repeat, a
  // release sends its break code and stops it, bytes go as they are.
  void Apply(const KeyEvent& event, uint64_t now);

  // Sees every event given to the keyboard (not the repeats it makes itself),
  // as it is given.
  std::function<void(const KeyEvent&)> Observer;

  void Service(uint64_t now) {
    if (!repeating_.empty() && now >= nextRepeat_) Repeat(now);
  }
  uint64_t NextEvent() const {
    return repeating_.empty() ? std::numeric_limits<uint64_t>::max() : nextRepeat_;
  }

  // The break code of a key: 80h added to each byte but the prefixes.
  static std::vector<uint8_t> BreakCode(const std::vector<uint8_t>& make);

 private:
  void Press(const std::vector<uint8_t>& make, uint64_t now);
  void Release(const std::vector<uint8_t>& make);
  void Repeat(uint64_t now);
  void Transmit(const std::vector<uint8_t>& bytes);

  KeyboardController& controller_;
  bool typematic_;
  std::vector<uint8_t> repeating_;
  uint64_t nextRepeat_ = 0;
};

}  // namespace pc
