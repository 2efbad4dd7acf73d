// The x-ray view against the trace: for a table of frames (drift, steering,
// both ends of the picture, the VGA and the EGA, 8- and 9-dot characters) the
// window it outlines and the registers it shows are the frame's as the trace
// and the adapter's record give them, and the outline is drawn where it says.
#include "platform/host/render/xray_view.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/host/runtime.h"
#include "platform/host/session/trace.h"
#include "tests/harness.h"

namespace {

struct Seen {
  render::XrayReadout Readout;
  pc::FrameRecord Frame;
  std::string TraceLine;  // empty: not in the trace
  bool OutlineDrawn = false;
  uint64_t From = 0, To = 0;  // the period shown
};

struct Viewed {
  std::map<uint64_t, Seen> Frames;
  std::vector<pc::BusEvent> Bus;
};

// Every frame's view, by frame number.
Viewed ViewEveryFrame(pc::AdapterKind adapter, const char* keys) {
  Viewed viewed;
  std::map<uint64_t, Seen>& seen = viewed.Frames;
  std::unique_ptr<pc::FrameActivity> activity;
  test::Setup setup;
  setup.Config.Adapter = adapter;
  setup.Keys = keys;
  // After the program, DOS's screen in mode 03h again (9-dot characters on
  // the VGA) for a while.
  setup.StayAtPrompt = true;
  setup.Config.PowerOffAfterFrame = 540;
  setup.KeepBus = true;
  setup.Prepare = [&](pc::Machine& m) {
    activity = std::make_unique<pc::FrameActivity>(m.Display(), host::ReadProgramMotion);
    m.Activity = activity.get();
    pc::Machine* machine = &m;
    m.AddFrameListener([&, machine](const pc::FrameRecord& frame, const uint8_t* text) {
      render::Image image;
      Seen s;
      s.Readout = render::DrawXray(activity->Last(), text, image);
      s.Frame = frame;
      s.From = activity->Last().From;
      s.To = activity->Last().To;
      if (host::InTrace(machine->Display(), frame)) s.TraceLine = host::TraceLine(frame);
      const render::XrayReadout& r = s.Readout;
      s.OutlineDrawn =
          image.At(r.OutlineLeft, r.OutlineTop) == render::XrayOutline &&
          image.At(r.OutlineLeft + r.OutlineWidth - 1, r.OutlineTop + r.OutlineHeight - 1) ==
              render::XrayOutline &&
          image.At(r.OutlineLeft + r.OutlineWidth / 2, r.OutlineTop + 1) != render::XrayOutline;
      seen[frame.Number] = s;
    });
  };
  const test::Run run = test::RunMachine(setup);
  EXPECT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.PromptResult.End, pc::RunResult::Outcome::PoweredOff);
  viewed.Bus = run.Bus;
  return viewed;
}

struct ViewCase {
  const char* Name;
  pc::AdapterKind Adapter;
  const char* Keys;
  friend void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.Name; }
};

class XrayView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(XrayView, OutlinesTheWindowTheTraceShows) {
  const Viewed viewed = ViewEveryFrame(GetParam().Adapter, GetParam().Keys);
  const std::map<uint64_t, Seen>& seen = viewed.Frames;
  ASSERT_GT(seen.size(), 200u);
  // The table: the last frame (the DOS screen, 9 dots on the VGA), a drifting
  // one, one while steered, the frames at the picture's two ends.
  uint64_t leftmost = 0, rightmost = 0;
  int lowest = 1 << 30, highest = -1;
  for (const auto& [n, s] : seen) {
    if (s.TraceLine.empty() || n < 120) continue;
    const int x = s.Readout.WindowX;
    if (x < lowest) lowest = x, leftmost = n;
    if (x > highest) highest = x, rightmost = n;
  }
  ASSERT_NE(leftmost, 0u);
  EXPECT_EQ(lowest, 0) << "the run reaches the picture's left end";
  EXPECT_GE(highest, 1200) << "and nearly its right end";
  const uint64_t prompt = seen.rbegin()->first;
  for (const uint64_t n : {prompt, uint64_t{80}, uint64_t{150}, leftmost, rightmost}) {
    SCOPED_TRACE("frame " + std::to_string(n));
    const Seen& s = seen.at(n);
    const render::XrayReadout& r = s.Readout;
    EXPECT_TRUE(s.OutlineDrawn);
    EXPECT_EQ(r.Start, s.Frame.StartAddress);
    EXPECT_EQ(r.Panning, s.Frame.FirstPanning());
    EXPECT_EQ(r.CharWidth, s.Frame.CharWidth);
    EXPECT_EQ(r.RowPitch, s.Frame.RowPitch);
    if (n == prompt) {
      EXPECT_EQ(r.Start, 0);
      EXPECT_EQ(r.WindowX, 0);
      EXPECT_EQ(r.CharWidth, GetParam().Adapter == pc::AdapterKind::Vga ? 9 : 8);
      continue;
    }
    // The trace's "frame start panning position": the intro's picture is one
    // row of 240 cells of 8 dots, so the window's x is the trace's position.
    ASSERT_FALSE(s.TraceLine.empty());
    EXPECT_EQ(s.TraceLine, std::to_string(n) + " " + std::to_string(r.Start) + " " +
                               std::to_string(r.Panning) + " " + std::to_string(r.WindowX));
    EXPECT_EQ(r.RowPitch, 240);
    EXPECT_EQ(r.WindowRow, 0);
    EXPECT_GT(r.StatusReads, 0) << "the program polls the status port every frame";
    EXPECT_GT(r.PortWrites, 0) << "and writes the start address or the panning";
  }
  // The keys the program holds, as its memory says, follow the script.
  EXPECT_TRUE(seen.at(130).Readout.Motion.RightHeld);
  EXPECT_FALSE(seen.at(130).Readout.Motion.LeftHeld);
  EXPECT_FALSE(seen.at(170).Readout.Motion.RightHeld);
  EXPECT_TRUE(seen.at(300).Readout.Motion.LeftHeld);
  // Each frame's reads of the status port and keyboard interrupts are the
  // bus's own in the period it shows.
  for (const uint64_t n : {uint64_t{90}, uint64_t{91}, uint64_t{150}, uint64_t{200}}) {
    const Seen& s = seen.at(n);
    int reads = 0, interrupts = 0;
    for (const pc::BusEvent& e : viewed.Bus) {
      if (e.Time < s.From || e.Time >= s.To) continue;
      reads += e.What == pc::BusEvent::Kind::In && e.Port == 0x3DA;
      interrupts += e.What == pc::BusEvent::Kind::Interrupt && e.Port == 0x09;
    }
    EXPECT_EQ(s.Readout.StatusReads, reads) << "frame " << n;
    EXPECT_EQ(s.Readout.Interrupts, interrupts) << "frame " << n;
  }
}

// Right held to the right end, then left held back to the left end.
constexpr const char* EndToEnd =
    "@90 right down\n@160 right up\n@200 left down\n@420 left up\n@460 esc tap\n";

INSTANTIATE_TEST_SUITE_P(Table, XrayView,
                         ::testing::Values(ViewCase{"Vga", pc::AdapterKind::Vga, EndToEnd},
                                           ViewCase{"Ega", pc::AdapterKind::Ega, EndToEnd}),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
