#include "platform/host/frontend/real_time_clock.h"

#include <time.h>

#include <cerrno>

namespace frontend {

namespace {

constexpr uint64_t NsPerSecond = 1'000'000'000;

class Monotonic final : public HostTime {
 public:
  uint64_t Now() override {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * NsPerSecond + static_cast<uint64_t>(t.tv_nsec);
  }
  void SleepUntil(uint64_t when) override {
    timespec t{};
    t.tv_sec = static_cast<time_t>(when / NsPerSecond);
    t.tv_nsec = static_cast<long>(when % NsPerSecond);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
  }
};

}  // namespace

HostTime& MonotonicHostTime() {
  static Monotonic host;
  return host;
}

RealTimeClock::RealTimeClock(HostTime& host) : host_(host) {}

uint64_t RealTimeClock::HostTimeOf(uint64_t when) const {
  const double machine = when >= anchorMachine_ ? static_cast<double>(when - anchorMachine_)
                                                : -static_cast<double>(anchorMachine_ - when);
  const double host = static_cast<double>(anchorHost_) + machine / Rate();
  return host <= 0 ? 0 : static_cast<uint64_t>(host + 0.5);
}

bool RealTimeClock::RateRequested() const {
  return requested_.load(std::memory_order_relaxed) != rate_ ||
         requestedSpeed_.load(std::memory_order_relaxed) != speed_;
}

void RealTimeClock::TakeRequestedRate() {
  const double requested = requested_.load(std::memory_order_relaxed);
  const double speed = requestedSpeed_.load(std::memory_order_relaxed);
  if ((requested == rate_ || !(requested > 0)) && (speed == speed_ || !(speed > 0))) return;
  // Keep the mapping continuous at the present machine moment.
  anchorHost_ = HostTimeOf(now_);
  anchorMachine_ = now_;
  if (requested > 0) rate_ = requested;
  if (speed > 0) speed_ = speed;
}

void RealTimeClock::Resume() {
  anchored_ = true;
  lastHost_ = host_.Now();
  anchorMachine_ = now_;
  anchorHost_ = lastHost_;
  TakeRequestedRate();
  NoteQuietSpan();
}

// Below this machine moment a wait's deadline lies within the granularity of
// the last host reading: such a wait only moves machine time on.
void RealTimeClock::NoteQuietSpan() {
  const double room = static_cast<double>(lastHost_) + static_cast<double>(lead_) -
                      static_cast<double>(anchorHost_) - 1.0;
  quietUntil_ = room <= 0 ? 0 : anchorMachine_ + static_cast<uint64_t>(room * Rate());
}

void RealTimeClock::WaitUntil(uint64_t when) {
  if (when <= now_) return;
  if (when < quietUntil_ && !RateRequested()) {
    now_ = when;
    return;
  }
  Pace(when, lead_);
  now_ = when;
  NoteQuietSpan();
}

void RealTimeClock::KeepUp() {
  Pace(now_, 0);
  NoteQuietSpan();
}

// Sleeps until the host moment of machine moment `when`, unless that lies within
// `slack` of the last host reading.
void RealTimeClock::Pace(uint64_t when, uint64_t slack) {
  if (!anchored_) {
    anchored_ = true;
    lastHost_ = host_.Now();
    anchorMachine_ = now_;
    anchorHost_ = lastHost_;
  }
  TakeRequestedRate();
  const uint64_t deadline = HostTimeOf(when);
  // The host clock only moves on: while the deadline is within the slack of the
  // last reading, it is within the slack of now too, and there is nothing to
  // sleep for and no need to read the clock.
  if (deadline >= lastHost_ + slack) {
    lastHost_ = host_.Now();
    if (lastHost_ > deadline + MaxLag) {
      // Too far behind to catch up: go on from here.
      anchorMachine_ = when;
      anchorHost_ = lastHost_;
      ++slips_;
    } else if (deadline >= lastHost_ + slack && deadline > lastHost_) {
      host_.SleepUntil(deadline);
      lastHost_ = deadline;
    }
  }
}

}  // namespace frontend
