// Following the monitor's refresh: after the lock settles, every refresh shows
// the next emulated frame, none twice and none skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/host/frontend/refresh_lock.h"

namespace {

struct MonitorCase {
  double TrueHz;    // what the monitor really does
  int ReportedHz;   // what the display mode says (rounded)
  double JitterNs;  // how unevenly presents return
  double AdapterPeriodNs;
};

// Simulates the window: a machine clock whose rate the lock sets after every
// present, frames completing every AdapterPeriod of machine time, presents
// returning at the monitor's vertical blanks and showing the newest frame
// completed by then.
void Simulate(const MonitorCase& c, int refreshes, int settle, int& repeats, int& skips) {
  frontend::RefreshLock lock(1e9 / c.ReportedHz);
  const double monitorPeriod = 1e9 / c.TrueHz;
  const auto frameDuration = static_cast<uint64_t>(c.AdapterPeriodNs);
  // Machine time m maps to host time anchorHost + (m - anchorMachine) / rate.
  double rate = c.AdapterPeriodNs / (1e9 / c.ReportedHz);
  double anchorHost = 3e9, anchorMachine = 0;
  uint32_t seed = 12345;
  uint64_t lastShown = 0;
  repeats = skips = 0;
  for (int j = 1; j <= refreshes; ++j) {
    seed = seed * 1103515245u + 12345u;
    const double jitter = ((seed >> 8) % 1000 / 999.0 - 0.5) * c.JitterNs;
    const double blank = 3e9 + j * monitorPeriod;
    const double presented = blank + 200'000 + jitter;
    // The newest frame complete by the blank (drawing takes the last ~1 ms).
    const double machineAtCutoff = anchorMachine + (blank - 1e6 - anchorHost) * rate;
    const auto shown = static_cast<uint64_t>(std::floor(machineAtCutoff / c.AdapterPeriodNs));
    const double completedHost =
        anchorHost + (static_cast<double>(shown) * c.AdapterPeriodNs - anchorMachine) / rate;
    if (j > settle) {
      if (shown == lastShown) ++repeats;
      if (shown > lastShown + 1) skips += static_cast<int>(shown - lastShown - 1);
    }
    lastShown = shown;
    const double next = lock.OnPresent(static_cast<uint64_t>(presented),
                                       static_cast<uint64_t>(completedHost), frameDuration);
    // The machine takes the new rate from where it is now.
    anchorMachine += (presented - anchorHost) * rate;
    anchorHost = presented;
    rate = next;
  }
}

TEST(RefreshLock, EveryRefreshShowsTheNextFrame) {
  const MonitorCase cases[] = {
      {59.94, 60, 300'000, 14'268'392},  // reported 60, really 59.94, VGA frames
      {60.0, 60, 1'000'000, 14'268'392},
      {75.0, 75, 500'000, 14'268'392},  // faster than the adapter
      {50.0, 50, 500'000, 14'268'392},
      {143.9, 144, 200'000, 14'268'392},
      {60.0, 60, 500'000, 16'747'000},  // EGA frames
  };
  for (const MonitorCase& c : cases) {
    int repeats = 0, skips = 0;
    Simulate(c, 40'000, 600, repeats, skips);
    EXPECT_EQ(repeats, 0) << c.TrueHz << " Hz";
    EXPECT_EQ(skips, 0) << c.TrueHz << " Hz";
  }
}

// Without the lock (the rate left at adapter / reported period) the 59.94 Hz
// monitor would skip a frame every 1000 refreshes or so: the case the phase
// correction is for.
TEST(RefreshLock, TheRoundedRateAloneWouldSkipFrames) {
  const double adapter = 14'268'392;
  const double rate = adapter / (1e9 / 60);
  const double monitorPeriod = 1e9 / 59.94;
  int misses = 0;
  uint64_t last = 0;
  for (int j = 1; j <= 40'000; ++j) {
    const double machine = (j * monitorPeriod - 1e6) * rate;
    const auto shown = static_cast<uint64_t>(machine / adapter);
    if (j > 1 && shown != last + 1) ++misses;
    last = shown;
  }
  EXPECT_GT(misses, 30);
}

TEST(RefreshLock, LearnsTheMonitorPeriodFromThePresents) {
  frontend::RefreshLock lock(1e9 / 60);
  const double truePeriod = 1e9 / 59.94;
  for (int j = 1; j <= 2'000; ++j) {
    const auto at = static_cast<uint64_t>(1e9 + j * truePeriod);
    lock.OnPresent(at, at - 8'000'000, 14'268'392);
  }
  EXPECT_NEAR(lock.Period(), truePeriod, 1'000);
}

}  // namespace
