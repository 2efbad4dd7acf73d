// Ctrl+Alt+F5 (or Ctrl+F6) in the window: starts a recording of the emulated display into
// the current directory, and stops it. The file is named as Ctrl+F5's
// screenshots are, after the displayed frame on show when the key came
// (intro-frame-N.mp4, intro-frame-N-2.mp4 if that exists, ...); standard error
// gets its path when it starts and when it is saved. The recording encodes on a
// thread of its own; frames it cannot take in time are dropped, and counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/host/record/recording.h"

namespace frontend {

class HotkeyRecording {
 public:
  // The main thread, at the key: starts a recording, or stops the one that runs.
  void Toggle(uint64_t shownFrame, bool squarePixels, std::FILE* err);
  // The machine's thread, at each displayed frame.
  void OnFrame(const pc::FrameRecord& frame, const uint8_t* text, const pc::VideoAdapter& vga);
  // At the end of the run: a recording that still runs is saved.
  void Stop(std::FILE* err);

 private:
  std::mutex mutex_;
  std::unique_ptr<record::Recording> active_;
  uint64_t firstFrame_ = 0, lastFrame_ = 0;  // guarded by mutex_
};

}  // namespace frontend
