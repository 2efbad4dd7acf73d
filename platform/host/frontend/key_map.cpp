/*
 * Translates host key events into what the emulated keyboard is to do, and picks out the hotkeys.
 * Key handles the modifiers first, then releases, then repeated presses, then hotkeys, and only
 * what is left goes to the PC. Each ordinary key that is down sits in either pressed_ or
 * swallowed_, which decides whether its release is passed on. The four Ctrl and Alt keys have
 * states of their own instead, while Shift is an ordinary key here.
 */
#include "platform/host/frontend/key_map.h"

#include <algorithm>
#include <cstring>

namespace frontend {

namespace {

struct Entry {
  HostKey Key;
  const char* DomCode;  // its KeyboardEvent.code
  uint8_t Prefix;       // 0 or E0h
  uint8_t Code;
};

// Searched from the top by both lookups, by name or by host key. The prefix tells twins apart: 224
// (left Ctrl) gives 1D, and 228 (right Ctrl) gives E0 1D.
constexpr Entry Table[] = {
    {41, "Escape", 0, 0x01},
    {30, "Digit1", 0, 0x02},
    {31, "Digit2", 0, 0x03},
    {32, "Digit3", 0, 0x04},
    {33, "Digit4", 0, 0x05},
    {34, "Digit5", 0, 0x06},
    {35, "Digit6", 0, 0x07},
    {36, "Digit7", 0, 0x08},
    {37, "Digit8", 0, 0x09},
    {38, "Digit9", 0, 0x0A},
    {39, "Digit0", 0, 0x0B},
    {45, "Minus", 0, 0x0C},
    {46, "Equal", 0, 0x0D},
    {42, "Backspace", 0, 0x0E},
    {43, "Tab", 0, 0x0F},
    {20, "KeyQ", 0, 0x10},
    {26, "KeyW", 0, 0x11},
    {8, "KeyE", 0, 0x12},
    {21, "KeyR", 0, 0x13},
    {23, "KeyT", 0, 0x14},
    {28, "KeyY", 0, 0x15},
    {24, "KeyU", 0, 0x16},
    {12, "KeyI", 0, 0x17},
    {18, "KeyO", 0, 0x18},
    {19, "KeyP", 0, 0x19},
    {47, "BracketLeft", 0, 0x1A},
    {48, "BracketRight", 0, 0x1B},
    {40, "Enter", 0, 0x1C},
    {224, "ControlLeft", 0, 0x1D},
    {4, "KeyA", 0, 0x1E},
    {22, "KeyS", 0, 0x1F},
    {7, "KeyD", 0, 0x20},
    {9, "KeyF", 0, 0x21},
    {10, "KeyG", 0, 0x22},
    {11, "KeyH", 0, 0x23},
    {13, "KeyJ", 0, 0x24},
    {14, "KeyK", 0, 0x25},
    {15, "KeyL", 0, 0x26},
    {51, "Semicolon", 0, 0x27},
    {52, "Quote", 0, 0x28},
    {53, "Backquote", 0, 0x29},
    {225, "ShiftLeft", 0, 0x2A},
    {49, "Backslash", 0, 0x2B},
    {29, "KeyZ", 0, 0x2C},
    {27, "KeyX", 0, 0x2D},
    {6, "KeyC", 0, 0x2E},
    {25, "KeyV", 0, 0x2F},
    {5, "KeyB", 0, 0x30},
    {17, "KeyN", 0, 0x31},
    {16, "KeyM", 0, 0x32},
    {54, "Comma", 0, 0x33},
    {55, "Period", 0, 0x34},
    {56, "Slash", 0, 0x35},
    {229, "ShiftRight", 0, 0x36},
    {85, "NumpadMultiply", 0, 0x37},
    {226, "AltLeft", 0, 0x38},
    {44, "Space", 0, 0x39},
    {57, "CapsLock", 0, 0x3A},
    {58, "F1", 0, 0x3B},
    {59, "F2", 0, 0x3C},
    {60, "F3", 0, 0x3D},
    {61, "F4", 0, 0x3E},
    {62, "F5", 0, 0x3F},
    {63, "F6", 0, 0x40},
    {64, "F7", 0, 0x41},
    {65, "F8", 0, 0x42},
    {66, "F9", 0, 0x43},
    {67, "F10", 0, 0x44},
    {83, "NumLock", 0, 0x45},
    {71, "ScrollLock", 0, 0x46},
    {95, "Numpad7", 0, 0x47},
    {96, "Numpad8", 0, 0x48},
    {97, "Numpad9", 0, 0x49},
    {86, "NumpadSubtract", 0, 0x4A},
    {92, "Numpad4", 0, 0x4B},
    {93, "Numpad5", 0, 0x4C},
    {94, "Numpad6", 0, 0x4D},
    {87, "NumpadAdd", 0, 0x4E},
    {89, "Numpad1", 0, 0x4F},
    {90, "Numpad2", 0, 0x50},
    {91, "Numpad3", 0, 0x51},
    {98, "Numpad0", 0, 0x52},
    {99, "NumpadDecimal", 0, 0x53},
    {100, "IntlBackslash", 0, 0x56},
    {68, "F11", 0, 0x57},
    {69, "F12", 0, 0x58},
    {88, "NumpadEnter", 0xE0, 0x1C},
    {228, "ControlRight", 0xE0, 0x1D},
    {84, "NumpadDivide", 0xE0, 0x35},
    {230, "AltRight", 0xE0, 0x38},
    {74, "Home", 0xE0, 0x47},
    {82, "ArrowUp", 0xE0, 0x48},
    {75, "PageUp", 0xE0, 0x49},
    {80, "ArrowLeft", 0xE0, 0x4B},
    {79, "ArrowRight", 0xE0, 0x4D},
    {77, "End", 0xE0, 0x4F},
    {81, "ArrowDown", 0xE0, 0x50},
    {78, "PageDown", 0xE0, 0x51},
    {73, "Insert", 0xE0, 0x52},
    {76, "Delete", 0xE0, 0x53},
    {227, "MetaLeft", 0xE0, 0x5B},
    {231, "MetaRight", 0xE0, 0x5C},
    {101, "ContextMenu", 0xE0, 0x5D},
};

// Keys the PC keyboard has that send sequences of their own.
struct Named {
  HostKey Key;
  const char* DomCode;
};
// Kept out of Table so that MakeCode returns empty for them, while KeyFromDomCode still knows
// their names.
constexpr Named Unmapped[] = {{keys::PrintScreen, "PrintScreen"}, {keys::Pause, "Pause"}};

const std::vector<uint8_t> PrintScreenMake = {0xE0, 0x2A, 0xE0, 0x37};
// The make sequence undone in reverse order: 37h comes up as B7h, then 2Ah as AAh.
const std::vector<uint8_t> PrintScreenBreak = {0xE0, 0xB7, 0xE0, 0xAA};
// This and CtrlBreakMake already contain their break codes (1D 45 then 9D C5; 46 then C6), so
// letting go of Pause sends nothing more.
const std::vector<uint8_t> PauseMake = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
const std::vector<uint8_t> CtrlBreakMake = {0xE0, 0x46, 0xE0, 0xC6};

}  // namespace

HostKey KeyFromDomCode(const char* code) {
  if (code == nullptr) return 0;
  for (const Entry& e : Table)
    if (std::strcmp(e.DomCode, code) == 0) return e.Key;
  for (const Named& n : Unmapped)
    if (std::strcmp(n.DomCode, code) == 0) return n.Key;
  return 0;
}

std::vector<uint8_t> MakeCode(HostKey key) {
  for (const Entry& e : Table) {
    if (e.Key != key) continue;
    if (e.Prefix != 0) return {e.Prefix, e.Code};
    return {e.Code};
  }
  return {};
}

KeyTranslator::Modifier* KeyTranslator::FindModifier(HostKey key) {
  for (Modifier& m : modifiers_)
    if (m.Key == key) return &m;
  return nullptr;
}

bool KeyTranslator::AnyHeld(HostKey a, HostKey b) const {
  for (const Modifier& m : modifiers_)
    if ((m.Key == a || m.Key == b) && m.Held) return true;
  return false;
}

bool KeyTranslator::AnySent(HostKey a, HostKey b) const {
  for (const Modifier& m : modifiers_)
    if ((m.Key == a || m.Key == b) && m.Sent) return true;
  return false;
}

void KeyTranslator::FlushModifiers(std::vector<pc::KeyEvent>& out) {
  for (Modifier& m : modifiers_) {
    // Sends the modifiers held back so far, in the order of modifiers_ rather than the order they
    // were pressed. Setting Sent keeps a second key from sending them again, and a consumed one
    // stays hidden until it is released.
    if (m.Held && !m.Sent && !m.Consumed) {
      out.push_back(pc::PressKey(MakeCode(m.Key)));
      m.Sent = true;
    }
  }
}

Hotkey KeyTranslator::Key(HostKey key, bool down, bool repeat, std::vector<pc::KeyEvent>& out) {
  if (repeat) return Hotkey::None;

  if (Modifier* m = FindModifier(key)) {
    if (down) {
      // A second press without a release between is ignored, since starting over would forget that
      // the make code was sent.
      if (!m->Held) *m = Modifier{key, true, false, false};
    } else if (m->Held) {
      // Three ways up: a sent modifier gets its break code, an untouched one becomes a tap (press
      // and release together), and a consumed one leaves no trace.
      if (m->Sent) {
        out.push_back(pc::ReleaseKey(MakeCode(key)));
      } else if (!m->Consumed) {
        out.push_back(pc::PressKey(MakeCode(key)));
        out.push_back(pc::ReleaseKey(MakeCode(key)));
      }
      *m = Modifier{key};
    }
    return Hotkey::None;
  }

  if (!down) {
    // The release of a hotkey's key is dropped, because the PC never saw the press.
    const auto s = std::find(swallowed_.begin(), swallowed_.end(), key);
    if (s != swallowed_.end()) {
      swallowed_.erase(s);
      return Hotkey::None;
    }
    const auto p = std::find(pressed_.begin(), pressed_.end(), key);
    // A release whose press is not on record, such as one that comes after ReleaseAll, must not
    // send a stray break code.
    if (p == pressed_.end()) return Hotkey::None;
    pressed_.erase(p);
    if (key == keys::PrintScreen) {
      out.push_back(pc::SendBytes(PrintScreenBreak));
    } else if (key != keys::Pause) {
      out.push_back(pc::ReleaseKey(MakeCode(key)));
    }
    return Hotkey::None;
  }

  // Catches a second press that does not carry the repeat flag, which would otherwise run the
  // hotkey again or list the key twice.
  if (std::find(pressed_.begin(), pressed_.end(), key) != pressed_.end() ||
      std::find(swallowed_.begin(), swallowed_.end(), key) != swallowed_.end())
    return Hotkey::None;  // already down

  const bool alt = AnyHeld(keys::LeftAlt, keys::RightAlt);
  const bool ctrl = AnyHeld(keys::LeftCtrl, keys::RightCtrl);
  Hotkey hotkey = Hotkey::None;
  // The order matters only where conditions overlap: Alt+Enter is taken whether or not Ctrl is
  // down, and Ctrl+F5 becomes Record instead of Screenshot when Alt is held too.
  if (alt && (key == keys::Enter || key == keys::KeypadEnter)) {
    hotkey = Hotkey::ToggleFullscreen;
  } else if (ctrl && key == keys::F5) {
    hotkey = alt ? Hotkey::Record : Hotkey::Screenshot;
  } else if (ctrl && key == keys::F6) {
    hotkey = Hotkey::Record;
  } else if (runKeys_ && ((!ctrl && key == keys::Pause) || (ctrl && key == keys::F9))) {
    hotkey = Hotkey::Pause;
  } else if (runKeys_ && ctrl && key == keys::F10) {
    hotkey = Hotkey::Step;
  } else if (runKeys_ && ctrl && key == keys::F11) {
    hotkey = Hotkey::Slower;
  } else if (runKeys_ && ctrl && key == keys::F12) {
    hotkey = Hotkey::Faster;
  } else if (runKeys_ && ctrl && key == keys::F7) {
    hotkey = Hotkey::Xray;
  }
  if (hotkey != Hotkey::None) {
    // The modifiers not yet sent stay unsent until they come up.
    for (Modifier& m : modifiers_)
      if (m.Held && !m.Sent) m.Consumed = true;
    // Modifiers sent before the hotkey are not consumed. After Ctrl+C and then Ctrl+F5 with Ctrl
    // held throughout, the PC knows of Ctrl and still gets its release.
    swallowed_.push_back(key);
    return hotkey;
  }

  if (key == keys::Pause) {
    // Pause alone is the window's where it pauses; else it, and Ctrl+Pause
    // (Break), go to the PC.
    FlushModifiers(out);
    // Asks what was sent, not what is held: a Ctrl consumed by an earlier hotkey is unknown to the
    // PC, so the plain Pause sequence goes out. The flush has to come first, or a Ctrl just
    // pressed would not count as sent.
    out.push_back(
        pc::SendBytes(AnySent(keys::LeftCtrl, keys::RightCtrl) ? CtrlBreakMake : PauseMake));
    pressed_.push_back(key);
    return Hotkey::None;
  }
  if (key == keys::PrintScreen) {
    FlushModifiers(out);
    out.push_back(pc::SendBytes(PrintScreenMake));
    pressed_.push_back(key);
    return Hotkey::None;
  }
  std::vector<uint8_t> make = MakeCode(key);
  // Leaves before the flush, so a key the PC does not have does not push out a held-back Ctrl or
  // Alt.
  if (make.empty()) return Hotkey::None;
  FlushModifiers(out);
  out.push_back(pc::PressKey(std::move(make)));
  pressed_.push_back(key);
  return Hotkey::None;
}

void KeyTranslator::ReleaseAll(std::vector<pc::KeyEvent>& out) {
  // Walks a copy because Key erases from pressed_ as it goes. Ordinary keys come up before the
  // modifiers, so the PC never sees them held without their Ctrl or Alt.
  for (HostKey key : std::vector<HostKey>(pressed_)) Key(key, false, false, out);
  for (Modifier& m : modifiers_) {
    // A modifier still held back is forgotten without a tap, since the PC was never told of it.
    if (m.Sent) out.push_back(pc::ReleaseKey(MakeCode(m.Key)));
    m = Modifier{m.Key};
  }
  // Later releases of these keys are then in neither list, and Key ignores them.
  swallowed_.clear();
}

}  // namespace frontend
