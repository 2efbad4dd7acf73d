#include "platform/host/frontend/refresh_lock.h"

#include <algorithm>
#include <cmath>

namespace frontend {

double RefreshLock::OnPresent(uint64_t presented, uint64_t completed, uint64_t frameDuration) {
  if (lastPresent_ != 0 && presented > lastPresent_) {
    const double interval = static_cast<double>(presented - lastPresent_);
    // Only intervals of one refresh say anything about its length.
    if (std::fabs(interval - period_) < 0.25 * period_) period_ += (interval - period_) / 32;
  }
  lastPresent_ = presented;

  const double lead = static_cast<double>(presented) - static_cast<double>(completed);
  double phase = std::fmod(lead, period_) / period_;  // 0..1 of a refresh
  if (phase < 0) phase += 1;
  const double error = phase - 0.5;  // > 0: frames come early, slow down
  const double correction = std::clamp(-Gain * error, -MaxCorrection, MaxCorrection);
  return static_cast<double>(frameDuration) / period_ * (1 + correction);
}

}  // namespace frontend
