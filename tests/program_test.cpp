// The whole intro on the emulated PC: what it does to the machine, in order.
#include <gtest/gtest.h>

#include <optional>

#include "assets/intro_picture.h"
#include "harness.h"
#include "scroller/motion.h"
#include "scroller/scroller_state.h"

namespace {

using pc::BusEvent;
using Kind = pc::BusEvent::Kind;

constexpr const char* FirstCredit = "iNTRO cODING bY vELMORIS / mOLK!";
constexpr const char* SecondCredit = "gFX dESIGN bY wINTERBY qUOLL / rAVIX!";
constexpr const char* Refusal = "U dont have even an EGA?!?!?!! Go and lame somewhere else!";

bool Is(const BusEvent& e, Kind kind, int port = -1, int value = -1) {
  return e.What == kind && (port < 0 || e.Port == port) && (value < 0 || e.Value == value);
}

// Index of the first main-flow event matching, from `from`.
std::optional<size_t> Find(const test::Run& run, size_t from, Kind kind, int port = -1,
                           int value = -1) {
  for (size_t i = from; i < run.Bus.size(); ++i)
    if (run.Bus[i].Depth == 0 && Is(run.Bus[i], kind, port, value)) return i;
  return std::nullopt;
}

// The main flow's events from `from` to `to`, without the status polls.
std::vector<BusEvent> MainFlow(const test::Run& run, size_t from, size_t to) {
  std::vector<BusEvent> out;
  for (size_t i = from; i < to; ++i) {
    const BusEvent& e = run.Bus[i];
    if (e.Depth != 0 || e.What == Kind::Interrupt || e.What == Kind::InterruptReturn) continue;
    if (e.What == Kind::In && e.Port == 0x3DA) continue;
    out.push_back(e);
  }
  return out;
}

// Positions the motion model gives, frame after frame, for a key timeline: the
// flags a key raised at the retrace ending displayed frame N are first seen by
// the motion step of scroller frame N + 1. The retrace comes while scroller
// frame N waits for it with interrupts disabled; the keyboard interrupt is
// taken when the sti after the panning write (and the nop in its shadow) has
// run, before the quit test and the next motion step, as on a real processor.
std::vector<int16_t> ModelPositions(int frames, int rightFrom, int rightUntil) {
  ScrollerState s{};
  s.MaxScroll = 1279;
  std::vector<int16_t> out;
  for (int f = 1; f <= frames; ++f) {
    if (f == rightFrom + 1) {
      s.UserControl = 1;
      s.RightHeld = 1;
    }
    if (f == rightUntil + 1) s.RightHeld = 0;
    StepMotion(s);
    out.push_back(s.ScrollPos);
  }
  return out;
}

TEST(Program, FullRunEndsWithTheCreditsOnAClearedScreen) {
  test::Setup setup;
  setup.Keys = "@10 right down\n@110 right up\n@200 esc tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.Console, (std::vector<std::string>{FirstCredit, SecondCredit}));
  EXPECT_EQ(run.Row(0), FirstCredit);
  EXPECT_EQ(run.Row(1), SecondCredit);
  for (int row = 2; row < 25; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
  for (int c = 0; c < 37; ++c) EXPECT_EQ(run.Attr(1, c), 0x07);
  EXPECT_EQ(run.CursorRow, 2);
  EXPECT_EQ(run.CursorColumn, 0);
  EXPECT_EQ(run.Vector09, pc::Machine::BiosKeyboardHandler.Linear());
  EXPECT_EQ(run.Vector1B, pc::Machine::DosCtrlBreak.Linear());
  EXPECT_EQ(run.Vector23, pc::Machine::DosCtrlC.Linear());
}

// As after any program, DOS then shows its prompt below the credits and waits
// there: the display runs on (the cursor blinking after the prompt) and keys
// reach the BIOS, until the machine is powered off.
TEST(Program, AfterTheRunDosShowsItsPromptUntilPoweredOff) {
  test::Setup setup;
  setup.Keys = "@100 esc tap\n@250 a tap\n";
  setup.Config.PowerOffAfterFrame = 300;
  setup.StayAtPrompt = true;
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.PromptResult.End, pc::RunResult::Outcome::PoweredOff);
  EXPECT_EQ(run.Row(0), FirstCredit);
  EXPECT_EQ(run.Row(1), SecondCredit);
  EXPECT_EQ(run.Row(2), "");
  EXPECT_EQ(run.Row(3), "C:\\>");
  for (int row = 4; row < 25; ++row) EXPECT_EQ(run.Row(row), "") << "row " << row;
  EXPECT_EQ(run.CursorRow, 3);
  EXPECT_EQ(run.CursorColumn, 4);
  ASSERT_FALSE(run.Frames.empty());
  const pc::FrameRecord& last = run.Frames.back();
  EXPECT_EQ(last.Number, 300u) << "frames go on at the prompt";
  EXPECT_EQ(last.CursorAddress, 3 * 80 + 4);
  EXPECT_EQ(last.CursorStart & 0x20, 0) << "the cursor shows";
  EXPECT_EQ(last.RowPitch, 80);
  EXPECT_EQ(run.BufferTail - run.BufferHead, 2) << "the key at the prompt went to the BIOS";
}

// The frames say whether text memory was written since the frame before: the
// picture is copied in during the first frame, and the scroll writes none.
TEST(Program, WhileThePictureScrollsTextMemoryIsNotWritten) {
  test::Setup setup;
  setup.Config.PowerOffAfterFrame = 400;
  const test::Run run = test::RunMachine(setup);
  ASSERT_EQ(run.Frames.size(), 400u);
  const uint64_t scrolling = run.Frames[0].TextChanges;
  EXPECT_GT(scrolling, 1u) << "the prompt and the picture were written before frame 1 ended";
  for (size_t i = 1; i < run.Frames.size(); ++i)
    ASSERT_EQ(run.Frames[i].TextChanges, scrolling) << "frame " << i + 1;
  EXPECT_NE(run.Frames[399].StartAddress, run.Frames[100].StartAddress) << "it did scroll";
}

TEST(Program, CreditsUseTheStartUpAttributeWithoutItsBlinkBit) {
  test::Setup setup;
  setup.Keys = "@20 esc tap\n";
  // The console attribute is read at start-up from the cell under the cursor
  // (row 1, below the prompt).
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    m.Display().TextMemory()[(1 * 80 + 0) * 2 + 1] = 0x9E;
    host::StartProgram();
  };
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.Attr(0, 0), 0x1E);
  EXPECT_EQ(run.Attr(1, 36), 0x1E);
}

// On a colour adapter without the EGA's BIOS and on the monochrome adapter,
// whose text memory is at B000h: the refusal line in the text memory of the
// mode set, below DOS's prompt, and nothing else touched.
TEST(Program, RefusalWithoutAnEgaClassAdapter) {
  for (const pc::AdapterKind adapter : {pc::AdapterKind::PlainColour, pc::AdapterKind::Mda}) {
    SCOPED_TRACE(adapter == pc::AdapterKind::Mda ? "MDA" : "no EGA");
    test::Setup setup;
    setup.Config.Adapter = adapter;
    setup.KeepBus = true;
    const test::Run run = test::RunMachine(setup);
    ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
    EXPECT_EQ(run.Console, std::vector<std::string>{Refusal});
    EXPECT_EQ(run.Row(0), "C:\\>INTRO");
    EXPECT_EQ(run.Row(1), Refusal);
    EXPECT_EQ(run.Attr(1, 0), 0x07);
    EXPECT_EQ(run.CursorRow, 2);
    for (const BusEvent& e : run.Bus) {
      EXPECT_FALSE(e.What == Kind::Dos && e.Value == 0x09) << "vector 09h was touched";
      EXPECT_FALSE(e.What == Kind::VideoBios && e.Port == 0x00) << "the mode was set";
      EXPECT_FALSE(e.What == Kind::Out || e.What == Kind::OutWord) << "a port was written";
    }
    EXPECT_EQ(run.Vector09, pc::Machine::BiosKeyboardHandler.Linear());
  }
}

TEST(Program, SetUpOrderOnVgaAndOnEga) {
  for (const pc::AdapterKind adapter : {pc::AdapterKind::Vga, pc::AdapterKind::Ega}) {
    SCOPED_TRACE(adapter == pc::AdapterKind::Vga ? "VGA" : "EGA");
    test::Setup setup;
    setup.Config.Adapter = adapter;
    setup.KeepBus = true;
    setup.Keys = "@5 esc tap\n";
    const test::Run run = test::RunMachine(setup);
    ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
    const auto hooked = Find(run, 0, Kind::Dos, 0x25, 0x09);
    ASSERT_TRUE(hooked);
    // Vector 09h is read right before it is set.
    const auto saved = Find(run, 0, Kind::Dos, 0x35, 0x09);
    ASSERT_TRUE(saved);
    EXPECT_EQ(MainFlow(run, *saved + 1, *hooked).size(), 0u);
    const auto copy = Find(run, *hooked, Kind::Copy);
    ASSERT_TRUE(copy);
    const std::vector<BusEvent> steps = MainFlow(run, *hooked + 1, *copy + 1);
    std::vector<std::tuple<Kind, int, int>> want = {{Kind::VideoBios, 0x00, 0x03},
                                                    {Kind::VideoBios, 0x1A, -1}};
    if (adapter == pc::AdapterKind::Vga) {
      want.insert(want.end(), {{Kind::In, 0x3CC, 0x67},
                               {Kind::Out, 0x3C2, 0x63},
                               {Kind::Cli, -1, -1},
                               {Kind::OutWord, 0x3C4, 0x0100},
                               {Kind::Out, 0x3C4, 0x00},
                               {Kind::Out, 0x3C5, 0x01},
                               {Kind::Out, 0x3C4, 0x01},
                               {Kind::In, 0x3C5, 0x00},
                               {Kind::Out, 0x3C5, 0x01},
                               {Kind::OutWord, 0x3C4, 0x0300},
                               {Kind::Out, 0x3C4, 0x00},
                               {Kind::Out, 0x3C5, 0x03},
                               {Kind::Sti, -1, -1}});
    }
    want.insert(want.end(), {{Kind::VideoBios, 0x02, 0xC800},
                             {Kind::OutWord, 0x3D4, 0x7813},
                             {Kind::Out, 0x3D4, 0x13},
                             {Kind::Out, 0x3D5, 0x78},
                             {Kind::Copy, -1, 6000}});
    ASSERT_EQ(steps.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const auto [kind, port, value] = want[i];
      EXPECT_TRUE(Is(steps[i], kind, port, value))
          << "step " << i << ": kind " << int(steps[i].What) << " port " << std::hex
          << steps[i].Port << " value " << steps[i].Value;
    }
  }
}

// Every frame: the start address in the active phase with interrupts enabled,
// then interrupts off, the retrace wait, 33h and the panning with nothing in
// between, interrupts on again.
TEST(Program, EveryFrameKeepsThePresentationDiscipline) {
  test::Setup setup;
  setup.KeepBus = true;
  setup.Keys = "@30 right down\n@90 right up\n@95 left down\n@100 a tap\n@160 esc tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  const size_t begin = *Find(run, 0, Kind::Copy) + 1;
  const size_t end = *Find(run, begin, Kind::VideoBios, 0x00);

  int frames = 0;
  size_t i = begin;
  while (i < end) {
    // Start address High then Low, right after a status read showing the display.
    const auto high = Find(run, i, Kind::OutWord, 0x3D4);
    ASSERT_TRUE(high && *high < end);
    ASSERT_GE(*high, 1u);
    const BusEvent& before = run.Bus[*high - 1];
    EXPECT_TRUE(Is(before, Kind::In, 0x3DA) && (before.Value & 0x01) == 0) << "frame " << frames;
    EXPECT_EQ(run.Bus[*high].Value & 0xFF, 0x0C);
    EXPECT_TRUE(run.Bus[*high].InterruptsEnabled);
    EXPECT_LT(run.BusBeam[*high].Line, 400) << "start address written outside the display";
    const auto low = Find(run, *high + 1, Kind::OutWord, 0x3D4);
    ASSERT_TRUE(low);
    EXPECT_EQ(run.Bus[*low].Value & 0xFF, 0x0D);
    EXPECT_EQ(MainFlow(run, *high + 3, *low).size(), 0u);

    const auto cli = Find(run, *low + 3, Kind::Cli);
    ASSERT_TRUE(cli);
    EXPECT_EQ(*cli, *low + 3) << "interrupts not disabled right after the start address";
    const auto index = Find(run, *cli, Kind::Out, 0x3C0);
    ASSERT_TRUE(index);
    EXPECT_EQ(run.Bus[*index].Value, 0x33);
    const BusEvent& lastPoll = run.Bus[*index - 1];
    EXPECT_TRUE(Is(lastPoll, Kind::In, 0x3DA) && (lastPoll.Value & 0x08)) << "frame " << frames;
    for (size_t k = *cli + 1; k < *index; ++k) EXPECT_TRUE(Is(run.Bus[k], Kind::In, 0x3DA));
    const BusEvent& panning = run.Bus[*index + 1];
    EXPECT_TRUE(Is(panning, Kind::Out, 0x3C0));
    EXPECT_LT(panning.Value, 8);
    EXPECT_FALSE(panning.InterruptsEnabled);
    EXPECT_GE(run.BusBeam[*index + 1].Line, 412);
    EXPECT_LT(run.BusBeam[*index + 1].Line, 414);
    EXPECT_TRUE(Is(run.Bus[*index + 2], Kind::Sti));
    i = *index + 3;
    ++frames;
    if (!Find(run, i, Kind::OutWord, 0x3D4) || *Find(run, i, Kind::OutWord, 0x3D4) > end) break;
  }
  EXPECT_GE(frames, 160);
}

// The loop turns once per displayed frame: each frame shows the next position
// of the motion model, none skipped, none twice.
TEST(Program, OneLoopTurnPerDisplayedFrame) {
  struct Case {
    const char* Name;
    std::string Keys;
    int RightFrom, RightUntil;
    int Frames;
  };
  const Case cases[] = {
      {"drift with two turns", "", 0, 0, 1000},
      {"Right held 100 frames", "@10 right down\n@110 right up\n", 10, 110, 300},
      {"keypad 6 held", "@40 kp6 down\n@70 kp6 up\n", 40, 70, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::Setup setup;
    setup.Keys = c.Keys;
    setup.Config.PowerOffAfterFrame = static_cast<uint64_t>(c.Frames) + 1;
    const test::Run run = test::RunMachine(setup);
    ASSERT_EQ(run.Result.End, pc::RunResult::Outcome::PoweredOff) << run.Result.Message;
    const std::vector<int16_t> model =
        ModelPositions(c.Frames, c.RightFrom == 0 ? 1 << 30 : c.RightFrom, c.RightUntil);
    // Displayed frame n + 1 shows the position of scroller frame n.
    ASSERT_EQ(run.Frames.size(), static_cast<size_t>(c.Frames) + 1);
    for (int n = 1; n < c.Frames; ++n) {
      const pc::FrameRecord& f = run.Frames[static_cast<size_t>(n)];
      ASSERT_EQ(f.Number, static_cast<uint64_t>(n) + 1);
      EXPECT_FALSE(f.Sheared());
      ASSERT_EQ(f.StartAddress * 8 + f.FirstPanning(), model[static_cast<size_t>(n - 1)])
          << "frame " << f.Number;
    }
  }
}

TEST(Program, KeyInterruptsAreAcknowledgedAndEnded) {
  test::Setup setup;
  setup.KeepBus = true;
  setup.Keys = "@20 right tap\n@21 lshift down\n@22 a tap\n@23 lshift up\n@30 esc tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  int handled = 0;
  for (size_t i = 0; i < run.Bus.size(); ++i) {
    const BusEvent& e = run.Bus[i];
    if (!(e.What == Kind::Interrupt && e.Port == 0x09 && e.Depth == 0)) continue;
    // Skip the BIOS handler's runs before the program installed its own.
    std::vector<BusEvent> body;
    for (size_t k = i + 1; k < run.Bus.size() && run.Bus[k].What != Kind::InterruptReturn; ++k)
      body.push_back(run.Bus[k]);
    if (body.empty() || body.front().What != Kind::Sti) continue;
    ++handled;
    ASSERT_EQ(body.size(), 7u);
    EXPECT_TRUE(Is(body[1], Kind::In, 0x60));
    EXPECT_TRUE(Is(body[2], Kind::In, 0x61));
    EXPECT_TRUE(Is(body[3], Kind::Out, 0x61, body[2].Value | 0x80));
    EXPECT_TRUE(Is(body[4], Kind::Out, 0x61, body[2].Value));
    EXPECT_TRUE(Is(body[5], Kind::Cli));
    EXPECT_TRUE(Is(body[6], Kind::Out, 0x20, 0x20));
  }
  // E0 4D, E0 CD, 2A, 1E, 9E, AA, 01, 81: ten bytes, each its own interrupt.
  EXPECT_EQ(handled, 10);
  EXPECT_EQ(run.AcknowledgePulses, 10u);
}

TEST(Program, KeysDuringTheRunNeverReachTheBios) {
  test::Setup setup;
  setup.Keys =
      "@20 a tap\n@21 lshift down\n@22 ctrl down\n@23 0x3A tap\n@24 enter tap\n@25 break tap\n"
      "@26 ctrl up\n@40 esc tap\n";  // left Shift still held at the end
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.Console, (std::vector<std::string>{FirstCredit, SecondCredit}));
  EXPECT_EQ(run.BufferHead, run.BufferTail) << "keys left in the type-ahead buffer";
  EXPECT_EQ(run.BiosShiftFlags, 0x00);
  EXPECT_EQ(run.BiosShiftFlags2, 0x00);
}

TEST(Program, KeysBeforeTheHandlerGoToTheBios) {
  test::Setup setup;
  setup.Keys = "@0 a tap\n@0 lshift down\n@50 esc tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.BufferTail - run.BufferHead, 2) << "the 'a' typed before the run";
  EXPECT_EQ(run.BiosShiftFlags & 0x02, 0x02) << "left Shift went down before the run";
}

TEST(Program, CtrlBreakBeforeTheHandlerEndsAfterTheFirstCreditLine) {
  for (const char* keys :
       {"@0 break tap\n@60 esc tap\n", "@0 ctrl down\n@0 0x46 tap\n@0 ctrl up\n@60 esc tap\n"}) {
    SCOPED_TRACE(keys);
    test::Setup setup;
    setup.Keys = keys;
    const test::Run run = test::RunMachine(setup);
    ASSERT_TRUE(test::Exited(run, 255)) << run.Result.Message;
    EXPECT_EQ(run.Console, (std::vector<std::string>{FirstCredit, "^C"}));
    EXPECT_EQ(run.Row(0), FirstCredit);
    EXPECT_EQ(run.Row(1), "^C");
    EXPECT_EQ(run.Vector09, pc::Machine::BiosKeyboardHandler.Linear());
    EXPECT_EQ(run.Vector1B, pc::Machine::DosCtrlBreak.Linear());
    EXPECT_EQ(run.Vector23, pc::Machine::DosCtrlC.Linear());
  }
}

TEST(Program, CtrlBreakBeforeTheRefusalLineEndsAfterIt) {
  test::Setup setup;
  setup.Config.Adapter = pc::AdapterKind::PlainColour;
  setup.Keys = "@0 break tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 255)) << run.Result.Message;
  EXPECT_EQ(run.Console, (std::vector<std::string>{Refusal, "^C"}));
}

TEST(Program, CtrlCNoticedByDosEndsWith255AndNoMessage) {
  test::Setup setup;
  setup.Config.DosBreakChecking = true;
  setup.Keys = "@0 ctrl down\n@0 c tap\n@0 ctrl up\n@60 esc tap\n";
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 255)) << run.Result.Message;
  EXPECT_TRUE(run.Console.empty());
  EXPECT_EQ(run.Vector23, pc::Machine::DosCtrlC.Linear());
  EXPECT_EQ(run.Vector1B, pc::Machine::DosCtrlBreak.Linear());
}

TEST(Program, VectorNineIsBackBeforeTheFirstCreditLine) {
  test::Setup setup;
  setup.Keys = "@30 esc tap\n";
  uint32_t atFirstLine = 0;
  setup.Prepare = [&atFirstLine](pc::Machine& m) {
    m.ConsoleSink = [&atFirstLine, &m](const std::string&) {
      if (atFirstLine == 0) atFirstLine = m.Memory().Vector(0x09);
    };
  };
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(atFirstLine, pc::Machine::BiosKeyboardHandler.Linear());
}

TEST(Program, EscDuringTheSetUpStillRunsOneFrameAndTheWholeEnd) {
  test::Setup setup;
  setup.KeepBus = true;
  bool sent = false;
  setup.Prepare = [&sent](pc::Machine& m) {
    auto keep = m.BusObserver;
    m.BusObserver = [keep, &m, &sent](const BusEvent& e) {
      keep(e);
      // Esc down and up as the set-up's mode change begins.
      if (e.What == Kind::VideoBios && e.Port == 0x00 && e.Depth == 0 && !sent) {
        sent = true;
        m.Keys().Apply(pc::SendBytes({0x01, 0x81}), m.Time().Now());
      }
    };
  };
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.Console, (std::vector<std::string>{FirstCredit, SecondCredit}));
  int startWrites = 0;
  for (const BusEvent& e : run.Bus)
    if (e.What == Kind::OutWord && e.Port == 0x3D4 && (e.Value & 0xFF) == 0x0C) ++startWrites;
  EXPECT_EQ(startWrites, 1) << "exactly one frame";
}

// An Esc raised at the retrace that ends displayed frame N comes while scroller
// frame N waits for that retrace with interrupts disabled. It is taken when the
// sti after the panning write and the nop in its shadow have run, before the
// quit test: frame N is the last, as on a real processor.
TEST(Program, EscAtARetraceEndsTheLoopInThatFrame) {
  for (const int n : {30, 31}) {
    SCOPED_TRACE(n);
    test::Setup setup;
    setup.KeepBus = true;
    setup.Keys = "@" + std::to_string(n) + " esc tap\n";
    const test::Run run = test::RunMachine(setup);
    ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
    int startWrites = 0;
    for (const BusEvent& e : run.Bus)
      if (e.Depth == 0 && e.What == Kind::OutWord && e.Port == 0x3D4 && (e.Value & 0xFF) == 0x0C)
        ++startWrites;
    EXPECT_EQ(startWrites, n);
  }
}

// The scroller frames as the bus shows them: the position each frame's start
// address and panning writes give, in order.
std::vector<int16_t> PresentedPositions(const test::Run& run) {
  std::vector<int16_t> out;
  int start = 0;
  for (size_t i = 0; i + 1 < run.Bus.size(); ++i) {
    const BusEvent& e = run.Bus[i];
    if (e.Depth != 0) continue;
    if (e.What == Kind::OutWord && e.Port == 0x3D4 && (e.Value & 0xFF) == 0x0C)
      start = (e.Value >> 8) << 8;
    if (e.What == Kind::OutWord && e.Port == 0x3D4 && (e.Value & 0xFF) == 0x0D)
      start |= e.Value >> 8;
    if (Is(e, Kind::Out, 0x3C0, 0x33) && run.Bus[i + 1].What == Kind::Out)
      out.push_back(static_cast<int16_t>(start * 8 + run.Bus[i + 1].Value));
  }
  return out;
}

// The frame of effect of a key, for a key raised at each moment of scroller
// frame N: an Esc is seen by the quit test of frame N (the last frame), an
// arrow by the motion step of frame N + 1, wherever in the presentation of
// frame N it comes. During the retrace wait interrupts are disabled, and the
// key's interrupt is taken when the sti after the panning write and the nop in
// its shadow have run, before the quit test. A real processor gives the same
// frames. N = 100 and 101 tell N + 1 from N and from N + 2 by the odd frames
// on which a held arrow accelerates.
TEST(Program, FrameOfEffectOfAKeyAtEachMomentOfAFrame) {
  struct Moment {
    const char* Name;
    // Whether `e` is the moment in frame N, given the start address writes
    // (`starts`) and panning writes (`pannings`) made before it.
    bool (*At)(const BusEvent& e, int n, int starts, int pannings);
  };
  const Moment moments[] = {
      {"waiting for the display's active phase (interrupts enabled)",
       [](const BusEvent& e, int n, int starts, int pannings) {
         return Is(e, Kind::In, 0x3DA) && e.InterruptsEnabled && starts == n - 1 &&
                pannings == n - 1;
       }},
      {"at the start address's low byte, before the cli",
       [](const BusEvent& e, int n, int starts, int) {
         return Is(e, Kind::OutWord, 0x3D4) && (e.Value & 0xFF) == 0x0D && starts == n;
       }},
      {"waiting for the retrace (interrupts disabled)",
       [](const BusEvent& e, int n, int starts, int pannings) {
         return Is(e, Kind::In, 0x3DA) && !e.InterruptsEnabled && starts == n && pannings == n - 1;
       }},
      {"at the panning write (interrupts disabled)",
       [](const BusEvent& e, int n, int, int pannings) {
         return e.What == Kind::Out && e.Port == 0x3C0 && e.Value < 8 && pannings == n - 1;
       }},
      {"at the sti after the panning write",
       [](const BusEvent& e, int n, int, int pannings) {
         return e.What == Kind::Sti && pannings == n;
       }},
  };
  for (const Moment& moment : moments) {
    for (const int n : {100, 101}) {
      for (const uint8_t code : {uint8_t{0x01}, uint8_t{0x4D}}) {
        SCOPED_TRACE(std::string(moment.Name) + ", frame " + std::to_string(n) +
                     (code == 0x01 ? ", Esc" : ", Right"));
        test::Setup setup;
        setup.KeepBus = true;
        setup.Config.PowerOffAfterFrame = static_cast<uint64_t>(n) + 12;
        bool sent = false;
        int starts = 0, pannings = 0;
        bool panningNext = false;
        setup.Prepare = [&](pc::Machine& m) {
          auto keep = m.BusObserver;
          m.BusObserver = [&, keep](const BusEvent& e) {
            keep(e);
            if (e.Depth != 0) return;
            if (!sent && moment.At(e, n, starts, pannings)) {
              sent = true;
              m.Keys().Apply(pc::SendBytes({code}), m.Time().Now());
            }
            if (e.What == Kind::OutWord && e.Port == 0x3D4 && (e.Value & 0xFF) == 0x0C) ++starts;
            if (panningNext && e.What == Kind::Out && e.Port == 0x3C0) ++pannings;
            panningNext = Is(e, Kind::Out, 0x3C0, 0x33);
          };
        };
        const test::Run run = test::RunMachine(setup);
        ASSERT_TRUE(sent);
        const std::vector<int16_t> shown = PresentedPositions(run);
        if (code == 0x01) {
          ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
          EXPECT_EQ(shown.size(), static_cast<size_t>(n)) << "frame N is the last";
        } else {
          ASSERT_EQ(run.Result.End, pc::RunResult::Outcome::PoweredOff) << run.Result.Message;
          ASSERT_GE(shown.size(), static_cast<size_t>(n) + 8);
          const std::vector<int16_t> model =
              ModelPositions(static_cast<int>(shown.size()), n, 1 << 30);
          EXPECT_EQ(shown, model) << "Right first seen by the motion step of frame N + 1";
        }
      }
    }
  }
}

TEST(Program, RunsAgainFromClearedVariables) {
  test::Setup first;
  first.Keys = "@10 right down\n@30 esc tap\n";
  const test::Run a = test::RunMachine(first);
  ASSERT_TRUE(test::Exited(a, 0));
  test::Setup second;
  second.Keys = "@300 esc tap\n";
  const test::Run b = test::RunMachine(second);
  ASSERT_TRUE(test::Exited(b, 0));
  // Still for 59 frames, then the drift: nothing of the first run carried over.
  ASSERT_GE(b.Frames.size(), 300u);
  EXPECT_EQ(b.Frames[59].StartAddress * 8 + b.Frames[59].FirstPanning(), 0);
  EXPECT_EQ(b.Frames[60].StartAddress * 8 + b.Frames[60].FirstPanning(), 3);
  const test::Run again = test::RunMachine(first);
  ASSERT_EQ(again.Frames.size(), a.Frames.size());
  for (size_t i = 0; i < a.Frames.size(); ++i) {
    EXPECT_EQ(again.Frames[i].StartAddress, a.Frames[i].StartAddress);
    EXPECT_EQ(again.Frames[i].FirstPanning(), a.Frames[i].FirstPanning());
  }
}

TEST(Program, ThePictureStandsInTextMemoryUnder240CellRows) {
  test::Setup setup;
  setup.Config.PowerOffAfterFrame = 3;
  const test::Run run = test::RunMachine(setup);
  ASSERT_EQ(run.Result.End, pc::RunResult::Outcome::PoweredOff);
  for (int i = 0; i < 12000; ++i)
    ASSERT_EQ(run.Screen[static_cast<size_t>(i)], IntroPicture[i]) << i;
  EXPECT_EQ(run.Frames.back().RowPitch, 240);
  EXPECT_EQ(run.Frames.back().CharWidth, 8);
  EXPECT_EQ(run.Frames.back().CursorAddress, 16000);
}

}  // namespace

namespace {

TEST(Program, TheConsoleScrollsAtTheBottomRow) {
  test::Setup setup;
  setup.Config.Adapter = pc::AdapterKind::PlainColour;
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    uint8_t* text = m.Display().TextMemory();
    text[(24 * 80) * 2] = 'z';  // something on the last row to scroll away
    m.Video().SetCursor(0, 24, 5);
    host::StartProgram();
  };
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(run.Row(0), "") << "the prompt scrolled away";
  EXPECT_EQ(run.Row(23), std::string("z    ") + Refusal);
  EXPECT_EQ(run.Row(24), "");
  EXPECT_EQ(run.Attr(24, 0), 0x07);
  EXPECT_EQ(run.CursorRow, 24);
  EXPECT_EQ(run.CursorColumn, 0);
}

}  // namespace
