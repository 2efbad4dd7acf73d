// What the window says on the picture itself, so that it shows in full screen
// too: a line for a moment after each of the window's own keys (paused,
// speed, one frame, a recording started or saved, a screenshot saved) and a
// small mark while the run is paused or recorded, in a box in the picture's
// top left corner. It is drawn over the window's output only: recordings,
// screenshots and snapshots are made from the emulated display's frames and
// never hold it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/host/render/renderer.h"

namespace frontend {

class Overlay {
 public:
  // How long a line stays up.
  static constexpr uint64_t LineMilliseconds = 2500;

  // Any thread. `now`: milliseconds on the host's monotonic clock.
  void Say(const std::string& line, uint64_t now);
  void Mark(bool paused, bool recording);

  // The box as it stands at `now`, drawn `scale` times (1 to 4), into `image`
  // (0 x 0: nothing to show). Returns whether it differs from the one drawn by
  // the last call.
  bool Draw(uint64_t now, int scale, render::Image& image);

  // The box for `line` and `mark` as Draw draws it (empty when both are).
  static void Compose(const std::string& line, const std::string& mark, int scale,
                      render::Image& image);

 private:
  mutable std::mutex mutex_;
  std::string line_;
  uint64_t until_ = 0;
  bool paused_ = false, recording_ = false;
  std::string drawnLine_, drawnMark_;
  int drawnScale_ = 0;
  bool drawnOnce_ = false;
};

}  // namespace frontend
