// Where the emulated screen shows (--display).
#pragma once

#include <cstdint>

namespace frontend {

enum class DisplayKind : uint8_t {
  Auto,      // the window when a display can be opened, else the terminal
  Window,    // an SDL window
  Terminal,  // the text cells in this terminal
  None,      // nowhere: headless, on the virtual clock
};

// The option's word for it ("window").
constexpr const char* DisplayName(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::Window:
      return "window";
    case DisplayKind::Terminal:
      return "terminal";
    case DisplayKind::None:
      return "none";
    case DisplayKind::Auto:
      break;
  }
  return "auto";
}

}  // namespace frontend
