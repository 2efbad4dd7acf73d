// Pause, steps and speed: what the person asks for against what the machine's
// thread is let do at each displayed frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/host/frontend/run_control.h"

namespace {

using frontend::RunControl;
using namespace std::chrono_literals;

// Polls for a condition, for at most ten seconds; whether it came.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A machine thread that counts the frames it gets through.
class Machine {
 public:
  // The thread starts in the body, after the atomics have their initial values, since it reads and
  // counts them at once.
  explicit Machine(RunControl& control) : control_(control) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // AtFrame blocks while paused and returns true when it had to hold. The frame is counted
        // after it returns, so a held machine's count stands still.
        if (control_.AtFrame()) ++holds_;
        ++frames_;
      }
    });
  }
  // The stop flag goes up before the release, so a held thread wakes, finishes its pass and sees
  // it. Without Release a paused thread would stay in AtFrame and join would never return.
  ~Machine() {
    stop_ = true;
    control_.Release();
    thread_.join();
  }
  uint64_t Frames() const { return frames_; }
  uint64_t Holds() const { return holds_; }

  // Waits until the machine is held in AtFrame; the frames it got through.
  uint64_t Held() const {
    EXPECT_TRUE(WaitFor([&] { return control_.Holding(); })) << "held";
    return frames_;
  }

 private:
  RunControl& control_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> holds_{0};
  std::thread thread_;
};

TEST(RunControl, APausedMachineIsHeldAndEachStepLetsOneFrameThrough) {
  RunControl control;
  control.SetPaused(true);
  Machine machine(control);
  EXPECT_EQ(machine.Held(), 0u) << "held at the first frame";
  for (uint64_t step = 1; step <= 3; ++step) {
    control.Step();
    // The step is taken once the machine is out of its hold; then it holds again.
    ASSERT_TRUE(WaitFor([&] { return machine.Holds() == step; }));
    EXPECT_EQ(machine.Held(), step) << "step " << step;
  }
  EXPECT_TRUE(control.Paused());
  control.TogglePause();
  EXPECT_FALSE(control.Paused());
  EXPECT_TRUE(WaitFor([&] { return machine.Frames() > 103; })) << "runs freely again";
  EXPECT_FALSE(control.Holding());
  EXPECT_EQ(machine.Holds(), 4u) << "each step and the resume went on from a hold";
}

TEST(RunControl, AStepWhileRunningPauses) {
  RunControl control;
  Machine machine(control);
  ASSERT_TRUE(WaitFor([&] { return machine.Frames() > 10; })) << "running";
  control.Step();
  EXPECT_TRUE(control.Paused());
  const uint64_t held = machine.Held();
  control.Step();
  ASSERT_TRUE(WaitFor([&] { return machine.Holds() == 1; }));
  EXPECT_EQ(machine.Held(), held + 1);
}

TEST(RunControl, ReleaseLetsAHeldMachineGoForGood) {
  RunControl control;
  control.SetPaused(true);
  std::atomic<int> passed{0};
  std::thread machine([&] {
    for (int i = 0; i < 3; ++i) {
      control.AtFrame();
      ++passed;
    }
  });
  EXPECT_TRUE(WaitFor([&] { return control.Holding(); }));
  EXPECT_EQ(passed, 0);
  control.Release();
  machine.join();
  EXPECT_EQ(passed, 3);
}

struct SpeedCase {
  double From;
  double Halved;
  double Doubled;
};

// The page's machine cannot wait: it asks at each frame, and holds while told to.
TEST(RunState, TryFrameHoldsWhilePausedAndLetsEachStepThroughOnce) {
  frontend::RunState control;
  EXPECT_TRUE(control.TryFrame()) << "running";
  control.Step();  // pauses
  EXPECT_FALSE(control.TryFrame());
  EXPECT_FALSE(control.TryFrame()) << "still held: asking again takes nothing";
  control.Step();
  control.Step();
  EXPECT_TRUE(control.TryFrame());
  EXPECT_TRUE(control.TryFrame());
  EXPECT_FALSE(control.TryFrame()) << "two steps, two frames";
  // This step is still unused when the pause ends. Had it been kept, the next pause would let a
  // frame through at once.
  control.Step();
  control.SetPaused(false);
  EXPECT_TRUE(control.TryFrame());
  control.SetPaused(true);
  EXPECT_FALSE(control.TryFrame()) << "a step taken back by going on is not kept";
  EXPECT_FALSE(control.MayGoOn());
  control.Release();
  EXPECT_TRUE(control.MayGoOn());
  EXPECT_TRUE(control.TryFrame()) << "released for good";
}

TEST(RunControl, SpeedKeysMoveAlongThePowersOfTwoWithinTheLimits) {
  const SpeedCase cases[] = {
      {1, 0.5, 2},        {4, 2, 4},         {3, 2, 4},   {0.3, 0.25, 0.5},
      {0.125, 0.1, 0.25}, {0.1, 0.1, 0.125}, {2.5, 2, 4}, {0.5, 0.25, 1},
  };
  for (const SpeedCase& c : cases) {
    RunControl control;
    EXPECT_DOUBLE_EQ(control.SetSpeed(c.From), c.From);
    EXPECT_DOUBLE_EQ(control.Halve(), c.Halved) << "halving " << c.From;
    // Halve has changed the speed, so the start is set again before doubling. From 3 the
    // neighbours are 2 and 4, not 1.5 and 6; from 0.125 halving stops at the limit 0.1.
    control.SetSpeed(c.From);
    EXPECT_DOUBLE_EQ(control.Double(), c.Doubled) << "doubling " << c.From;
  }
  RunControl control;
  EXPECT_DOUBLE_EQ(control.SetSpeed(10), RunControl::MaxSpeed);
  EXPECT_DOUBLE_EQ(control.SetSpeed(0.01), RunControl::MinSpeed);
}

}  // namespace
