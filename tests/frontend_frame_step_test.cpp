// The step every display takes at a displayed frame: the keys that came since
// the last one reach the keyboard, a held frame stays, the run's hotkeys act,
// and a paused run holds at the retrace until it may go on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/frontend/frame_step.h"
#include "platform/host/machine/machine.h"

namespace {

using frontend::FrameShown;
using frontend::FrameStep;
using frontend::Hotkey;

class StillHost final : public frontend::HostTime {
 public:
  uint64_t Now() override { return 1'000'000'000; }
  void SleepUntil(uint64_t) override {}
};

pc::FrameRecord Frame(uint64_t number) {
  pc::FrameRecord frame;
  frame.Number = number;
  return frame;
}

struct Rig {
  StillHost host;
  frontend::RealTimeClock clock{host};
  pc::Machine machine{pc::MachineConfig{}, clock};
  std::vector<std::string> seen;  // what reached the keyboard, in order
  Rig() {
    machine.Keys().Observer = [this](const pc::KeyEvent& event) {
      seen.push_back(std::to_string(static_cast<int>(event.What)) + ":" +
                     std::to_string(event.Bytes.empty() ? -1 : event.Bytes[0]));
    };
  }
};

TEST(FrameStep, QueuedKeysReachTheKeyboardAtTheNextFrameInOrderOnce) {
  Rig rig;
  FrameStep step(rig.clock);
  step.Queue({pc::PressKey({0x4D})});
  step.Queue({});
  step.Queue({pc::ReleaseKey({0x4D}), pc::SendBytes({0x01, 0x81})});
  EXPECT_TRUE(rig.seen.empty()) << "nothing before the frame";
  step.Begin(rig.machine, Frame(1));
  EXPECT_EQ(rig.seen, (std::vector<std::string>{"0:77", "1:77", "2:1"}));
  step.End();
  step.Begin(rig.machine, Frame(2));
  EXPECT_EQ(rig.seen.size(), 3u) << "each key once";
}

TEST(FrameStep, AHeldFrameIsShownAndSaidOnceThenKept) {
  Rig rig;
  FrameStep held(rig.clock, 3);
  FrameStep free(rig.clock);
  const std::vector<FrameShown> expected = {FrameShown::Show, FrameShown::Show, FrameShown::Hold,
                                            FrameShown::Held, FrameShown::Held};
  for (uint64_t number = 1; number <= 5; ++number) {
    EXPECT_EQ(held.Begin(rig.machine, Frame(number)), expected[number - 1]) << "frame " << number;
    EXPECT_EQ(free.Begin(rig.machine, Frame(number)), FrameShown::Show) << "frame " << number;
  }
}

TEST(FrameStep, RunHotkeysPauseStepAndChangeTheSpeed) {
  Rig rig;
  FrameStep step(rig.clock);
  frontend::RunControl& control = step.Control();
  struct Case {
    Hotkey Key;
    const char* Says;
    bool Paused;
    double Speed;
  };
  const Case cases[] = {
      {Hotkey::Pause, "paused: Pause goes on, Ctrl+F10 a frame", true, 1.0},
      {Hotkey::Step, "one frame on", true, 1.0},
      {Hotkey::Pause, "going on", false, 1.0},
      {Hotkey::Step, "paused: Pause goes on, Ctrl+F10 a frame", true, 1.0},
      {Hotkey::Faster, "speed 2x", true, 2.0},
      {Hotkey::Slower, "speed 1x", true, 1.0},
      {Hotkey::Slower, "speed 0.5x", true, 0.5},
      {Hotkey::Screenshot, "", true, 0.5},  // the display's own
      {Hotkey::None, "", true, 0.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(step.RunHotkey(c.Key), c.Says) << static_cast<int>(c.Key);
    EXPECT_EQ(control.Paused(), c.Paused) << static_cast<int>(c.Key);
    EXPECT_DOUBLE_EQ(control.Speed(), c.Speed) << static_cast<int>(c.Key);
  }
}

// The page's machine cannot block: paused, it gives the person's side its
// turn (here: three turns, then one frame on) until it may go on.
TEST(FrameStep, APausedRunHoldsAtTheRetraceUntilItMayGoOn) {
  Rig rig;
  int turns = 0;
  FrameStep* self = nullptr;
  FrameStep step(rig.clock, 0, [&] {
    if (++turns == 3) self->RunHotkey(Hotkey::Step);
  });
  self = &step;
  step.Begin(rig.machine, Frame(1));
  step.End();
  EXPECT_EQ(turns, 0) << "running: no hold";

  step.RunHotkey(Hotkey::Pause);
  step.Begin(rig.machine, Frame(2));
  step.End();
  EXPECT_EQ(turns, 3) << "held until the step";
  EXPECT_TRUE(step.Control().Paused()) << "a step stays paused";

  step.Control().Release();
  step.End();
  EXPECT_EQ(turns, 3) << "released: no hold";
}

}  // namespace
