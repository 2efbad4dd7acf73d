// Keeps the emulated display in step with the monitor's refresh.
//
// With --refresh=host the window shows one emulated frame per monitor refresh.
// Scaling the machine clock by adapter frame period / monitor period gives the
// right frequency, but the monitor's reported rate is rounded (59.94 Hz reads
// as 60) and any frequency error, however small, drifts the phase until a frame
// is shown twice or skipped. So the lock also watches the phase: after each
// present that waited for the vertical blank it looks at how long before that
// moment the frame shown was completed, and nudges the clock rate (by at most
// MaxCorrection) so that frames complete half a refresh before the blank, as
// far as possible from both edges. The monitor period itself is learnt from the
// intervals between presents that really waited.
#pragma once

#include <cstdint>

namespace frontend {

class RefreshLock {
 public:
  static constexpr double Gain = 0.05;
  static constexpr double MaxCorrection = 0.02;

  // `monitorPeriod`: the reported refresh period, host ns.
  explicit RefreshLock(double monitorPeriod) : period_(monitorPeriod) {}

  // A present returned at host time `presented`, showing the frame whose
  // vertical retrace began at host time `completed`; `frameDuration` is the
  // adapter's frame period in machine ns. Returns the machine clock rate
  // (machine ns per host ns) to use from now on.
  double OnPresent(uint64_t presented, uint64_t completed, uint64_t frameDuration);

  double Period() const { return period_; }

 private:
  double period_;
  uint64_t lastPresent_ = 0;
};

}  // namespace frontend
