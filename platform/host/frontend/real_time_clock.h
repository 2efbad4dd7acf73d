// Machine time paced by the host's monotonic clock.
//
// Machine time itself moves exactly as on the virtual clock: `Spend` adds the
// cost of a processor action and `WaitUntil` jumps to the moment asked for. The
// difference is that `WaitUntil` first sleeps until the host moment that machine
// moment stands for. Every deadline is computed from one anchor (a machine time
// and the host time it maps to), never from the previous wake-up, so a late
// wake-up is made up by the next sleep instead of adding up: over minutes the
// machine keeps to the host clock to within one sleep's lateness.
//
// Because machine time never jumps past a moment the program waits for, a
// wake-up that comes late (the host was busy, the sleep overslept) cannot make
// the program miss a display status change such as the 95-microsecond vertical
// retrace: it sees every frame, a little later. Only when the machine has fallen
// more than `MaxLag` behind (the process was stopped, the host was suspended) is
// the debt dropped: the anchor moves to now and the run goes on from there
// instead of racing through the frames it missed.
//
// Sleeps are at least `Granularity` long. A program polling the display status
// can see it change every half scan line (the horizontal blanking), some 63,000
// times a second; sleeping for each of those would keep a core busy. A wait
// shorter than the granularity lets machine time run ahead of the host clock
// instead, by at most the granularity, and the next sleep makes it up. So the
// machine wakes at most 1 / Granularity times a second, and what it shows is
// never more than that early.
//
// `Rate` is machine nanoseconds per host nanosecond (1: the adapter's own rate):
// the rate asked for with `RequestRate` (a window that follows the monitor's
// refresh) times the speed asked for with `RequestSpeed` (the user's --speed and
// speed keys). Both are asked for from any thread; the machine's thread takes
// them at its next wait, moving the anchor so that machine time stays
// continuous.
//
// A pause is the machine's thread not calling in at all (machine time stands
// still while it waits elsewhere); `Resume` then anchors machine time where it
// stands to the host's now, so that the run goes on from there as if the pause
// had not been, with no frames to catch up and no slip.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/host/machine/clock.h"

namespace frontend {

// The host's side: its monotonic clock and a sleep until one of its moments.
class HostTime {
 public:
  virtual ~HostTime() = default;
  virtual uint64_t Now() = 0;
  virtual void SleepUntil(uint64_t when) = 0;
};

// CLOCK_MONOTONIC and clock_nanosleep with an absolute deadline.
HostTime& MonotonicHostTime();

class RealTimeClock final : public pc::Clock {
 public:
  static constexpr uint64_t MaxLag = 250'000'000;
  static constexpr uint64_t Granularity = 2'000'000;

  explicit RealTimeClock(HostTime& host = MonotonicHostTime());

  uint64_t Now() override { return now_; }
  void Spend(uint64_t nanoseconds) override { now_ += nanoseconds; }
  void WaitUntil(uint64_t when) override;

  // How far machine time may run ahead of the host clock in a wait (default
  // Granularity). A frontend that calls KeepUp at every frame it shows lets it
  // run a frame or more ahead: the machine then sleeps once a frame, right
  // before the frame is handed on, and nothing of the frame's inside (which no
  // one sees) is paced at all.
  void SetLead(uint64_t nanoseconds) { lead_ = nanoseconds; }
  // The lead the window and the page take: more than a frame of the slowest
  // adapter (EGA, 16.8 ms).
  static constexpr uint64_t FrameLead = 40'000'000;
  // Sleeps until the host clock reaches the present machine moment.
  void KeepUp();

  // Thread-safe: the rate to take at the next wait (must be > 0).
  void RequestRate(double rate) { requested_.store(rate, std::memory_order_relaxed); }
  // Thread-safe: the speed to take at the next wait (must be > 0; 1: real time).
  void RequestSpeed(double speed) { requestedSpeed_.store(speed, std::memory_order_relaxed); }
  // Machine ns per host ns now: the rate times the speed (machine thread).
  double Rate() const { return rate_ * speed_; }
  double Speed() const { return speed_; }

  // Machine thread, after a pause: the present machine moment is the host's now.
  void Resume();

  // The host moment that machine moment `when` stands for (machine thread).
  uint64_t HostTimeOf(uint64_t when) const;
  // Times the machine fell more than MaxLag behind and dropped the debt.
  uint64_t Slips() const { return slips_; }

 private:
  bool RateRequested() const;
  void TakeRequestedRate();
  void NoteQuietSpan();
  void Pace(uint64_t when, uint64_t slack);

  HostTime& host_;
  uint64_t now_ = 0;
  // Machine moment anchorMachine_ is host moment anchorHost_; set at the first
  // wait, so that whatever the host did before the run does not count.
  bool anchored_ = false;
  uint64_t anchorMachine_ = 0;
  uint64_t anchorHost_ = 0;
  double rate_ = 1.0;
  double speed_ = 1.0;
  std::atomic<double> requested_{1.0};
  std::atomic<double> requestedSpeed_{1.0};
  uint64_t slips_ = 0;
  uint64_t lastHost_ = 0;  // the host clock's last reading (or a deadline slept to)
  uint64_t quietUntil_ = 0;
  uint64_t lead_ = Granularity;
};

}  // namespace frontend
