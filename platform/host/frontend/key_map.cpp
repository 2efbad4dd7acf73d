#include "platform/host/frontend/key_map.h"

#include <algorithm>

namespace frontend {

namespace {

struct Entry {
  SDL_Scancode Key;
  uint8_t Prefix;  // 0 or E0h
  uint8_t Code;
};

constexpr Entry Table[] = {
    {SDL_SCANCODE_ESCAPE, 0, 0x01},
    {SDL_SCANCODE_1, 0, 0x02},
    {SDL_SCANCODE_2, 0, 0x03},
    {SDL_SCANCODE_3, 0, 0x04},
    {SDL_SCANCODE_4, 0, 0x05},
    {SDL_SCANCODE_5, 0, 0x06},
    {SDL_SCANCODE_6, 0, 0x07},
    {SDL_SCANCODE_7, 0, 0x08},
    {SDL_SCANCODE_8, 0, 0x09},
    {SDL_SCANCODE_9, 0, 0x0A},
    {SDL_SCANCODE_0, 0, 0x0B},
    {SDL_SCANCODE_MINUS, 0, 0x0C},
    {SDL_SCANCODE_EQUALS, 0, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0, 0x0E},
    {SDL_SCANCODE_TAB, 0, 0x0F},
    {SDL_SCANCODE_Q, 0, 0x10},
    {SDL_SCANCODE_W, 0, 0x11},
    {SDL_SCANCODE_E, 0, 0x12},
    {SDL_SCANCODE_R, 0, 0x13},
    {SDL_SCANCODE_T, 0, 0x14},
    {SDL_SCANCODE_Y, 0, 0x15},
    {SDL_SCANCODE_U, 0, 0x16},
    {SDL_SCANCODE_I, 0, 0x17},
    {SDL_SCANCODE_O, 0, 0x18},
    {SDL_SCANCODE_P, 0, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0, 0x1B},
    {SDL_SCANCODE_RETURN, 0, 0x1C},
    {SDL_SCANCODE_LCTRL, 0, 0x1D},
    {SDL_SCANCODE_A, 0, 0x1E},
    {SDL_SCANCODE_S, 0, 0x1F},
    {SDL_SCANCODE_D, 0, 0x20},
    {SDL_SCANCODE_F, 0, 0x21},
    {SDL_SCANCODE_G, 0, 0x22},
    {SDL_SCANCODE_H, 0, 0x23},
    {SDL_SCANCODE_J, 0, 0x24},
    {SDL_SCANCODE_K, 0, 0x25},
    {SDL_SCANCODE_L, 0, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0, 0x28},
    {SDL_SCANCODE_GRAVE, 0, 0x29},
    {SDL_SCANCODE_LSHIFT, 0, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0, 0x2B},
    {SDL_SCANCODE_Z, 0, 0x2C},
    {SDL_SCANCODE_X, 0, 0x2D},
    {SDL_SCANCODE_C, 0, 0x2E},
    {SDL_SCANCODE_V, 0, 0x2F},
    {SDL_SCANCODE_B, 0, 0x30},
    {SDL_SCANCODE_N, 0, 0x31},
    {SDL_SCANCODE_M, 0, 0x32},
    {SDL_SCANCODE_COMMA, 0, 0x33},
    {SDL_SCANCODE_PERIOD, 0, 0x34},
    {SDL_SCANCODE_SLASH, 0, 0x35},
    {SDL_SCANCODE_RSHIFT, 0, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0, 0x37},
    {SDL_SCANCODE_LALT, 0, 0x38},
    {SDL_SCANCODE_SPACE, 0, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0, 0x3A},
    {SDL_SCANCODE_F1, 0, 0x3B},
    {SDL_SCANCODE_F2, 0, 0x3C},
    {SDL_SCANCODE_F3, 0, 0x3D},
    {SDL_SCANCODE_F4, 0, 0x3E},
    {SDL_SCANCODE_F5, 0, 0x3F},
    {SDL_SCANCODE_F6, 0, 0x40},
    {SDL_SCANCODE_F7, 0, 0x41},
    {SDL_SCANCODE_F8, 0, 0x42},
    {SDL_SCANCODE_F9, 0, 0x43},
    {SDL_SCANCODE_F10, 0, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0, 0x46},
    {SDL_SCANCODE_KP_7, 0, 0x47},
    {SDL_SCANCODE_KP_8, 0, 0x48},
    {SDL_SCANCODE_KP_9, 0, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0, 0x4A},
    {SDL_SCANCODE_KP_4, 0, 0x4B},
    {SDL_SCANCODE_KP_5, 0, 0x4C},
    {SDL_SCANCODE_KP_6, 0, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0, 0x4E},
    {SDL_SCANCODE_KP_1, 0, 0x4F},
    {SDL_SCANCODE_KP_2, 0, 0x50},
    {SDL_SCANCODE_KP_3, 0, 0x51},
    {SDL_SCANCODE_KP_0, 0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0, 0x53},
    {SDL_SCANCODE_NONUSBACKSLASH, 0, 0x56},
    {SDL_SCANCODE_F11, 0, 0x57},
    {SDL_SCANCODE_F12, 0, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0xE0, 0x1C},
    {SDL_SCANCODE_RCTRL, 0xE0, 0x1D},
    {SDL_SCANCODE_KP_DIVIDE, 0xE0, 0x35},
    {SDL_SCANCODE_RALT, 0xE0, 0x38},
    {SDL_SCANCODE_HOME, 0xE0, 0x47},
    {SDL_SCANCODE_UP, 0xE0, 0x48},
    {SDL_SCANCODE_PAGEUP, 0xE0, 0x49},
    {SDL_SCANCODE_LEFT, 0xE0, 0x4B},
    {SDL_SCANCODE_RIGHT, 0xE0, 0x4D},
    {SDL_SCANCODE_END, 0xE0, 0x4F},
    {SDL_SCANCODE_DOWN, 0xE0, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0xE0, 0x51},
    {SDL_SCANCODE_INSERT, 0xE0, 0x52},
    {SDL_SCANCODE_DELETE, 0xE0, 0x53},
    {SDL_SCANCODE_LGUI, 0xE0, 0x5B},
    {SDL_SCANCODE_RGUI, 0xE0, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0xE0, 0x5D},
};

const std::vector<uint8_t> PrintScreenMake = {0xE0, 0x2A, 0xE0, 0x37};
const std::vector<uint8_t> PrintScreenBreak = {0xE0, 0xB7, 0xE0, 0xAA};
const std::vector<uint8_t> PauseMake = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
const std::vector<uint8_t> CtrlBreakMake = {0xE0, 0x46, 0xE0, 0xC6};

}  // namespace

std::vector<uint8_t> MakeCode(SDL_Scancode key) {
  for (const Entry& e : Table) {
    if (e.Key != key) continue;
    if (e.Prefix != 0) return {e.Prefix, e.Code};
    return {e.Code};
  }
  return {};
}

KeyTranslator::Modifier* KeyTranslator::FindModifier(SDL_Scancode key) {
  for (Modifier& m : modifiers_)
    if (m.Key == key) return &m;
  return nullptr;
}

bool KeyTranslator::AnyHeld(SDL_Scancode a, SDL_Scancode b) const {
  for (const Modifier& m : modifiers_)
    if ((m.Key == a || m.Key == b) && m.Held) return true;
  return false;
}

bool KeyTranslator::AnySent(SDL_Scancode a, SDL_Scancode b) const {
  for (const Modifier& m : modifiers_)
    if ((m.Key == a || m.Key == b) && m.Sent) return true;
  return false;
}

void KeyTranslator::FlushModifiers(std::vector<KeyboardAction>& out) {
  for (Modifier& m : modifiers_) {
    if (m.Held && !m.Sent && !m.Consumed) {
      out.push_back(PressKey(MakeCode(m.Key)));
      m.Sent = true;
    }
  }
}

Hotkey KeyTranslator::Key(SDL_Scancode key, bool down, bool repeat,
                          std::vector<KeyboardAction>& out) {
  if (repeat) return Hotkey::None;

  if (Modifier* m = FindModifier(key)) {
    if (down) {
      if (!m->Held) *m = Modifier{key, true, false, false};
    } else if (m->Held) {
      if (m->Sent) {
        out.push_back(ReleaseKey(MakeCode(key)));
      } else if (!m->Consumed) {
        out.push_back(PressKey(MakeCode(key)));
        out.push_back(ReleaseKey(MakeCode(key)));
      }
      *m = Modifier{key};
    }
    return Hotkey::None;
  }

  if (!down) {
    const auto s = std::find(swallowed_.begin(), swallowed_.end(), key);
    if (s != swallowed_.end()) {
      swallowed_.erase(s);
      return Hotkey::None;
    }
    const auto p = std::find(pressed_.begin(), pressed_.end(), key);
    if (p == pressed_.end()) return Hotkey::None;
    pressed_.erase(p);
    if (key == SDL_SCANCODE_PRINTSCREEN) {
      out.push_back(SendBytes(PrintScreenBreak));
    } else if (key != SDL_SCANCODE_PAUSE) {
      out.push_back(ReleaseKey(MakeCode(key)));
    }
    return Hotkey::None;
  }

  if (std::find(pressed_.begin(), pressed_.end(), key) != pressed_.end() ||
      std::find(swallowed_.begin(), swallowed_.end(), key) != swallowed_.end())
    return Hotkey::None;  // already down

  const bool alt = AnyHeld(SDL_SCANCODE_LALT, SDL_SCANCODE_RALT);
  const bool ctrl = AnyHeld(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL);
  Hotkey hotkey = Hotkey::None;
  if (alt && (key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER)) {
    hotkey = Hotkey::ToggleFullscreen;
  } else if (ctrl && key == SDL_SCANCODE_F5) {
    hotkey = alt ? Hotkey::Record : Hotkey::Screenshot;
  } else if (ctrl && key == SDL_SCANCODE_F6) {
    hotkey = Hotkey::Record;
  }
  if (hotkey != Hotkey::None) {
    // The modifiers not yet sent stay unsent until they come up.
    for (Modifier& m : modifiers_)
      if (m.Held && !m.Sent) m.Consumed = true;
    swallowed_.push_back(key);
    return hotkey;
  }

  if (key == SDL_SCANCODE_PAUSE) {
    FlushModifiers(out);
    out.push_back(
        SendBytes(AnySent(SDL_SCANCODE_LCTRL, SDL_SCANCODE_RCTRL) ? CtrlBreakMake : PauseMake));
    pressed_.push_back(key);
    return Hotkey::None;
  }
  if (key == SDL_SCANCODE_PRINTSCREEN) {
    FlushModifiers(out);
    out.push_back(SendBytes(PrintScreenMake));
    pressed_.push_back(key);
    return Hotkey::None;
  }
  std::vector<uint8_t> make = MakeCode(key);
  if (make.empty()) return Hotkey::None;
  FlushModifiers(out);
  out.push_back(PressKey(std::move(make)));
  pressed_.push_back(key);
  return Hotkey::None;
}

void KeyTranslator::ReleaseAll(std::vector<KeyboardAction>& out) {
  for (SDL_Scancode key : std::vector<SDL_Scancode>(pressed_)) Key(key, false, false, out);
  for (Modifier& m : modifiers_) {
    if (m.Sent) out.push_back(ReleaseKey(MakeCode(m.Key)));
    m = Modifier{m.Key};
  }
  swallowed_.clear();
}

}  // namespace frontend
