// Keys from a terminal, as actions for the emulated keyboard.
//
// With the kitty keyboard protocol (flags 1 and 2: disambiguated keys, press,
// repeat and release events) a key is held from its press to its release, as on
// a keyboard; its repeats are dropped, for the emulated keyboard repeats keys
// itself. Esc is CSI 27 u there.
//
// Elsewhere a terminal only says that a key went down, and then repeats it while
// it is held. An arrow is taken as held from its first arrival, through the
// terminal's autorepeat, and let go when the repeats stop: before the first
// repeat that is a silence longer than the autorepeat delay, after it a silence
// of a few repeat periods. The delay is learnt from a hold only, once its
// repeats have come at a steady period well below the gap before the first of
// them (autorepeat, not a person tapping); until then the silence is
// InitialDelay, longer than any delay a terminal is set to (250 to 1,000 ms as
// a rule). So a hold is one press and one release at any delay and rate, and
// taps, however quick, never make holds end early. Other keys are tapped
// (pressed and released at once). A lone ESC byte is the Esc key once nothing
// has followed it for EscWait; ESC [ and ESC O start the terminal's sequences,
// and the terminal's answers to queries (CSI ? ..., CSI > ..., and strings,
// ESC P ... ESC \ or ESC ] ...) are no keys.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/machine/keyboard.h"

namespace frontend {

class TerminalInput {
 public:
  static constexpr uint64_t EscWait = 50'000'000;
  static constexpr uint64_t InitialDelay = 1'150'000'000;
  static constexpr uint64_t MinReleaseSilence = 60'000'000;
  static constexpr uint64_t UnknownPeriodSilence = 250'000'000;
  // A hold's repeats teach its delay once this many came at a period of at
  // most LongestPeriod, and the gap before the first was at least twice it.
  static constexpr int RepeatsToLearn = 3;
  static constexpr uint64_t LongestPeriod = 110'000'000;

  explicit TerminalInput(bool kitty) : kitty_(kitty) {}

  // Bytes read from the terminal at host time `now` (ns).
  void Feed(const std::string& bytes, uint64_t now, std::vector<pc::KeyEvent>& out);
  // Time has passed: a lone ESC, or an arrow whose repeats stopped.
  void Tick(uint64_t now, std::vector<pc::KeyEvent>& out);
  // Whether a key is held (pressed, its release not yet come).
  bool Holding() const { return !held_.empty(); }
  // Whether Ctrl+C was typed since the last call (it is a key for the PC too).
  bool TakeInterrupt() { return std::exchange(interrupt_, false); }
  // Whether Ctrl+\ was typed since the last call (no key for the PC).
  bool TakeQuit() { return std::exchange(quit_, false); }
  // Whether Ctrl+Z was typed since the last call (no key for the PC).
  bool TakeSuspend() { return std::exchange(suspend_, false); }

 private:
  struct Held {
    std::vector<uint8_t> Make;
    uint64_t First = 0;
    uint64_t Last = 0;
    int Repeats = 0;
    uint64_t Period = 0;    // the repeat period seen (0: not yet known)
    uint64_t FirstGap = 0;  // from the press to the first repeat
  };
  enum class Event : uint8_t { Press, Repeat, Release };

  // Parses one complete item at the front of pending_; false if it is incomplete.
  bool ParseOne(uint64_t now, std::vector<pc::KeyEvent>& out);
  void Key(const std::vector<uint8_t>& make, int modifiers, Event event, uint64_t now,
           std::vector<pc::KeyEvent>& out);
  void Tap(const std::vector<uint8_t>& make, int modifiers, std::vector<pc::KeyEvent>& out);
  void Sequence(const std::string& params, char final, uint64_t now,
                std::vector<pc::KeyEvent>& out);

  bool kitty_;
  std::string pending_;
  uint64_t escSince_ = 0;  // since when pending_ has held an incomplete item
  std::vector<Held> held_;
  bool interrupt_ = false, quit_ = false, suspend_ = false;
  uint64_t learntDelay_ = 0;  // the terminal's autorepeat delay (0: not learnt)
};

}  // namespace frontend
