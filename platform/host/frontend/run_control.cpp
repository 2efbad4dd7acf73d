#include "platform/host/frontend/run_control.h"

#include <algorithm>
#include <cmath>

namespace frontend {

void RunControl::SetPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    steps_ = 0;
  }
  changed_.notify_all();
}

bool RunControl::TogglePause() {
  bool now;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = !paused_;
    steps_ = 0;
    now = paused_;
  }
  changed_.notify_all();
  return now;
}

void RunControl::Step() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) {
      ++steps_;
    } else {
      paused_ = true;
    }
  }
  changed_.notify_all();
}

bool RunControl::Paused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paused_;
}

double RunControl::SetSpeed(double speed) {
  std::lock_guard<std::mutex> lock(mutex_);
  speed_ = std::clamp(speed, MinSpeed, MaxSpeed);
  return speed_;
}

// The next power of two below or above the speed (speeds are never 0).
double RunControl::Halve() {
  const double exponent = std::ceil(std::log2(Speed()) - 1e-9);
  return SetSpeed(std::ldexp(1.0, static_cast<int>(exponent) - 1));
}

double RunControl::Double() {
  const double exponent = std::floor(std::log2(Speed()) + 1e-9);
  return SetSpeed(std::ldexp(1.0, static_cast<int>(exponent) + 1));
}

double RunControl::Speed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return speed_;
}

void RunControl::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

bool RunControl::AtFrame() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (released_ || !paused_) return false;
  if (steps_ > 0) {
    --steps_;
    return false;
  }
  changed_.wait(lock, [this] { return released_ || !paused_ || steps_ > 0; });
  if (!released_ && paused_ && steps_ > 0) --steps_;
  return true;
}

}  // namespace frontend
