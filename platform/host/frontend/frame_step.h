// What every display does at each frame the machine displays, on the machine's
// side: the host clock caught up with the frame's retrace, the keys that came
// since the last frame handed to the emulated keyboard, a held frame
// (--hold-frame) kept, and the run held at the retrace while it is paused;
// and what the run's own hotkeys (pause, one frame, slower, faster) do. A
// display (the window, the terminal, the page) supplies only how a frame is
// shown and how keys arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/frontend/key_map.h"
#include "platform/host/frontend/real_time_clock.h"
#include "platform/host/frontend/run_control.h"
#include "platform/host/machine/machine.h"

namespace frontend {

// What the display does with a frame.
enum class FrameShown : uint8_t {
  Show,  // show it
  Hold,  // show it: it is the frame held from now on (say so)
  Held,  // keep showing the held one
};

class FrameStep {
 public:
  // `holdFrame`: the displayed frame to keep showing (0: none). `idle`: how a
  // paused machine waits where its thread cannot block (the page: the browser
  // gets its turn); without it the machine's thread waits for the person's.
  explicit FrameStep(RealTimeClock& clock, uint64_t holdFrame = 0,
                     std::function<void()> idle = nullptr);

  // Display side, any thread: keys for the keyboard at the next frame.
  void Queue(const std::vector<pc::KeyEvent>& keys);

  // Display side: a run hotkey (Pause, Step, Slower, Faster) done; returns the
  // line that says what it did, or empty when `hotkey` is not one of them.
  std::string RunHotkey(Hotkey hotkey);
  // Pause, steps and speed, for what the display shows of them.
  RunControl& Control() { return control_; }

  // Machine side, as frame `frame` comes: sleeps until the host's time is its
  // retrace's, hands the queued keys to `machine`'s keyboard, and says what the
  // display does with the frame.
  FrameShown Begin(pc::Machine& machine, const pc::FrameRecord& frame);
  // Machine side, once the frame has been handed on: held here while paused
  // (machine time stands still at this retrace), going on from the host's now.
  void End();

 private:
  RealTimeClock& clock_;
  uint64_t holdFrame_;
  std::function<void()> idle_;
  RunControl control_;
  RunMutex mutex_;  // the queue
  std::vector<pc::KeyEvent> queued_;
  std::vector<pc::KeyEvent> taken_;  // the machine side's, reused
};

}  // namespace frontend
