// The emulated chips against what the real ones do.
#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "platform/host/machine/key_schedule.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/keyboard_controller.h"
#include "platform/host/machine/pic8259.h"
#include "platform/host/machine/video_adapter.h"

namespace {

using pc::AdapterKind;
using pc::VideoAdapter;

TEST(VgaTiming, ModeThreeRatesOnVgaAndEga) {
  VideoAdapter vga(AdapterKind::Vga);
  const VideoAdapter::Geometry& g = vga.CurrentGeometry();
  EXPECT_EQ(g.HTotal, 100);
  EXPECT_EQ(g.HDisplay, 80);
  EXPECT_EQ(g.VTotal, 449);
  EXPECT_EQ(g.VDisplay, 400);
  EXPECT_EQ(g.VRetraceStart, 412);
  EXPECT_EQ(g.VRetraceEnd, 414);
  EXPECT_EQ(g.CharWidth, 9);
  EXPECT_NEAR(1e9 / static_cast<double>(vga.FrameDuration()), 70.086, 0.001);
  const double line = static_cast<double>(vga.TimeOf(1, 1, 0) - vga.TimeOf(1, 0, 0));
  EXPECT_NEAR(1e9 / line, 31469, 2);

  VideoAdapter ega(AdapterKind::Ega);
  EXPECT_EQ(ega.CurrentGeometry().HTotal, 93);
  EXPECT_EQ(ega.CurrentGeometry().VDisplay, 350);
  EXPECT_EQ(ega.CurrentGeometry().CharHeight, 14);
  EXPECT_EQ(ega.CurrentGeometry().CharWidth, 8);
  EXPECT_NEAR(1e9 / static_cast<double>(ega.FrameDuration()), 59.7, 0.05);
}

// The monochrome adapter in mode 07h: its 6845 at 3B4h/3B5h, status at 3BAh,
// nothing at the colour addresses, 720 x 350 frames at 49.8 Hz.
TEST(VgaTiming, MonochromeAdapterMode07h) {
  VideoAdapter mda(AdapterKind::Mda);
  const VideoAdapter::Geometry& g = mda.CurrentGeometry();
  EXPECT_EQ(g.HTotal, 98);
  EXPECT_EQ(g.HDisplay, 80);
  EXPECT_EQ(g.VTotal, 370);
  EXPECT_EQ(g.VDisplay, 350);
  EXPECT_EQ(g.CharWidth, 9);
  EXPECT_EQ(g.CharHeight, 14);
  EXPECT_NEAR(1e9 / static_cast<double>(mda.FrameDuration()), 49.82, 0.01);
  pc::PortMap ports;
  mda.Attach(ports);
  for (const int port : {0x3B4, 0x3B5, 0x3BA})
    EXPECT_TRUE(ports.Answers(static_cast<uint16_t>(port))) << port;
  for (const int port : {0x3C0, 0x3C4, 0x3D4, 0x3D5, 0x3DA})
    EXPECT_FALSE(ports.Answers(static_cast<uint16_t>(port))) << port;
  EXPECT_EQ(mda.StatusPort(), 0x3BA);
  EXPECT_EQ(mda.TextSegment(), 0xB000);
  VideoAdapter none(AdapterKind::PlainColour);
  pc::PortMap nothing;
  none.Attach(nothing);
  EXPECT_FALSE(nothing.Answers(0x3DA));

  mda.Write(0x3B4, 0x0E, 0);
  mda.Write(0x3B5, 0x07, 0);
  EXPECT_EQ(mda.Crtc(0x0E), 0x07);
  EXPECT_EQ(mda.Read(0x3B5, 0), 0x07);
  mda.Write(0x3B4, 0x0C, 0);
  EXPECT_EQ(mda.Read(0x3B5, 0), 0xFF) << "the start address is write-only";
  // Fewer rows of the same height: a shorter frame.
  mda.Write(0x3B4, 0x04, 0);
  mda.Write(0x3B5, 0x0C, 0);
  EXPECT_EQ(mda.CurrentGeometry().VTotal, 13 * 14 + 6);

  VideoAdapter fresh(AdapterKind::Mda);
  pc::FrameRecord record;
  fresh.OnFrame = [&record](const pc::FrameRecord& f) { record = f; };
  fresh.AdvanceTo(fresh.FrameDuration());
  EXPECT_EQ(record.Adapter, AdapterKind::Mda);
  EXPECT_EQ(record.Columns, 80);
  EXPECT_EQ(record.RowPitch, 80);
  EXPECT_EQ(record.ScanLines, 350);
  EXPECT_EQ(record.CharWidth, 9);
  EXPECT_EQ(record.CharHeight, 14);
  EXPECT_EQ(record.FirstPanning(), 8) << "9-dot characters not shifted";
}

// The MDA's CRT status register at 3BAh: bit 0 the horizontal drive (the 6845's
// horizontal sync, character clocks 82 to 96 of each line of 98), bit 3 the
// video signal (through the displayed part of the shown lines, 0 to 79 of lines
// 0 to 349); no vertical retrace bit (Ralf Brown's Interrupt List, 03BAh).
TEST(VgaTiming, MonochromeStatusIsHorizontalDriveAndVideo) {
  VideoAdapter mda(AdapterKind::Mda);
  const uint64_t frame = mda.FrameDuration();
  const double charTime = static_cast<double>(frame) / (98 * 370);
  // The middle of a character clock of frame 2.
  auto at = [&](int line, int column) {
    return mda.Status(frame * 2 + static_cast<uint64_t>((line * 98 + column + 0.5) * charTime));
  };
  struct Case {
    int Line, Column;
    uint8_t Status;
  };
  const Case cases[] = {
      {0, 0, 0x08},    {0, 79, 0x08},   {0, 80, 0x00},   {0, 82, 0x01},
      {0, 96, 0x01},   {0, 97, 0x00},   {349, 10, 0x08}, {350, 10, 0x00},
      {350, 85, 0x01}, {360, 10, 0x00}, {360, 90, 0x01}, {369, 97, 0x00},
  };
  for (const Case& c : cases)
    EXPECT_EQ(at(c.Line, c.Column), c.Status) << "line " << c.Line << ", column " << c.Column;
  // The next change from the start of a line is the end of its video, then the
  // horizontal drive.
  const uint64_t lineStart = frame * 2 + 1;
  EXPECT_EQ(mda.Status(lineStart), 0x08);
  const uint64_t videoEnd = mda.NextStatusChange(lineStart);
  EXPECT_EQ(mda.Status(videoEnd), 0x00);
  EXPECT_EQ(mda.Status(videoEnd - 1), 0x08);
  const uint64_t drive = mda.NextStatusChange(videoEnd);
  EXPECT_EQ(mda.Status(drive), 0x01);
  EXPECT_NEAR(static_cast<double>(drive - videoEnd), 2 * charTime, 2.0);
}

TEST(VgaTiming, EightDotCharactersNeedTheSlowerClock) {
  VideoAdapter vga(AdapterKind::Vga);
  // 8-dot characters at 28.322 MHz: a faster frame.
  vga.Write(0x3C4, 0x01, 0);
  vga.Write(0x3C5, 0x01, 0);
  EXPECT_NEAR(1e9 / static_cast<double>(vga.FrameDuration()), 78.85, 0.01);
  // With clock select 00 (25.175 MHz) the rate is the mode's own again.
  vga.Write(0x3C2, vga.MiscOutput() & 0xF3, 0);
  EXPECT_NEAR(1e9 / static_cast<double>(vga.FrameDuration()), 70.086, 0.001);
  EXPECT_EQ(vga.CurrentGeometry().CharWidth, 8);
}

TEST(VgaTiming, FramesDoNotDriftOverAnHour) {
  VideoAdapter vga(AdapterKind::Vga);
  const uint64_t frames = 70086ull * 36 / 10;  // an hour's worth at 70.086 Hz
  const uint64_t at = vga.TimeOf(1 + frames, 0, 0);
  // 449 x 100 x 9 dots at 28.322 MHz per frame, computed exactly.
  const double exact = static_cast<double>(frames) * 449 * 100 * 9 / 28.322e6 * 1e9;
  EXPECT_LE(std::fabs(static_cast<double>(at) - exact), 1.0);
}

TEST(VgaStatus, BitsAcrossTheFrame) {
  VideoAdapter vga(AdapterKind::Vga);
  struct Row {
    int Line, Column;
    uint8_t Status;
  };
  for (const Row& r :
       {Row{0, 0, 0x00}, Row{0, 79, 0x00}, Row{0, 80, 0x01}, Row{0, 99, 0x01}, Row{1, 0, 0x00},
        Row{399, 79, 0x00}, Row{399, 80, 0x01}, Row{400, 0, 0x01}, Row{411, 99, 0x01},
        Row{412, 0, 0x09}, Row{413, 99, 0x09}, Row{414, 0, 0x01}, Row{448, 99, 0x01}}) {
    const uint64_t t = vga.TimeOf(1, r.Line, r.Column);
    EXPECT_EQ(vga.Status(t), r.Status) << "line " << r.Line << " column " << r.Column;
  }
  // The next change seen from inside the vertical blanking is the retrace.
  EXPECT_EQ(vga.NextStatusChange(vga.TimeOf(1, 400, 5)), vga.TimeOf(1, 412, 0));
  EXPECT_EQ(vga.NextStatusChange(vga.TimeOf(1, 413, 5)), vga.TimeOf(1, 414, 0));
  EXPECT_EQ(vga.NextStatusChange(vga.TimeOf(1, 420, 5)), vga.TimeOf(2, 0, 0));
  EXPECT_EQ(vga.NextStatusChange(vga.TimeOf(1, 10, 5)), vga.TimeOf(1, 10, 80));
  EXPECT_EQ(vga.NextStatusChange(vga.TimeOf(1, 10, 85)), vga.TimeOf(1, 11, 0));
}

// Writes the start address and the panning at chosen beam positions and returns
// the frames the adapter showed.
struct Write {
  uint64_t Frame;
  int Line;
  uint16_t Start;  // 0xFFFF: leave
  int Panning;     // -1: leave
};

std::vector<pc::FrameRecord> Show(const std::vector<Write>& writes, uint64_t frames) {
  VideoAdapter vga(AdapterKind::Vga);
  std::vector<pc::FrameRecord> shown;
  vga.OnFrame = [&shown](const pc::FrameRecord& f) { shown.push_back(f); };
  for (const Write& w : writes) {
    const uint64_t t = vga.TimeOf(w.Frame, w.Line, 0);
    vga.AdvanceTo(t);
    if (w.Start != 0xFFFF) {
      vga.Write(0x3D4, 0x0C, t);
      vga.Write(0x3D5, static_cast<uint8_t>(w.Start >> 8), t);
      vga.Write(0x3D4, 0x0D, t);
      vga.Write(0x3D5, static_cast<uint8_t>(w.Start), t);
    }
    if (w.Panning >= 0) {
      vga.Read(0x3DA, t);
      vga.Write(0x3C0, 0x33, t);
      vga.Write(0x3C0, static_cast<uint8_t>(w.Panning), t);
    }
  }
  vga.AdvanceTo(vga.TimeOf(frames, 420, 0));
  return shown;
}

TEST(VgaLatch, StartAddressIsTakenAtTheStartOfVerticalRetrace) {
  // Written in frame 2's active display: frame 3 shows it.
  auto shown = Show({{2, 100, 40, -1}}, 4);
  EXPECT_EQ(shown[1].StartAddress, 0);
  EXPECT_EQ(shown[2].StartAddress, 40);
  // Written once frame 2's retrace has begun: a frame later.
  shown = Show({{2, 412, 40, -1}}, 4);
  EXPECT_EQ(shown[2].StartAddress, 0);
  EXPECT_EQ(shown[3].StartAddress, 40);
}

TEST(VgaLatch, PanningActsFromTheNextScanLine) {
  // In the retrace: the whole next frame.
  auto shown = Show({{2, 412, 0xFFFF, 5}}, 4);
  EXPECT_EQ(shown[1].FirstPanning(), 8);  // mode 03h's own value
  EXPECT_FALSE(shown[2].Sheared());
  EXPECT_EQ(shown[2].FirstPanning(), 5);
  // During the display: the frame being drawn is sheared below that line.
  shown = Show({{3, 200, 0xFFFF, 3}}, 4);
  EXPECT_TRUE(shown[2].Sheared());
  EXPECT_EQ(shown[2].Panning[200], 8);
  EXPECT_EQ(shown[2].Panning[201], 3);
  EXPECT_EQ(shown[3].Panning[0], 3);
}

// Written in the right order (start address in the display, panning in the
// retrace) every frame shows the position it was meant to; in the wrong order
// frames show a panning with the previous start address.
TEST(VgaLatch, AWrongWriteOrderShowsAsWrongFrames) {
  auto position = [](const pc::FrameRecord& f) { return f.StartAddress * 8 + f.FirstPanning(); };
  std::vector<Write> right, wrong;
  for (uint64_t frame = 2; frame < 12; ++frame) {
    const uint16_t p = static_cast<uint16_t>(frame * 3 + 1);  // crosses character boundaries
    right.push_back({frame, 5, static_cast<uint16_t>(p >> 3), -1});
    right.push_back({frame, 412, 0xFFFF, p & 7});
    wrong.push_back({frame, 5, 0xFFFF, p & 7});                        // panning in the display
    wrong.push_back({frame, 412, static_cast<uint16_t>(p >> 3), -1});  // start in the retrace
  }
  const auto good = Show(right, 12);
  const auto bad = Show(wrong, 12);
  int mismatches = 0;
  for (uint64_t frame = 3; frame < 12; ++frame) {
    EXPECT_EQ(position(good[frame - 1]), static_cast<int>((frame - 1) * 3 + 1));
    EXPECT_FALSE(good[frame - 1].Sheared());
    if (position(bad[frame - 1]) != static_cast<int>((frame - 1) * 3 + 1) ||
        bad[frame - 1].Sheared())
      ++mismatches;
  }
  EXPECT_EQ(mismatches, 9);
}

TEST(AttributeController, FlipFlopAndPaletteAddressSource) {
  VideoAdapter vga(AdapterKind::Vga);
  vga.Read(0x3DA, 0);
  EXPECT_FALSE(vga.AttributeExpectsData());
  vga.Write(0x3C0, 0x33, 0);
  EXPECT_TRUE(vga.AttributeExpectsData());
  vga.Write(0x3C0, 0x04, 0);
  EXPECT_EQ(vga.Attribute(0x13), 0x04);
  EXPECT_FALSE(vga.AttributeExpectsData());
  // A status read in between puts the flip-flop back to "index".
  vga.Write(0x3C0, 0x33, 0);
  vga.Read(0x3DA, 0);
  vga.Write(0x3C0, 0x26, 0);  // taken as an index: 06h, palette source kept
  EXPECT_EQ(vga.AttributeIndex(), 0x26);
  EXPECT_EQ(vga.Attribute(0x13), 0x04);

  // Index 13h without bit 5: the CPU owns the palette and the screen goes blank
  // from the next line.
  std::vector<pc::FrameRecord> shown;
  vga.OnFrame = [&shown](const pc::FrameRecord& f) { shown.push_back(f); };
  const uint64_t t = vga.TimeOf(1, 100, 0);
  vga.AdvanceTo(t);
  vga.Read(0x3DA, t);
  vga.Write(0x3C0, 0x13, t);
  vga.AdvanceTo(vga.TimeOf(2, 420, 0));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Blanked[100], 0);
  EXPECT_EQ(shown[0].Blanked[101], 1);
  EXPECT_EQ(shown[1].Blanked[0], 1);
  // Palette writes only take while the CPU owns the palette.
  vga.Write(0x3C0, 0x3F, t);  // data for index 13h... flip-flop was at data
  vga.Read(0x3DA, t);
  vga.Write(0x3C0, 0x21, t);
  vga.Write(0x3C0, 0x3F, t);
  EXPECT_EQ(vga.Attribute(0x01), 0x01) << "palette written while the display owns it";
  vga.Write(0x3C0, 0x01, t);
  vga.Write(0x3C0, 0x3F, t);
  EXPECT_EQ(vga.Attribute(0x01), 0x3F);
}

TEST(VgaRegisters, EgaIsWriteOnlyAndVgaReadsBack) {
  VideoAdapter vga(AdapterKind::Vga), ega(AdapterKind::Ega);
  EXPECT_EQ(vga.Read(0x3CC, 0), 0x67);
  EXPECT_EQ(ega.Read(0x3CC, 0), 0xFF);
  vga.Write(0x3C4, 0x01, 0);
  ega.Write(0x3C4, 0x01, 0);
  EXPECT_EQ(vga.Read(0x3C5, 0), 0x00);
  EXPECT_EQ(ega.Read(0x3C5, 0), 0xFF);
  // Mode 03h protects CRTC 00h-07h on the VGA.
  vga.Write(0x3D4, 0x00, 0);
  vga.Write(0x3D5, 0x10, 0);
  EXPECT_EQ(vga.Crtc(0), 0x5F);
}

// Each kind answers its own ports: the VGA and EGA at 3C0h-3DAh, the MDA at
// 3B4h-3BAh, the plain colour adapter at none; the EGA protects no CRTC
// register, and an index past a register file reads the open bus.
TEST(VgaRegisters, EachKindAnswersItsOwnPorts) {
  struct Case {
    AdapterKind Kind;
    bool Colour, Mono;
  };
  for (const Case& c :
       {Case{AdapterKind::Vga, true, false}, Case{AdapterKind::Ega, true, false},
        Case{AdapterKind::Mda, false, true}, Case{AdapterKind::PlainColour, false, false}}) {
    VideoAdapter adapter(c.Kind);
    pc::PortMap ports;
    adapter.Attach(ports);
    for (const int port : {0x3C0, 0x3C5, 0x3CF, 0x3D4, 0x3D5, 0x3DA})
      EXPECT_EQ(ports.Answers(static_cast<uint16_t>(port)), c.Colour)
          << pc::AdapterName(c.Kind) << " " << port;
    for (const int port : {0x3B4, 0x3B5, 0x3BA})
      EXPECT_EQ(ports.Answers(static_cast<uint16_t>(port)), c.Mono)
          << pc::AdapterName(c.Kind) << " " << port;
    AdapterKind named = AdapterKind::Vga;
    EXPECT_TRUE(pc::AdapterFromName(pc::AdapterName(c.Kind), named));
    EXPECT_EQ(named, c.Kind);
  }
  AdapterKind named = AdapterKind::Ega;
  EXPECT_FALSE(pc::AdapterFromName("cga", named));
  EXPECT_EQ(named, AdapterKind::Ega) << "left as it was";

  VideoAdapter ega(AdapterKind::Ega), vga(AdapterKind::Vga);
  ega.Write(0x3D4, 0x00, 0);
  ega.Write(0x3D5, 0x5C, 0);
  EXPECT_EQ(ega.Crtc(0), 0x5C) << "the EGA has no protect bit";
  vga.Write(0x3D4, 0x3F, 0);
  EXPECT_EQ(vga.Read(0x3D5, 0), 0xFF) << "no CRTC register 3Fh";
  vga.Write(0x3C4, 0x07, 0);
  EXPECT_EQ(vga.Read(0x3C5, 0), 0xFF) << "no sequencer register 07h";
  vga.Read(0x3DA, 0);
  vga.Write(0x3C0, 0x35, 0);
  EXPECT_EQ(vga.Read(0x3C1, 0), 0xFF) << "no attribute register 15h";
}

TEST(Pic8259, InServiceLevelBlocksItselfUntilTheEndOfInterrupt) {
  pc::Pic8259 pic;
  pic.Raise(1);
  ASSERT_TRUE(pic.HasRequest());
  EXPECT_EQ(pic.Acknowledge(), 0x09);
  pic.Raise(1);
  EXPECT_FALSE(pic.HasRequest()) << "IRQ 1 again before its end of interrupt";
  pic.Raise(0);
  EXPECT_TRUE(pic.HasRequest()) << "the timer outranks the keyboard";
  EXPECT_EQ(pic.Acknowledge(), 0x08);
  pic.Write(0x20, 0x20);  // ends IRQ 0, the highest in service
  EXPECT_FALSE(pic.HasRequest());
  pic.Write(0x20, 0x20);  // ends IRQ 1
  EXPECT_TRUE(pic.HasRequest());
  EXPECT_EQ(pic.Acknowledge(), 0x09);
  // A masked line waits.
  pic.Write(0x20, 0x20);
  pic.Write(0x21, 0x02);
  pic.Raise(1);
  EXPECT_FALSE(pic.HasRequest());
  pic.Write(0x21, 0x00);
  EXPECT_TRUE(pic.HasRequest());
}

TEST(KeyboardController, OneByteAtATime) {
  pc::Pic8259 pic;
  pc::KeyboardController kbc(pic, 0);
  kbc.Receive(0xE0);
  kbc.Receive(0x4D);
  kbc.Service(0);
  EXPECT_TRUE(kbc.OutputFull());
  EXPECT_EQ(pic.Requests() & 0x02, 0x02);
  pic.Acknowledge();
  kbc.Service(0);
  EXPECT_EQ(kbc.Waiting(), 1u) << "the next byte waits for the read";
  EXPECT_EQ(kbc.Read(0x64, 0) & 0x01, 0x01);
  EXPECT_EQ(kbc.Read(0x60, 0), 0xE0);
  EXPECT_EQ(kbc.Read(0x64, 0) & 0x01, 0x00);
  kbc.Service(0);
  EXPECT_EQ(kbc.Read(0x60, 0), 0x4D);
}

// A script's events are raised in frame order whatever order the file gives
// them in, those of one frame in the file's order; an event of a frame already
// past when it was scheduled is never raised, and a schedule set again takes
// the place of what was waiting.
TEST(KeySchedule, FrameOrderKeepsEachFramesOrder) {
  pc::Pic8259 pic;
  pc::KeyboardController kbc(pic, 0);
  pc::Keyboard keyboard(kbc, false);
  std::vector<uint8_t> raised;
  keyboard.Observer = [&](const pc::KeyEvent& event) { raised.push_back(event.Bytes[0]); };
  const auto key = [](uint64_t frame, uint8_t tag) {
    pc::ScheduledKey k;
    k.Frame = frame;
    k.Bytes = {tag};
    return k;
  };
  pc::KeySchedule schedule;
  schedule.Set({key(5, 1), key(2, 2), key(5, 3), key(2, 4), key(9, 5), key(1, 6), key(5, 7)});
  for (uint64_t frame = 2; frame <= 10; ++frame) schedule.Raise(frame, keyboard, 0);
  EXPECT_EQ(raised, (std::vector<uint8_t>{2, 4, 1, 3, 7, 5})) << "frame 1 was past at frame 2";

  raised.clear();
  schedule.Set({key(12, 1), key(11, 2)});
  schedule.Raise(11, keyboard, 0);
  schedule.Set({key(12, 3)});
  for (uint64_t frame = 11; frame <= 13; ++frame) schedule.Raise(frame, keyboard, 0);
  EXPECT_EQ(raised, (std::vector<uint8_t>{2, 3}));
}

// The machine takes a pending interrupt at the end of the platform operation
// in which it came, while interrupts are enabled, and one after another right
// after each return. Enabling interrupts is sti and the instruction in its
// shadow: the interrupts held back while they were disabled come at its end,
// before control goes back to the program.
TEST(Machine, PendingInterruptsAreTakenBackToBackAtTheEndOfTheOperation) {
  test::Setup setup;
  setup.KeepBus = true;
  static std::vector<uint8_t> codes;
  static std::vector<size_t> taken;  // codes taken after each step below
  codes.clear();
  taken.clear();
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    m.RegisterRoutine({0x2000, 0x0000}, [&m] {
      codes.push_back(m.In8(0x60));
      m.Out8(0x20, 0x20);
    });
    m.SetInterruptFlag(false);
    m.Dos().SetVector(0x09, {0x2000, 0x0000});
    m.Keys().Apply(pc::SendBytes({0xE0, 0x4B, 0xE0, 0xCB}), m.Time().Now());
    m.In8(0x61);  // interrupts disabled: nothing is taken
    taken.push_back(codes.size());
    m.SetInterruptFlag(true);  // all four, before it returns
    taken.push_back(codes.size());
    // With interrupts enabled, a byte that the keyboard controller offers
    // during an operation (here: once its interface is enabled again) is
    // taken at the end of that operation.
    m.Out8(0x64, 0xAD);
    m.Keys().Apply(pc::SendBytes({0x1E}), m.Time().Now());
    m.In8(0x61);
    taken.push_back(codes.size());
    m.Out8(0x64, 0xAE);
    taken.push_back(codes.size());
    m.Dos().Terminate(0);
  };
  const test::Run run = test::RunMachine(setup);
  EXPECT_TRUE(test::Exited(run, 0)) << run.Result.Message;
  EXPECT_EQ(taken, (std::vector<size_t>{0, 4, 4, 5}));
  EXPECT_EQ(codes, (std::vector<uint8_t>{0xE0, 0x4B, 0xE0, 0xCB, 0x1E}));
  // On the bus: the sti, then at once the interrupts.
  size_t sti = 0;
  while (sti < run.Bus.size() && run.Bus[sti].What != pc::BusEvent::Kind::Sti) ++sti;
  ASSERT_LT(sti + 1, run.Bus.size());
  EXPECT_EQ(run.Bus[sti + 1].What, pc::BusEvent::Kind::Interrupt);
  EXPECT_EQ(run.Bus[sti + 1].Port, 0x09);
}

// The binding's state is the process's: a machine started while another runs
// is stopped at once, before the two share it; one after the other is fine.
TEST(MachineDeathTest, ASecondMachineWhileOneRunsIsStopped) {
  test::Setup setup;
  setup.Start = [] {
    pc::VirtualClock clock;
    pc::Machine second(pc::MachineConfig{}, clock);
    second.Run([] { pc::ActiveMachine->Dos().Terminate(0); });
    pc::ActiveMachine->Dos().Terminate(0);
  };
  EXPECT_DEATH(test::RunMachine(setup), "a second machine started while one runs");

  setup.Start = [] { pc::ActiveMachine->Dos().Terminate(0); };
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(test::Exited(test::RunMachine(setup), 0)) << "run " << run;
    EXPECT_EQ(pc::ActiveMachine, nullptr) << "none runs after run " << run;
  }
}

TEST(Machine, AnInterruptToNowhereIsAFault) {
  test::Setup setup;
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    m.Dos().SetVector(0x09, {0x1234, 0x5678});
    m.Keys().Apply(pc::SendBytes({0x1E}), m.Time().Now());
    m.In8(0x61);
    m.Dos().Terminate(0);
  };
  const test::Run run = test::RunMachine(setup);
  EXPECT_EQ(run.Result.End, pc::RunResult::Outcome::Faulted);
  EXPECT_NE(run.Result.Message.find("1234:5678"), std::string::npos) << run.Result.Message;
}

// The one teletype (AH=0Eh), which DOS's prompt and a program's console lines
// go through: where the characters land, the wrap, the scroll and the
// attributes, as a BIOS has them; with an attribute, as a program's own console
// writes (character and attribute, AH=06h in it for the scroll).
TEST(VideoBios, TeletypeWrapsScrollsAndKeepsOrSetsTheAttribute) {
  test::Setup setup;
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    pc::VideoBios& video = m.Video();
    uint8_t* text = m.Display().TextMemory();
    const auto cell = [&](int row, int column) { return text + 2 * (row * 80 + column); };
    cell(3, 0)[1] = 0x4E;
    video.SetCursor(0, 3, 0);
    video.Teletype('a');  // keeps 4Eh
    video.Teletype('b', 0x1F);
    video.Teletype('\b');
    video.Teletype(0x07);  // the bell shows nothing
    video.Teletype('c');   // over the b, its attribute kept
    EXPECT_EQ(cell(3, 0)[0], 'a');
    EXPECT_EQ(cell(3, 0)[1], 0x4E);
    EXPECT_EQ(cell(3, 1)[0], 'c');
    EXPECT_EQ(cell(3, 1)[1], 0x1F);
    EXPECT_EQ(cell(3, 2)[0], ' ');

    // The row's end wraps; past the last row the screen scrolls.
    video.SetCursor(0, 24, 79);
    cell(24, 0)[1] = 0x2A;  // where the cursor goes: its attribute blanks the new row
    cell(24, 79)[1] = 0x5C;
    cell(23, 5)[0] = 'u';
    video.Teletype('z');
    uint8_t row = 0, column = 0;
    video.GetCursor(0, row, column);
    EXPECT_EQ(row, 24);
    EXPECT_EQ(column, 0);
    EXPECT_EQ(cell(23, 79)[0], 'z') << "the row went up";
    EXPECT_EQ(cell(22, 5)[0], 'u');
    EXPECT_EQ(cell(23, 0)[1], 0x2A) << "attributes go up with their characters";
    EXPECT_EQ(cell(24, 0)[0], ' ');
    EXPECT_EQ(cell(24, 40)[1], 0x2A) << "the new row: the attribute at the cursor";
    video.Teletype('\n', 0x3B);
    EXPECT_EQ(cell(24, 40)[1], 0x3B) << "the new row: the given attribute";
    EXPECT_EQ(cell(23, 40)[1], 0x2A);

    // Page 0 starts where 40:4Eh says; CR goes to its column 0.
    m.Memory().Write16(pc::bda::PageStart, 0x1000);
    video.SetCursor(0, 0, 7);
    video.Teletype('\r');
    video.Teletype('p', 0x70);
    EXPECT_EQ(text[0x1000], 'p');
    EXPECT_EQ(text[0x1001], 0x70);
    m.Memory().Write16(pc::bda::PageStart, 0);

    // In mode 07h the BIOS writes at B000h, where a colour adapter has no memory.
    m.Memory().Write8(pc::bda::VideoMode, 0x07);
    video.SetCursor(0, 10, 0);
    video.Teletype('m', 0x07);
    EXPECT_NE(cell(10, 0)[0], 'm');
    video.GetCursor(0, row, column);
    EXPECT_EQ(column, 1) << "the cursor moves all the same";
    m.Dos().Terminate(0);
  };
  EXPECT_TRUE(test::Exited(test::RunMachine(setup), 0));
}

TEST(VideoBios, TheMonochromeTeletypeWritesItsOwnMemory) {
  test::Setup setup;
  setup.Config.Adapter = AdapterKind::Mda;
  setup.Start = [] {
    pc::Machine& m = *pc::ActiveMachine;
    m.Video().SetCursor(0, 2, 0);
    m.Video().Teletype('M', 0x70);
    const uint8_t* text = m.TextMemoryAt(0xB000);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[2 * 160], 'M');
    EXPECT_EQ(text[2 * 160 + 1], 0x70);
    m.Dos().Terminate(0);
  };
  EXPECT_TRUE(test::Exited(test::RunMachine(setup), 0));
}

TEST(VideoBios, ModeSetAndServices) {
  for (const AdapterKind kind :
       {AdapterKind::Vga, AdapterKind::Ega, AdapterKind::PlainColour, AdapterKind::Mda}) {
    test::Setup setup;
    setup.Config.Adapter = kind;
    static AdapterKind current;
    current = kind;
    setup.Start = [] {
      pc::Machine& m = *pc::ActiveMachine;
      uint8_t bh = 0x55, bl = 0x10, ch = 0x66, cl = 0x77;
      m.Video().EgaInformation(bh, bl, ch, cl);
      uint8_t al = 0x00, dbl = 0x44, dbh = 0x44;
      m.Video().DisplayCombination(al, dbl, dbh);
      const bool ega = current == AdapterKind::Vga || current == AdapterKind::Ega;
      const bool mda = current == AdapterKind::Mda;
      bool ok = ega ? (bl == 0x03 && cl == 0x09) : (bl == 0x10 && cl == 0x77 && bh == 0x55);
      ok = ok && (current == AdapterKind::Vga ? (al == 0x1A && dbl == 0x08) : al == 0x00);
      m.Display().TextMemory()[30000] = 'x';
      m.Video().SetMode(0x03);
      ok = ok && m.Display().TextMemory()[30000] == ' ' && m.Display().TextMemory()[30001] == 0x07;
      // The monochrome BIOS sets mode 07h whatever is asked, and leaves 40:84h.
      ok = ok && m.Memory().Read8(pc::bda::VideoMode) == (mda ? 0x07 : 0x03) &&
           m.Memory().Read16(pc::bda::CrtcBase) == (mda ? 0x3B4 : 0x3D4) &&
           m.Memory().Read8(pc::bda::Rows) == (mda ? 0 : 24) && m.Video().LastRow() == 24 &&
           m.Memory().Read16(pc::bda::Columns) == 80 &&
           m.Memory().Read16(pc::bda::CursorPositions) == 0;
      ok = ok && m.TextMemoryAt(mda ? 0xB000 : 0xB800) == m.Display().TextMemory() &&
           m.TextMemoryAt(mda ? 0xB800 : 0xB000) == nullptr;
      m.Video().SetCursor(0, 200, 0);
      ok = ok && m.Display().Crtc(0x0E) == (16000 >> 8) &&
           m.Display().Crtc(0x0F) == (16000 & 0xFF) &&
           m.Memory().Read16(pc::bda::CursorPositions) == 0xC800;
      m.Dos().Terminate(ok ? 0 : 1);
    };
    const test::Run run = test::RunMachine(setup);
    EXPECT_TRUE(test::Exited(run, 0)) << "adapter " << int(kind);
  }
}

}  // namespace
