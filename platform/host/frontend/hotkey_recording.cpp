/*
 * Carries a recording through three states: idle, pending (asked for, waiting for a frame) and
 * active. Toggle moves between them from the key's side, and OnFrame turns pending into active on
 * the machine's thread, because the file's name needs the frame's number. The mutex guards the
 * state, but finishing a recording happens outside it.
 */
#include "platform/host/frontend/hotkey_recording.h"

#include <filesystem>
#include <string>

#include "lib/files/message_text.h"

namespace frontend {

namespace {

void Saved(const record::Recording& recording, uint64_t first, uint64_t last, std::FILE* err) {
  std::string dropped;
  if (recording.FramesDropped() != 0)
    dropped = "; " + std::to_string(recording.FramesDropped()) +
              " frames dropped (the encoder could not keep up)";
  // The temporary path from absolute() lives until the end of this whole call, so its c_str()
  // stays valid while the line is written.
  host::Report(err, "silkscroll: recording of displayed frames %llu-%llu (%.2f s) saved as %s%s",
               static_cast<unsigned long long>(first), static_cast<unsigned long long>(last),
               recording.Seconds(), std::filesystem::absolute(recording.Path()).c_str(),
               dropped.c_str());
}

}  // namespace

void HotkeyRecording::Toggle(bool squarePixels, std::FILE* err) {
  std::unique_ptr<record::Recording> running;
  uint64_t first = 0, last = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_) {  // asked for and taken back before a frame came
      pending_ = false;
      return;
    }
    // Once active_ is moved out under the lock, OnFrame finds it null and returns early. Finish
    // can then take its time without stalling the machine's thread on the mutex.
    running = std::move(active_);
    first = firstFrame_;
    last = lastFrame_;
    if (!running) {
      pending_ = true;
      squarePixels_ = squarePixels;
      err_ = err;
      return;
    }
  }
  // The machine no longer hands it frames: finish it here.
  std::string error;
  if (running->Finish(error)) {
    Saved(*running, first, last, err);
    Tell("saved as " + running->Path());
  } else {
    host::Report(err, "silkscroll: recording not saved: %s", error.c_str());
    Tell("recording not saved");
  }
  std::fflush(err);
}

void HotkeyRecording::OnFrame(const pc::FrameRecord& frame, const uint8_t* text,
                              const pc::VideoAdapter& vga) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pending_) {
    // Named after this frame, the first the recording holds.
    pending_ = false;
    std::string path = "intro-frame-" + std::to_string(frame.Number) + ".mp4";
    // Looks for a free name: for frame 120, intro-frame-120.mp4, then intro-frame-120-2.mp4, then
    // -3. The path is relative, so it lands in the current directory.
    for (int n = 2; std::filesystem::exists(path); ++n)
      path = "intro-frame-" + std::to_string(frame.Number) + "-" + std::to_string(n) + ".mp4";
    record::RecordingSettings settings;
    settings.Path = path;
    settings.SquarePixels = squarePixels_;
    settings.DropWhenBehind = true;
    std::string error;
    active_ = record::Recording::Start(settings, error);
    if (!active_) {
      host::Report(err_, "silkscroll: recording not started: %s", error.c_str());
      // News is called here, and below when the start succeeds, with mutex_ held. A callback that
      // called Toggle, Stop or Running on this object would lock the same mutex again.
      Tell("recording not started");
      return;
    }
    host::Report(err_, "silkscroll: recording into %s (Ctrl+Alt+F5 or Ctrl+F6 stops it)",
                 std::filesystem::absolute(path).c_str());
    Tell("recording into " + path);
    firstFrame_ = lastFrame_ = 0;
  }
  if (!active_) return;
  active_->OnFrame(frame, text, vga);
  // Zero stands for no frame yet, so the first number is set once and the last moves with each
  // frame.
  if (firstFrame_ == 0) firstFrame_ = frame.Number;
  lastFrame_ = frame.Number;
}

void HotkeyRecording::Stop(std::FILE* err) {
  bool running;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    running = active_ != nullptr;
  }
  // Called after the lock's scope has ended, since Toggle takes the mutex itself. A merely pending
  // recording has nothing to save and was dropped above.
  if (running) Toggle(false, err);
}

bool HotkeyRecording::Running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pending_ || active_ != nullptr;
}

}  // namespace frontend
