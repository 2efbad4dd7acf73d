// What a frontend asks of the emulated keyboard.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "platform/host/machine/keyboard.h"

namespace frontend {

struct KeyboardAction {
  enum class Kind : uint8_t { Press, Release, Send };
  Kind What = Kind::Send;
  std::vector<uint8_t> Bytes;  // the make code for Press/Release, else the bytes to send

  bool operator==(const KeyboardAction&) const = default;
};

// For test failures: "press E0 4D".
inline void PrintTo(const KeyboardAction& a, std::ostream* os) {
  *os << (a.What == KeyboardAction::Kind::Press     ? "press"
          : a.What == KeyboardAction::Kind::Release ? "release"
                                                    : "send");
  static const char* const Hex = "0123456789ABCDEF";
  for (uint8_t b : a.Bytes) *os << ' ' << Hex[b >> 4] << Hex[b & 15];
}

inline KeyboardAction PressKey(std::vector<uint8_t> make) {
  return {KeyboardAction::Kind::Press, std::move(make)};
}
inline KeyboardAction ReleaseKey(std::vector<uint8_t> make) {
  return {KeyboardAction::Kind::Release, std::move(make)};
}
inline KeyboardAction SendBytes(std::vector<uint8_t> bytes) {
  return {KeyboardAction::Kind::Send, std::move(bytes)};
}

// Hands the actions to the keyboard (presses and releases at machine time `now`).
inline void Apply(const std::vector<KeyboardAction>& actions, host::Keyboard& keyboard,
                  uint64_t now) {
  for (const KeyboardAction& a : actions) {
    switch (a.What) {
      case KeyboardAction::Kind::Press:
        keyboard.Press(a.Bytes, now);
        break;
      case KeyboardAction::Kind::Release:
        keyboard.Release(a.Bytes, now);
        break;
      case KeyboardAction::Kind::Send:
        keyboard.Send(a.Bytes);
        break;
    }
  }
}

}  // namespace frontend
