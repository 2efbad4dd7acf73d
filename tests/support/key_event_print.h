// How a key event shows in a test's failure: "press E0 4D".
#pragma once

#include <ostream>

#include "lib/files/message_text.h"
#include "platform/host/machine/keyboard.h"

namespace pc {

inline void PrintTo(const KeyEvent& event, std::ostream* os) {
  *os << (event.What == KeyEvent::Kind::Press     ? "press"
          : event.What == KeyEvent::Kind::Release ? "release"
                                                  : "send");
  for (uint8_t b : event.Bytes) *os << ' ' << host::HexByte(b, true);
}

}  // namespace pc
