/*
 * Turns a terminal's byte stream into key presses and releases. Feed appends to pending_ and has
 * ParseOne consume whole items from its front; characters go straight to Tap, while escape
 * sequences pass through Sequence and Key, which decides between a tap and a hold. Tick does what
 * arriving bytes cannot: it settles an incomplete item and ends holds that went silent, so it must
 * be called even when no input comes. The times given to both must not go backwards, as their
 * differences are unsigned.
 */
#include "platform/host/frontend/terminal_input.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace frontend {

namespace {

// Modifier bits as terminals encode them (their parameter is 1 + these).
constexpr int Shift = 1, Alt = 2, Ctrl = 4;

const std::vector<uint8_t> LeftShiftMake = {0x2A};
const std::vector<uint8_t> AltMake = {0x38};
const std::vector<uint8_t> CtrlMake = {0x1D};

// The 0xE0 prefix is part of the test, so a one-byte code is never an arrow.
bool IsArrow(const std::vector<uint8_t>& make) {
  return make.size() == 2 && make[0] == 0xE0 &&
         (make[1] == 0x48 || make[1] == 0x4B || make[1] == 0x4D || make[1] == 0x50);
}

// A character's key and whether it needs Shift (US layout).
std::vector<uint8_t> CharacterKey(uint32_t c, bool& shifted) {
  shifted = false;
  // The three tables run in parallel: one index names one key in each, so an entry must be added
  // to or removed from all of them together. '%' is at index 5 of Shifted, as '5' is in Plain, and
  // both give Codes[5], 0x06.
  static const char* const Plain = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./";
  static const char* const Shifted = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>?";
  static const uint8_t Codes[] = {0x29, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                  0x0B, 0x0C, 0x0D, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                  0x17, 0x18, 0x19, 0x1A, 0x1B, 0x2B, 0x1E, 0x1F, 0x20, 0x21,
                                  0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2C, 0x2D, 0x2E,
                                  0x2F, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35};
  if (c == ' ') return {0x39};
  if (c == '\r' || c == '\n') return {0x1C};
  if (c == '\t') return {0x0F};
  if (c == 0x7F || c == 0x08) return {0x0E};
  if (c == 0x1B) return {0x01};
  for (int i = 0; Plain[i] != 0; ++i) {
    if (static_cast<uint32_t>(static_cast<unsigned char>(Plain[i])) == c) return {Codes[i]};
    if (static_cast<uint32_t>(static_cast<unsigned char>(Shifted[i])) == c) {
      shifted = true;
      return {Codes[i]};
    }
  }
  // Empty means no key; callers drop it rather than send an empty code.
  return {};
}

// The key of a CSI sequence's final byte (and number, for "~" and "u").
std::vector<uint8_t> SequenceKey(char final, int number, int& modifiers) {
  switch (final) {
    case 'A':
      return {0xE0, 0x48};
    case 'B':
      return {0xE0, 0x50};
    case 'C':
      return {0xE0, 0x4D};
    case 'D':
      return {0xE0, 0x4B};
    case 'H':
      return {0xE0, 0x47};
    case 'F':
      return {0xE0, 0x4F};
    case 'P':
      return {0x3B};
    case 'Q':
      return {0x3C};
    case 'R':
      return {0x3D};
    case 'S':
      return {0x3E};
    case 'E':
      return {0x4C};  // keypad 5
    case '~':
      switch (number) {
        case 1:
        case 7:
          return {0xE0, 0x47};
        case 4:
        case 8:
          return {0xE0, 0x4F};
        case 2:
          return {0xE0, 0x52};
        case 3:
          return {0xE0, 0x53};
        case 5:
          return {0xE0, 0x49};
        case 6:
          return {0xE0, 0x51};
        case 11:
          return {0x3B};
        case 12:
          return {0x3C};
        case 13:
          return {0x3D};
        case 14:
          return {0x3E};
        case 15:
          return {0x3F};
        case 17:
          return {0x40};
        case 18:
          return {0x41};
        case 19:
          return {0x42};
        case 20:
          return {0x43};
        case 21:
          return {0x44};
        case 23:
          return {0x57};
        case 24:
          return {0x58};
        default:
          return {};
      }
    case 'u': {
      if (number >= 'A' && number <= 'Z') {
        modifiers |= Shift;
      }
      bool shifted = false;
      // The number is a character code, so 97 gives the key of 'a'. A shifted character such as 33
      // ('!') adds Shift to the caller's modifiers.
      std::vector<uint8_t> key = CharacterKey(static_cast<uint32_t>(number), shifted);
      if (shifted) modifiers |= Shift;
      return key;
    }
    default:
      return {};
  }
}

}  // namespace

void TerminalInput::Tap(const std::vector<uint8_t>& make, int modifiers,
                        std::vector<pc::KeyEvent>& out) {
  // Compared for equality, not by bit: with Shift or Alt also down the combination goes on as an
  // ordinary key.
  if (modifiers == Ctrl && make == std::vector<uint8_t>{0x2B}) {
    quit_ = true;  // Ctrl+\ (CSI 92;5u)
    return;
  }
  // Ctrl+Z (SUB, or CSI 122;5u) is the terminal's, as its own SUSP character
  // is: no key for the PC; the process suspends.
  if (modifiers == Ctrl && make == std::vector<uint8_t>{0x2C}) {
    suspend_ = true;
    return;
  }
  if (modifiers == Ctrl && make == std::vector<uint8_t>{0x2E}) interrupt_ = true;
  // Modifiers close around the key in reverse order. For modifiers 5 (Ctrl and Shift) the presses
  // are 1D, 2A, key and the releases key, 2A, 1D, so none is left down.
  if (modifiers & Ctrl) out.push_back(pc::PressKey(CtrlMake));
  if (modifiers & Alt) out.push_back(pc::PressKey(AltMake));
  if (modifiers & Shift) out.push_back(pc::PressKey(LeftShiftMake));
  out.push_back(pc::PressKey(make));
  out.push_back(pc::ReleaseKey(make));
  if (modifiers & Shift) out.push_back(pc::ReleaseKey(LeftShiftMake));
  if (modifiers & Alt) out.push_back(pc::ReleaseKey(AltMake));
  if (modifiers & Ctrl) out.push_back(pc::ReleaseKey(CtrlMake));
}

void TerminalInput::Key(const std::vector<uint8_t>& make, int modifiers, Event event, uint64_t now,
                        std::vector<pc::KeyEvent>& out) {
  if (make.empty()) return;
  auto held =
      std::find_if(held_.begin(), held_.end(), [&make](const Held& h) { return h.Make == make; });
  if (kitty_) {
    // Real presses and releases; only the keys that can be held are held.
    if (event == Event::Repeat) return;
    // Handled before the modifiers are looked at, so an arrow pressed plain is still let go if
    // Ctrl went down meanwhile. A tapped key is not in held_, and its release adds nothing.
    if (event == Event::Release) {
      if (held != held_.end()) {
        out.push_back(pc::ReleaseKey(make));
        held_.erase(held);
      }
      return;
    }
    if (modifiers != 0 || (!IsArrow(make) && make != std::vector<uint8_t>{0x01})) {
      Tap(make, modifiers, out);
      return;
    }
    if (held == held_.end()) {
      out.push_back(pc::PressKey(make));
      held_.push_back(Held{make, now, now});
    }
    return;
  }
  if (!IsArrow(make) || modifiers != 0) {
    Tap(make, modifiers, out);
    return;
  }
  if (held == held_.end()) {
    out.push_back(pc::PressKey(make));
    held_.push_back(Held{make, now, now});
    return;
  }
  // A repeat: its period, and once it is plainly autorepeat, the delay.
  if (held->Repeats == 0) {
    held->FirstGap = now - held->First;
  } else {
    const uint64_t interval = now - held->Last;
    // A running average, three parts old to one part new: a period of 40 ms and an interval of 60
    // ms give 45 ms. The first interval is taken whole.
    held->Period = held->Period == 0 ? interval : (held->Period * 3 + interval) / 4;
  }
  ++held->Repeats;
  held->Last = now;
  // Tested at exactly the third repeat, so at most once a hold. A press at 0 with repeats at 500,
  // 530 and 560 ms has a gap of 500 and a period of 30, and teaches 500 ms. Taps 150 ms apart fail
  // on the period.
  if (held->Repeats == RepeatsToLearn && held->Period <= LongestPeriod &&
      held->FirstGap >= 2 * held->Period)
    learntDelay_ = held->FirstGap;
}

void TerminalInput::Sequence(const std::string& params, char final, uint64_t now,
                             std::vector<pc::KeyEvent>& out) {
  // params: "number[:alternates];modifiers[:event]" (both parts optional).
  int number = 0, modifiers = 0, event = 1;
  const size_t semicolon = params.find(';');
  const std::string first = params.substr(0, semicolon);
  if (!first.empty() && std::isdigit(static_cast<unsigned char>(first[0])))
    number = std::atoi(first.c_str());
  if (semicolon != std::string::npos) {
    const std::string second = params.substr(semicolon + 1);
    const int m = std::atoi(second.c_str());
    // The parameter is one more than the bits: "1;5:3" gives modifiers 4 (Ctrl) and event 3, a
    // release.
    modifiers = m > 0 ? m - 1 : 0;
    const size_t colon = second.find(':');
    if (colon != std::string::npos) event = std::atoi(second.c_str() + colon + 1);
  }
  if (final == 'u' && number == 27) {
    // Shift is masked out because Key holds Esc only when no modifier is set.
    Key({0x01}, modifiers & ~Shift,
        event == 3   ? Event::Release
        : event == 2 ? Event::Repeat
                     : Event::Press,
        now, out);
    return;
  }
  // Kept apart from the call to Key, since it may add Shift to modifiers and that must happen
  // before they are passed.
  const std::vector<uint8_t> make = SequenceKey(final, number, modifiers);
  Key(make, modifiers,
      event == 3   ? Event::Release
      : event == 2 ? Event::Repeat
                   : Event::Press,
      now, out);
}

// Needs a non-empty pending_. Returning true means at least one byte was removed, which ends
// Feed's loop; returning false leaves pending_ untouched for more bytes to complete it.
bool TerminalInput::ParseOne(uint64_t now, std::vector<pc::KeyEvent>& out) {
  const auto byte = [this](size_t i) { return static_cast<unsigned char>(pending_[i]); };
  const unsigned char c = byte(0);
  if (c != 0x1B) {
    // A character: UTF-8 is decoded only to be skipped if it is not a key.
    size_t length = 1;
    uint32_t code = c;
    if (c >= 0xC0) {
      length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (pending_.size() < length) return false;
      // Matches no entry in CharacterKey, so the whole character is consumed without a key.
      code = 0xFFFF;
    }
    pending_.erase(0, length);
    if (code < 0x20 && code != '\r' && code != '\n' && code != '\t' && code != 0x08) {
      // Set here because 0x1C lies beyond the letters 1 to 26 and never reaches Tap.
      if (code == 0x1C) quit_ = true;  // Ctrl+\ (FS)
      // Ctrl and a letter.
      if (code >= 1 && code <= 26) {
        bool shifted = false;
        // Byte 3 becomes 'c', whose key 0x2E with Ctrl makes Tap raise interrupt_.
        Tap(CharacterKey('a' + code - 1, shifted), Ctrl, out);
      }
      return true;
    }
    bool shifted = false;
    const std::vector<uint8_t> make = CharacterKey(code, shifted);
    if (!make.empty()) Tap(make, shifted ? Shift : 0, out);
    return true;
  }
  if (pending_.size() == 1) return false;  // a lone ESC so far
  const unsigned char second = byte(1);
  if (second == '[') {
    // Parameters lie below the final byte's range, 0x40 to 0x7E: in ESC [ 1 ; 5 C the scan stops
    // at C with "1;5" before it.
    size_t i = 2;
    while (i < pending_.size() && (byte(i) < 0x40 || byte(i) > 0x7E)) ++i;
    if (i >= pending_.size()) return false;
    const std::string params = pending_.substr(2, i - 2);
    const char final = pending_[i];
    pending_.erase(0, i + 1);
    // Answers to queries (CSI ? ... ) are not keys.
    if (!params.empty() && (params[0] == '?' || params[0] == '>')) return true;
    Sequence(params, final, now, out);
    return true;
  }
  if (second == 'P' || second == ']') {
    // A string (an answer): up to ST (ESC \), or BEL after OSC.
    size_t end = 2;
    // An ESC that is the last byte so far does not end the string; its backslash may come with the
    // next read.
    while (end < pending_.size() && !(pending_[end] == '\x07' && second == ']') &&
           !(pending_[end] == '\x1b' && end + 1 < pending_.size() && pending_[end + 1] == '\\'))
      ++end;
    if (end >= pending_.size()) return false;
    pending_.erase(0, end + (pending_[end] == '\x07' ? 1 : 2));
    return true;
  }
  if (second == 'O') {
    if (pending_.size() < 3) return false;
    const char final = pending_[2];
    pending_.erase(0, 3);
    Sequence("", final, now, out);
    return true;
  }
  // ESC and another key: Esc, then that key.
  pending_.erase(0, 1);
  // The following byte stays in pending_ and is parsed on the next call.
  Tap({0x01}, 0, out);
  return true;
}

void TerminalInput::Feed(const std::string& bytes, uint64_t now, std::vector<pc::KeyEvent>& out) {
  pending_ += bytes;
  bool progressed = false;
  while (!pending_.empty() && ParseOne(now, out)) progressed = true;
  // The wait runs from when the item now in front was first seen incomplete. Further bytes that do
  // not complete it do not extend the wait; finishing an earlier item restarts it.
  if (pending_.empty()) {
    escSince_ = 0;
  } else if (escSince_ == 0 || progressed) {
    escSince_ = now;
  }
}

void TerminalInput::Tick(uint64_t now, std::vector<pc::KeyEvent>& out) {
  if (!pending_.empty() && now - escSince_ >= EscWait) {
    // A lone ESC is the Esc key; any other sequence left incomplete is dropped.
    if (pending_ == "\x1b") Tap({0x01}, 0, out);
    pending_.clear();
    escSince_ = 0;
  }
  // Releases are reported there, so silence says nothing about a hold.
  if (kitty_) return;
  for (auto it = held_.begin(); it != held_.end();) {
    // Three missed repeats, with a floor: a period of 30 ms allows 90 ms, one of 10 ms allows 60.
    uint64_t silence = std::max(MinReleaseSilence, it->Period * 3);
    if (it->Repeats == 0) {
      // No repeat yet, so Last is still the press. A learnt 500 ms allows 655 ms: a quarter more,
      // plus 30 ms.
      silence = learntDelay_ != 0 ? learntDelay_ * 5 / 4 + 30'000'000 : InitialDelay;
    } else if (it->Period == 0) {
      // One repeat has come, and a period needs two.
      silence = UnknownPeriodSilence;
    }
    if (now - it->Last > silence) {
      out.push_back(pc::ReleaseKey(it->Make));
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace frontend
