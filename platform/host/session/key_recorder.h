// --record-keys: every key event that reaches the emulated keyboard, written as
// a key script that replays the run.
//
// Frontends hand key events to the keyboard at the vertical retrace that ends a
// displayed frame, as a key script's `@N` events are raised; so each event is
// written with the frame whose retrace it came at (0 for a script's @0 events,
// raised when the program's start-up is done), in the order it came. Presses and
// releases are written as `down` and `up` (a press and release of one key next
// to each other as `tap`), named keys by name, other keys as raw bytes, and
// bytes sent as they are (a Pause key's sequence, the Esc of closing the window)
// as raw bytes with no action. The keyboard's own repeats of a held key are not
// events: the replay's keyboard makes the same ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/keyboard.h"

namespace host {

class KeyRecorder {
 public:
  // The frame whose retrace the next events come at.
  void SetFrame(uint64_t frame) { frame_ = frame; }
  void Event(const pc::KeyEvent& event);

  // The key script so far.
  std::string Script() const;

 private:
  struct Entry {
    uint64_t Frame;
    pc::KeyEvent Event;
  };
  uint64_t frame_ = 0;
  std::vector<Entry> events_;
};

}  // namespace host
