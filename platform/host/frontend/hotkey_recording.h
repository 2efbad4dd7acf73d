// Ctrl+Alt+F5 (or Ctrl+F6) in the window: starts a recording of the emulated display into
// the current directory, and stops it. The recording starts at the next
// displayed frame, and the file is named as Ctrl+F5's screenshots are, after
// that frame, the first it holds (intro-frame-N.mp4, intro-frame-N-2.mp4 if that
// exists, ...); standard error gets its path when it starts and when it is
// saved, and the window is told the same (News). The recording encodes on a
// thread of its own; frames it cannot take in time are dropped, and counted.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/host/record/recording.h"

namespace frontend {

class HotkeyRecording {
 public:
  // Short lines for the window's overlay ("recording into NAME", "saved as
  // NAME"), from whichever thread starts or ends the recording.
  std::function<void(const std::string&)> News;

  // The main thread, at the key: starts a recording at the next displayed
  // frame, or stops the one that runs (or was about to start).
  void Toggle(bool squarePixels, std::FILE* err);
  // The machine's thread, at each displayed frame.
  void OnFrame(const pc::FrameRecord& frame, const uint8_t* text, const pc::VideoAdapter& vga);
  // At the end of the run: a recording that still runs is saved.
  void Stop(std::FILE* err);
  // Whether a recording runs (or starts at the next frame).
  bool Running();

 private:
  void Tell(const std::string& line) {
    if (News) News(line);
  }

  std::mutex mutex_;
  std::unique_ptr<record::Recording> active_;
  bool pending_ = false;  // started at the next frame; guarded by mutex_
  bool squarePixels_ = false;
  std::FILE* err_ = stderr;
  uint64_t firstFrame_ = 0, lastFrame_ = 0;  // guarded by mutex_
};

}  // namespace frontend
