// The key events of a key script, waiting for their frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/host/machine/keyboard.h"

namespace pc {

// A key event of a key script: raised at the start of the vertical retrace that
// ends displayed frame `Frame` (0: once the program's start-up is done).
struct ScheduledKey : KeyEvent {
  uint64_t Frame = 0;
};

// The events in frame order, each frame's in the order given, kept once: a long
// script's memory goes as it plays. A file of its own so that the page builds it
// without exception handling (the machine's own file has it, and every call
// made there with something to clean up goes through JavaScript).
class KeySchedule {
 public:
  // The events of a run, in place of any still waiting. Taken by value: a
  // caller that moves its script in keeps no second copy.
  void Set(std::vector<ScheduledKey> keys);

  // Hands the events of `frame` to the keyboard, in their order, at `now`;
  // the events of frames already past when they were added are dropped unraised.
  void Raise(uint64_t frame, Keyboard& keyboard, uint64_t now);

 private:
  std::vector<ScheduledKey> keys_;
  std::vector<size_t> order_;  // keys_'s indices in frame order; empty: as they stand
  size_t next_ = 0;            // those before it in that order are done
};

}  // namespace pc
