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
#include <functional>
#include <mutex>

namespace frontend {

#ifdef __EMSCRIPTEN__
// The page runs the machine and the person on one thread: nothing to lock (and
// nothing of the threads library's to load), and a paused machine waits
// through the idle call it is given.
struct RunMutex {
  void lock() {}
  void unlock() {}
};
struct RunSignal {
  void notify_all() {}
};
#else
using RunMutex = std::mutex;
using RunSignal = std::condition_variable;
#endif

// The state itself, for a machine and a person on one thread (the web page,
// whose machine cannot wait: it asks at each displayed frame, and holds while
// told to).
class RunState {
 public:
  static constexpr double MinSpeed = 0.1;
  static constexpr double MaxSpeed = 4.0;

  void SetPaused(bool paused);
  bool TogglePause();  // returns whether the run is paused now
  // While paused: one more displayed frame. While running: pauses.
  void Step();
  bool Paused() const { return paused_; }
  // The speed, clamped to MinSpeed..MaxSpeed; returns the speed now in force.
  double SetSpeed(double speed);
  double Halve();
  double Double();
  double Speed() const { return speed_; }
  // Lets the machine go for good (the run is ending).
  void Release() { released_ = true; }

  // Machine side: whether the run may go on past this frame now, a step taken
  // if one is due; false: it is to hold, and ask again later.
  bool TryFrame();
  // Whether TryFrame would let it go on.
  bool MayGoOn() const { return released_ || !paused_ || steps_ > 0; }

 private:
  bool paused_ = false;
  bool released_ = false;
  uint64_t steps_ = 0;  // frames let through while paused
  double speed_ = 1.0;
};

// The same between threads: the person's side on any thread, the machine's
// held in AtFrame while paused.
class RunControl {
 public:
  static constexpr double MinSpeed = RunState::MinSpeed;
  static constexpr double MaxSpeed = RunState::MaxSpeed;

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
  // Whether the machine's side is held in AtFrame now (a pause has taken hold).
  bool Holding() const;

  // Machine side, at each displayed frame: returns once the run may go on;
  // true when it was held (paused) on the way. With `idle`, the wait calls it
  // until the run may go on (a thread that cannot block: the page's, whose
  // person acts between the calls); without, it blocks.
  bool AtFrame(const std::function<void()>& idle = nullptr);

 private:
  mutable RunMutex mutex_;
  RunSignal changed_;
  RunState state_;
  bool holding_ = false;
};

}  // namespace frontend
