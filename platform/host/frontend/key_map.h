// Host keys as the PC keyboard's scan code set 1, and the window's own hotkeys.
//
// A host key is named by its USB HID usage on the keyboard page (07h). SDL's
// scancodes are those numbers, and the DOM's KeyboardEvent.code names stand for
// them too, so the window and the web page share this one table.
//
// Each key of the 101/102-key keyboard has a make code (one byte, or E0 and a
// byte for the keys the 84-key keyboard did not have: the separate arrows and
// editing keys, the right Ctrl and Alt, the keypad's Enter and slash); its break
// code adds 80h to every byte but the prefix. The keypad's 4 and 6 are 4Bh and
// 4Dh, the separate Left and Right arrows E0 4Bh and E0 4Dh. Print Screen and
// Ctrl+Pause (Break) send fixed sequences of their own.
//
// Alt+Enter and Ctrl+F5 belong to the window (the page takes them alike: full
// screen, a PNG of the frame shown), and so do Ctrl+Alt+F5 and Ctrl+F6 (the
// window's recording; Ctrl+Alt+F5 where the desktop lets it through: X.org and
// the Wayland compositors take Ctrl+Alt+F1 to F12 to switch to a text console,
// so Ctrl+F6 does the same everywhere); where the translator is asked for them
// (the window), so do Pause or Ctrl+F9 (pause), Ctrl+F10 (one frame), Ctrl+F11
// and Ctrl+F12 (slower, faster), and Ctrl+F7 (the x-ray view), Ctrl+Pause
// staying the PC's Break. So that no
// part of them reaches
// the emulated keyboard, a Ctrl or Alt going down is held back until it is clear
// what it is for: the next other key sends it first, its own release sends it
// as a tap, and a hotkey swallows it (and its later release) altogether.
// Host autorepeats are dropped: the emulated keyboard repeats keys itself.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/machine/keyboard.h"

namespace frontend {

enum class Hotkey : uint8_t {
  None,
  ToggleFullscreen,
  Screenshot,
  Record,
  Pause,  // pause or go on
  Step,   // one displayed frame (pauses a running machine)
  Slower,
  Faster,
  Xray,  // the x-ray view on or off
};

// A USB HID keyboard usage (SDL_Scancode gives the same numbers); 0: none.
using HostKey = int;

// The keys the translator itself looks at.
namespace keys {
constexpr HostKey Enter = 40;
constexpr HostKey F5 = 62;
constexpr HostKey F6 = 63;
constexpr HostKey F7 = 64;
constexpr HostKey F9 = 66;
constexpr HostKey F10 = 67;
constexpr HostKey F11 = 68;
constexpr HostKey F12 = 69;
constexpr HostKey PrintScreen = 70;
constexpr HostKey Pause = 72;
constexpr HostKey KeypadEnter = 88;
constexpr HostKey LeftCtrl = 224;
constexpr HostKey LeftAlt = 226;
constexpr HostKey RightCtrl = 228;
constexpr HostKey RightAlt = 230;
}  // namespace keys

// The make code of a host key (empty for keys the PC keyboard does not have, and
// for Print Screen and Pause, which send sequences of their own).
std::vector<uint8_t> MakeCode(HostKey key);

// The host key a KeyboardEvent.code names ("ArrowLeft", "Numpad4", "KeyA"), or 0
// for codes the PC keyboard does not have.
HostKey KeyFromDomCode(const char* code);

class KeyTranslator {
 public:
  // `runKeys`: Pause and Ctrl+F9 to Ctrl+F12 are hotkeys (pause, one frame,
  // slower, faster), not the PC's.
  explicit KeyTranslator(bool runKeys = false) : runKeys_(runKeys) {}

  // One key event from the window or the page: appends what the emulated keyboard is to do
  // and returns the hotkey it completes, if any.
  Hotkey Key(HostKey key, bool down, bool repeat, std::vector<pc::KeyEvent>& out);

  // The window or the page lost the keyboard: every key the emulated keyboard holds comes up.
  void ReleaseAll(std::vector<pc::KeyEvent>& out);

 private:
  struct Modifier {
    HostKey Key;
    bool Held = false;
    bool Sent = false;      // its make code went to the emulated keyboard
    bool Consumed = false;  // part of a hotkey: never sent
  };
  Modifier* FindModifier(HostKey key);
  bool AnyHeld(HostKey a, HostKey b) const;
  bool AnySent(HostKey a, HostKey b) const;
  void FlushModifiers(std::vector<pc::KeyEvent>& out);

  bool runKeys_;
  Modifier modifiers_[4] = {{keys::LeftCtrl}, {keys::RightCtrl}, {keys::LeftAlt}, {keys::RightAlt}};
  std::vector<HostKey> swallowed_;  // hotkey keys whose release is dropped
  std::vector<HostKey> pressed_;    // keys whose make code was sent
};

}  // namespace frontend
