// The real-time clock: machine time as on the virtual clock, paced by absolute
// host deadlines, with a slip only after a long stall.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/frontend/real_time_clock.h"
#include "platform/host/machine/machine.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"

namespace {

using frontend::RealTimeClock;

// A host whose sleeps oversleep by `Lateness` and whose time can jump.
class FakeHost final : public frontend::HostTime {
 public:
  uint64_t Time = 1'000'000'000;
  uint64_t Lateness = 0;
  std::vector<uint64_t> Deadlines;

  uint64_t Now() override { return Time; }
  void SleepUntil(uint64_t when) override {
    Deadlines.push_back(when);
    if (when > Time) Time = when;
    Time += Lateness;
  }
};

constexpr uint64_t Frame = 14'268'392;  // about one VGA frame

TEST(RealTimeClock, SpendIsMachineTimeWithoutSleeping) {
  FakeHost host;
  RealTimeClock clock(host);
  clock.Spend(5'000);
  clock.Spend(7'000);
  EXPECT_EQ(clock.Now(), 12'000u);
  EXPECT_TRUE(host.Deadlines.empty());
}

TEST(RealTimeClock, DeadlinesComeFromTheAnchorSoLatenessDoesNotAddUp) {
  FakeHost host;
  host.Lateness = 300'000;  // every sleep wakes 0.3 ms late
  RealTimeClock clock(host);
  const uint64_t start = host.Time;
  for (uint64_t n = 1; n <= 5'000; ++n) {
    clock.WaitUntil(n * Frame);
    ASSERT_EQ(clock.Now(), n * Frame) << "machine time is exactly the moment waited for";
  }
  ASSERT_EQ(host.Deadlines.size(), 5'000u);
  // Over 71 s of frames the last deadline is where the first anchor puts it,
  // not 5,000 latenesses later.
  EXPECT_EQ(host.Deadlines.back(), start + 5'000 * Frame);
  EXPECT_EQ(host.Time, start + 5'000 * Frame + host.Lateness);
  EXPECT_EQ(clock.Slips(), 0u);
}

// With a lead of more than a frame the waits inside a frame never sleep; the
// one sleep of each frame comes at KeepUp, to that frame's machine moment.
TEST(RealTimeClock, WithALeadItSleepsOnlyWhereItIsToldToKeepUp) {
  FakeHost host;
  RealTimeClock clock(host);
  clock.SetLead(3 * Frame);
  const uint64_t start = host.Time;
  for (uint64_t n = 1; n <= 100; ++n) {
    for (uint64_t k = 1; k <= 900; ++k) clock.WaitUntil((n - 1) * Frame + k * (Frame / 1000));
    clock.WaitUntil(n * Frame);
    clock.KeepUp();
    ASSERT_EQ(host.Deadlines.size(), n) << "frame " << n;
    EXPECT_EQ(host.Deadlines.back(), start + n * Frame);
  }
  // Left without KeepUp, it still keeps within its lead.
  for (uint64_t k = 1; k <= 10; ++k) clock.WaitUntil(100 * Frame + k * Frame);
  EXPECT_GE(host.Time + 3 * Frame, start + 110 * Frame);
}

TEST(RealTimeClock, BehindButWithinTheLagItCatchesUpFrameByFrame) {
  FakeHost host;
  RealTimeClock clock(host);
  clock.WaitUntil(Frame);  // anchors
  host.Deadlines.clear();
  host.Time += 100'000'000;  // the host was busy for 100 ms: 7 frames late
  uint64_t sleeps = 0;
  for (uint64_t n = 2; n <= 12; ++n) {
    const size_t before = host.Deadlines.size();
    clock.WaitUntil(n * Frame);
    EXPECT_EQ(clock.Now(), n * Frame) << "no frame is skipped";
    sleeps += host.Deadlines.size() - before;
  }
  // Frames 2 to 8 were already due: only the later ones waited.
  EXPECT_EQ(sleeps, 4u);
  EXPECT_EQ(clock.Slips(), 0u);
}

TEST(RealTimeClock, ALongStallDropsTheDebtInsteadOfRacing) {
  FakeHost host;
  RealTimeClock clock(host);
  clock.WaitUntil(Frame);
  host.Time += 3'000'000'000;  // stopped for 3 s
  clock.WaitUntil(2 * Frame);
  EXPECT_EQ(clock.Slips(), 1u);
  EXPECT_EQ(clock.Now(), 2 * Frame);
  const uint64_t resumed = host.Time;
  host.Deadlines.clear();
  clock.WaitUntil(3 * Frame);
  ASSERT_EQ(host.Deadlines.size(), 1u);
  EXPECT_EQ(host.Deadlines[0], resumed + Frame) << "paced from where it went on";
}

TEST(RealTimeClock, RateScalesMachineTimeAndChangesKeepItContinuous) {
  FakeHost host;
  RealTimeClock clock(host);
  const uint64_t start = host.Time;
  clock.RequestRate(0.5);  // machine time at half speed
  clock.WaitUntil(10'000'000);
  ASSERT_EQ(host.Deadlines.size(), 1u);
  EXPECT_EQ(host.Deadlines[0], start + 20'000'000);
  clock.RequestRate(2.0);
  clock.WaitUntil(30'000'000);  // 20 ms more of machine time: 10 ms of host time
  ASSERT_EQ(host.Deadlines.size(), 2u);
  EXPECT_EQ(host.Deadlines[1], start + 30'000'000);
  EXPECT_EQ(clock.HostTimeOf(30'000'000), start + 30'000'000);
  EXPECT_DOUBLE_EQ(clock.Rate(), 2.0);
}

// A program polling the status waits for every half scan line; the machine
// still sleeps at most once per granularity, and only reads the host clock
// about as often.
TEST(RealTimeClock, ShortWaitsAreGatheredIntoFewSleeps) {
  class CountingHost final : public frontend::HostTime {
   public:
    FakeHost Inner;
    uint64_t Reads = 0;
    uint64_t Now() override {
      ++Reads;
      return Inner.Now();
    }
    void SleepUntil(uint64_t when) override { Inner.SleepUntil(when); }
  } host;
  RealTimeClock clock(host);
  const uint64_t start = host.Inner.Time;
  constexpr uint64_t HalfLine = 15'890;
  constexpr uint64_t Second = 1'000'000'000;
  for (uint64_t t = HalfLine; t <= Second; t += HalfLine) clock.WaitUntil(t);
  const uint64_t waits = Second / HalfLine;
  EXPECT_LE(host.Inner.Deadlines.size(), Second / RealTimeClock::Granularity + 1);
  EXPECT_GE(host.Inner.Deadlines.size(), Second / RealTimeClock::Granularity - 1);
  EXPECT_LE(host.Reads, 2 * (Second / RealTimeClock::Granularity) + 2) << waits << " waits";
  // Never more than the granularity ahead of the host clock.
  EXPECT_GE(host.Inner.Time + RealTimeClock::Granularity, start + waits * HalfLine);
}

// A pause: machine time stands still while the host's runs on; after Resume the
// frames come one frame period apart again from the host's now, none is hurried
// through to catch up and nothing counts as a slip.
TEST(RealTimeClock, AfterAPauseItGoesOnFromNowWithoutCatchingUp) {
  FakeHost host;
  RealTimeClock clock(host);
  for (uint64_t n = 1; n <= 10; ++n) clock.WaitUntil(n * Frame);
  for (const uint64_t pause : {uint64_t{100'000'000}, uint64_t{5'000'000'000}}) {
    const uint64_t frame = clock.Now() / Frame;
    host.Time += pause;
    clock.Resume();
    const uint64_t resumed = host.Time;
    host.Deadlines.clear();
    for (uint64_t n = 1; n <= 3; ++n) clock.WaitUntil((frame + n) * Frame);
    ASSERT_EQ(host.Deadlines.size(), 3u) << "pause " << pause;
    for (uint64_t n = 1; n <= 3; ++n)
      EXPECT_EQ(host.Deadlines[n - 1], resumed + n * Frame) << "pause " << pause << ", frame " << n;
  }
  EXPECT_EQ(clock.Slips(), 0u);
}

// The speed multiplies the rate (which a refresh lock may set apart from it),
// and a change keeps machine time continuous.
TEST(RealTimeClock, SpeedScalesTheRateItIsAskedFor) {
  FakeHost host;
  RealTimeClock clock(host);
  const uint64_t start = host.Time;
  clock.RequestSpeed(0.25);
  clock.WaitUntil(10'000'000);  // 10 ms of machine time at a quarter speed
  ASSERT_EQ(host.Deadlines.size(), 1u);
  EXPECT_EQ(host.Deadlines[0], start + 40'000'000);
  clock.RequestRate(2.0);
  clock.WaitUntil(20'000'000);  // 10 ms more at 2 x 0.25
  ASSERT_EQ(host.Deadlines.size(), 2u);
  EXPECT_EQ(host.Deadlines[1], start + 60'000'000);
  clock.RequestSpeed(4.0);
  clock.WaitUntil(60'000'000);  // 40 ms more at 2 x 4
  ASSERT_EQ(host.Deadlines.size(), 3u);
  EXPECT_EQ(host.Deadlines[2], start + 65'000'000);
  EXPECT_DOUBLE_EQ(clock.Rate(), 8.0);
  EXPECT_DOUBLE_EQ(clock.Speed(), 4.0);
}

TEST(RealTimeClock, WaitingForThePastDoesNothing) {
  FakeHost host;
  RealTimeClock clock(host);
  clock.Spend(50);
  clock.WaitUntil(20);
  clock.WaitUntil(50);
  EXPECT_EQ(clock.Now(), 50u);
  EXPECT_TRUE(host.Deadlines.empty());
}

// A whole run of the intro on the real-time clock does what it does on the
// virtual clock: the same frames at the same positions, key for key.
TEST(RealTimeClock, TheIntroRunsAsOnTheVirtualClock) {
  const char* script = "@70 right down\n@150 right up\n@160 left down\n@260 esc tap\n";
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  ASSERT_TRUE(host::ParseKeyScript(script, "test", keys, error)) << error;

  auto run = [&keys](pc::Clock& clock, std::vector<pc::FrameRecord>& frames) {
    pc::MachineConfig config;
    config.PowerOffAfterFrame = 2'000;
    pc::Machine machine(config, clock);
    machine.ScheduleKeys(keys);
    machine.ConsoleSink = [](const std::string&) {};
    machine.AddFrameListener(
        [&frames](const pc::FrameRecord& f, const uint8_t*) { frames.push_back(f); });
    return machine.Run(host::StartProgram);
  };
  std::vector<pc::FrameRecord> virtualFrames, realFrames;
  pc::VirtualClock virtualClock;
  const pc::RunResult expected = run(virtualClock, virtualFrames);
  FakeHost fakeHost;
  fakeHost.Lateness = 2'000'000;  // and a sluggish host at that
  RealTimeClock realClock(fakeHost);
  const pc::RunResult result = run(realClock, realFrames);

  ASSERT_EQ(expected.End, pc::RunResult::Outcome::Exited);
  EXPECT_EQ(result.End, expected.End);
  EXPECT_EQ(result.ExitCode, expected.ExitCode);
  ASSERT_EQ(realFrames.size(), virtualFrames.size());
  for (size_t i = 0; i < realFrames.size(); ++i) {
    EXPECT_EQ(realFrames[i].StartAddress, virtualFrames[i].StartAddress) << "frame " << i + 1;
    EXPECT_EQ(realFrames[i].FirstPanning(), virtualFrames[i].FirstPanning()) << "frame " << i + 1;
  }
  EXPECT_GT(fakeHost.Deadlines.size(), realFrames.size()) << "it slept, at least once a frame";
  EXPECT_EQ(realClock.Slips(), 0u);
}

}  // namespace
