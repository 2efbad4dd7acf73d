/*
 * RunState holds the rules for pausing, stepping and speed without any locking; RunControl wraps
 * each call in a mutex and wakes the machine's thread after changes that may let it go on. The
 * machine's side waits in AtFrame until a resume, a step or a release.
 */
#include "platform/host/frontend/run_control.h"

#include <algorithm>
#include <cmath>

namespace frontend {

void RunState::SetPaused(bool paused) {
  paused_ = paused;
  // Steps not yet taken are dropped, so a later pause starts with none owed.
  steps_ = 0;
}

bool RunState::TogglePause() {
  SetPaused(!paused_);
  return paused_;
}

void RunState::Step() {
  if (paused_) {
    ++steps_;
  } else {
    paused_ = true;
  }
}

double RunState::SetSpeed(double speed) {
  speed_ = std::clamp(speed, MinSpeed, MaxSpeed);
  return speed_;
}

// The next power of two below or above the speed (speeds are never 0).
double RunState::Halve() {
  // The small offset keeps rounding in log2 from skipping a power. From 0.1 the exponent is -3,
  // giving 0.0625, which SetSpeed clamps back to 0.1.
  const double exponent = std::ceil(std::log2(speed_) - 1e-9);
  return SetSpeed(std::ldexp(1.0, static_cast<int>(exponent) - 1));
}

double RunState::Double() {
  const double exponent = std::floor(std::log2(speed_) + 1e-9);
  return SetSpeed(std::ldexp(1.0, static_cast<int>(exponent) + 1));
}

bool RunState::TryFrame() {
  // A run that is not paused uses up no steps.
  if (released_ || !paused_) return true;
  if (steps_ == 0) return false;
  --steps_;
  return true;
}

void RunControl::SetPaused(bool paused) {
  {
    std::lock_guard<RunMutex> lock(mutex_);
    state_.SetPaused(paused);
  }
  changed_.notify_all();
}

bool RunControl::TogglePause() {
  bool now;
  {
    std::lock_guard<RunMutex> lock(mutex_);
    now = state_.TogglePause();
  }
  changed_.notify_all();
  return now;
}

void RunControl::Step() {
  {
    std::lock_guard<RunMutex> lock(mutex_);
    state_.Step();
  }
  changed_.notify_all();
}

bool RunControl::Paused() const {
  std::lock_guard<RunMutex> lock(mutex_);
  return state_.Paused();
}

double RunControl::SetSpeed(double speed) {
  std::lock_guard<RunMutex> lock(mutex_);
  return state_.SetSpeed(speed);
}

double RunControl::Halve() {
  std::lock_guard<RunMutex> lock(mutex_);
  return state_.Halve();
}

double RunControl::Double() {
  std::lock_guard<RunMutex> lock(mutex_);
  return state_.Double();
}

double RunControl::Speed() const {
  std::lock_guard<RunMutex> lock(mutex_);
  return state_.Speed();
}

void RunControl::Release() {
  {
    std::lock_guard<RunMutex> lock(mutex_);
    state_.Release();
  }
  changed_.notify_all();
}

bool RunControl::AtFrame(const std::function<void()>& idle) {
  if (idle) {
    for (bool held = false;; held = true) {
      {
        std::lock_guard<RunMutex> lock(mutex_);
        if (state_.TryFrame()) return held;
      }
      // Called with the mutex free, since idle may itself pause, step or release.
      idle();
    }
  }
#ifdef __EMSCRIPTEN__
  // Nothing on this thread could let it go: the run goes on.
  std::lock_guard<RunMutex> lock(mutex_);
  return !state_.TryFrame();
#else
  std::unique_lock<std::mutex> lock(mutex_);
  if (state_.TryFrame()) return false;
  holding_ = true;
  // The predicate only looks, as it may be evaluated several times for one wait.
  changed_.wait(lock, [this] { return state_.MayGoOn(); });
  holding_ = false;
  // Takes the step that ended the wait, still under the lock, so one step passes one frame.
  state_.TryFrame();
  return true;
#endif
}

bool RunControl::Holding() const {
  std::lock_guard<RunMutex> lock(mutex_);
  return holding_;
}

}  // namespace frontend
