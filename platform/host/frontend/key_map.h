// Host keys as the PC keyboard's scan code set 1, and the window's own hotkeys.
//
// Each key of the 101/102-key keyboard has a make code (one byte, or E0 and a
// byte for the keys the 84-key keyboard did not have: the separate arrows and
// editing keys, the right Ctrl and Alt, the keypad's Enter and slash); its break
// code adds 80h to every byte but the prefix. The keypad's 4 and 6 are 4Bh and
// 4Dh, the separate Left and Right arrows E0 4Bh and E0 4Dh. Print Screen and
// Pause send fixed sequences of their own.
//
// Alt+Enter, Ctrl+F5, Ctrl+Alt+F5 and Ctrl+F6 belong to the window. (Ctrl+Alt+F5
// starts and stops a recording where the desktop lets it through; X.org and
// the Wayland compositors take Ctrl+Alt+F1 to F12 to switch to a text console,
// so Ctrl+F6 does the same everywhere.) So that no part of them reaches
// the emulated keyboard, a Ctrl or Alt going down is held back until it is clear
// what it is for: the next other key sends it first, its own release sends it
// as a tap, and a hotkey swallows it (and its later release) altogether.
// Host autorepeats are dropped: the emulated keyboard repeats keys itself.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/host/frontend/keyboard_action.h"

namespace frontend {

enum class Hotkey : uint8_t { None, ToggleFullscreen, Screenshot, Record };

// The make code of a host key (empty for keys the PC keyboard does not have, and
// for Print Screen and Pause, which send sequences of their own).
std::vector<uint8_t> MakeCode(SDL_Scancode key);

class KeyTranslator {
 public:
  // One key event from the window: appends what the emulated keyboard is to do
  // and returns the hotkey it completes, if any.
  Hotkey Key(SDL_Scancode key, bool down, bool repeat, std::vector<KeyboardAction>& out);

  // The window lost the keyboard: every key the emulated keyboard holds comes up.
  void ReleaseAll(std::vector<KeyboardAction>& out);

 private:
  struct Modifier {
    SDL_Scancode Key;
    bool Held = false;
    bool Sent = false;      // its make code went to the emulated keyboard
    bool Consumed = false;  // part of a hotkey: never sent
  };
  Modifier* FindModifier(SDL_Scancode key);
  bool AnyHeld(SDL_Scancode a, SDL_Scancode b) const;
  bool AnySent(SDL_Scancode a, SDL_Scancode b) const;
  void FlushModifiers(std::vector<KeyboardAction>& out);

  Modifier modifiers_[4] = {
      {SDL_SCANCODE_LCTRL}, {SDL_SCANCODE_RCTRL}, {SDL_SCANCODE_LALT}, {SDL_SCANCODE_RALT}};
  std::vector<SDL_Scancode> swallowed_;  // hotkey keys whose release is dropped
  std::vector<SDL_Scancode> pressed_;    // keys whose make code was sent
};

}  // namespace frontend
