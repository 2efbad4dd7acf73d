// Machine time, in nanoseconds since power-on.
//
// The emulated PC asks its clock three things: what time it is, that some time
// was spent executing (an I/O cycle, a BIOS service), and to idle until a moment
// when something will change (a poll of the display status that cannot see a
// change yet). The virtual clock makes all three deterministic and independent of
// the host's speed; a real-time clock follows the host's monotonic clock instead.
#pragma once

#include <cstdint>

namespace pc {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t Now() = 0;
  // Time taken by the processor (virtual clock: advances; real time: passes anyway).
  virtual void Spend(uint64_t nanoseconds) = 0;
  // Idles until `when`. A real-time clock may return early when input arrives;
  // callers look at the time again after it.
  virtual void WaitUntil(uint64_t when) = 0;
};

class VirtualClock final : public Clock {
 public:
  uint64_t Now() override { return now_; }
  void Spend(uint64_t nanoseconds) override { now_ += nanoseconds; }
  void WaitUntil(uint64_t when) override {
    if (when > now_) now_ = when;
  }

 private:
  uint64_t now_ = 0;
};

}  // namespace pc
