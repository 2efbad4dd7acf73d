/*
 * Meets the display and the machine at each frame. The display side fills queued_ and works the
 * run control, while the machine side drains the queue in Begin and may be held in End. The mutex
 * covers only the queue.
 */
#include "platform/host/frontend/frame_step.h"

#include <cstdio>
#include <utility>

namespace frontend {

FrameStep::FrameStep(RealTimeClock& clock, uint64_t holdFrame, std::function<void()> idle)
    : clock_(clock), holdFrame_(holdFrame), idle_(std::move(idle)) {}

void FrameStep::Queue(const std::vector<pc::KeyEvent>& keys) {
  if (keys.empty()) return;
  std::lock_guard<RunMutex> lock(mutex_);
  queued_.insert(queued_.end(), keys.begin(), keys.end());
}

std::string FrameStep::RunHotkey(Hotkey hotkey) {
  static constexpr const char* PausedLine = "paused: Pause goes on, Ctrl+F10 a frame";
  switch (hotkey) {
    case Hotkey::Pause:
      return control_.TogglePause() ? PausedLine : "going on";
    case Hotkey::Step: {
      const bool paused = control_.Paused();
      // Whether it was paused is read before this call, since Step also pauses a running machine
      // and the answer would be lost.
      control_.Step();
      return paused ? "one frame on" : PausedLine;
    }
    case Hotkey::Slower:
    case Hotkey::Faster: {
      clock_.RequestSpeed(hotkey == Hotkey::Slower ? control_.Halve() : control_.Double());
      char text[32];
      std::snprintf(text, sizeof text, "speed %gx", control_.Speed());
      return text;
    }
    default:
      return "";
  }
}

FrameShown FrameStep::Begin(pc::Machine& machine, const pc::FrameRecord& frame) {
  // The wait comes before the queue is taken, so keys that arrive during it still count for this
  // frame.
  clock_.KeepUp();
  taken_.clear();
  {
    std::lock_guard<RunMutex> lock(mutex_);
    // Swapping keeps the lock short and leaves queued_ the emptied vector to refill; the keys are
    // applied after the lock is released.
    taken_.swap(queued_);
  }
  pc::Keyboard& keyboard = machine.Keys();
  const uint64_t now = machine.Time().Now();
  for (const pc::KeyEvent& event : taken_) keyboard.Apply(event, now);
  // With holdFrame_ 100, frame 99 gives Show, 100 gives Hold and 101 onward Held.
  if (holdFrame_ == 0 || frame.Number < holdFrame_) return FrameShown::Show;
  return frame.Number == holdFrame_ ? FrameShown::Hold : FrameShown::Held;
}

void FrameStep::End() {
  if (control_.AtFrame(idle_)) clock_.Resume();
}

}  // namespace frontend
