// Pause, single-frame steps and speed, as a person at the window asks for them.
//
// The person's side (any thread) says what it wants; the machine's side calls
// `AtFrame` at every displayed frame, after the frame has been handed on to be
// shown, and is held there while the run is paused: machine time stands still at
// that vertical retrace. A step lets exactly one more displayed frame through,
// then holds again. When `AtFrame` has held, the caller's real-time clock is to
// `Resume`, so that the run goes on from the host's now rather than catching up.
//
// The speed scales machine time against the host's (RealTimeClock's
// RequestSpeed), from MinSpeed to MaxSpeed. The keys move it along the powers of
// two in that range (0.125, 0.25, 0.5, 1, 2, 4) and MinSpeed itself: halving 3
// gives 2, doubling it 4; halving 0.125 gives 0.1, doubling that 0.125.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace frontend {

class RunControl {
 public:
  static constexpr double MinSpeed = 0.1;
  static constexpr double MaxSpeed = 4.0;

  // Person's side.
  void SetPaused(bool paused);
  bool TogglePause();  // returns whether the run is paused now
  // While paused: one more displayed frame. While running: pauses.
  void Step();
  bool Paused() const;
  // The speed, clamped to MinSpeed..MaxSpeed; returns the speed now in force.
  double SetSpeed(double speed);
  double Halve();
  double Double();
  double Speed() const;
  // Lets a held machine go for good (the run is ending).
  void Release();

  // Machine side, at each displayed frame: returns once the run may go on;
  // true when it was held (paused) on the way.
  bool AtFrame();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool released_ = false;
  uint64_t steps_ = 0;  // frames let through while paused
  double speed_ = 1.0;
};

}  // namespace frontend
