// The judging of DOSBox runs, on records and screenshots made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/dos/boot_report.h"
#include "tests/dos/dos_state.h"
#include "tests/dos/drift.h"
#include "tests/dos/key_timing.h"
#include "tests/dos/screenshot.h"

namespace dos_test {
namespace {

// A record as STATE.COM writes it, with recognisable values in every field.
std::vector<uint8_t> SampleRecord() {
  // The size is 4032 bytes: an 8-byte magic, 24 bytes of fields and 2000 screen cells of two bytes
  // each. The vector starts zeroed, but the three writes below cover it completely.
  std::vector<uint8_t> bytes(RecordBytes);
  const std::string magic = "ISTATE01";
  std::copy(magic.begin(), magic.end(), bytes.begin());
  const uint8_t fields[] = {0x87, 0xE9, 0x00, 0xF0,   // 09h F000:E987
                            0x60, 0x10, 0x00, 0xF0,   // 1Bh F000:1060
                            0x00, 0x00, 0x18, 0x01,   // 23h 0118:0000
                            0x1E, 0x00, 0x22, 0x00,   // head 1Eh, tail 22h
                            0x20, 0x01,               // shift flags
                            0x05, 0x0A,               // column 5, row 10
                            0x03, 0x18, 0x50, 0x00};  // mode 3, last row 24, 80 columns
  // The 24 field bytes land at offsets 8 to 31, words with the low byte first, so 87h E9h is read
  // back as E987h. The screen therefore has to start at offset 32.
  std::copy(std::begin(fields), std::end(fields), bytes.begin() + 8);
  for (int i = 0; i < ScreenCells; ++i) {
    // The letter changes from cell to cell and repeats after 26. Since 80 is not a multiple of 26,
    // neighbouring rows differ too, which lets the scroll test tell one row from another.
    bytes[32 + 2 * i] = static_cast<uint8_t>('a' + i % 26);
    bytes[33 + 2 * i] = 0x9E;
  }
  return bytes;
}

// The parsed sample as a machine with no keys waiting. The raw record has tail 22h past head 1Eh,
// so that the two fields can be told apart; a run judged against that state would start with keys
// in the buffer. The tail is therefore set back to the head.
MachineState SampleState() {
  MachineState state;
  std::string error;
  // This has to be EXPECT and not ASSERT: an ASSERT returns without a value, which a function
  // returning a MachineState does not allow.
  EXPECT_TRUE(ParseState(SampleRecord(), state, error)) << error;
  state.BufferTail = state.BufferHead;
  return state;
}

// Takes the characters alone, the low byte of each cell, so that text can be compared apart from
// the attribute in the high byte.
std::string Row(const MachineState& state, int row, int from, int count) {
  std::string text;
  for (int c = from; c < from + count; ++c) text += static_cast<char>(state.Cell(row, c) & 0xFF);
  return text;
}

TEST(DosStateRecord, FieldsComeFromTheirOffsets) {
  MachineState state;
  std::string error;
  ASSERT_TRUE(ParseState(SampleRecord(), state, error)) << error;
  EXPECT_EQ(state.Keyboard, (Vector{0xE987, 0xF000}));
  EXPECT_EQ(state.Break, (Vector{0x1060, 0xF000}));
  EXPECT_EQ(state.CtrlC, (Vector{0x0000, 0x0118}));
  EXPECT_EQ(state.BufferHead, 0x1E);
  EXPECT_EQ(state.BufferTail, 0x22);
  EXPECT_EQ(state.ShiftFlags, 0x20);
  EXPECT_EQ(state.ShiftFlagsExt, 0x01);
  EXPECT_EQ(state.CursorColumn, 5);
  EXPECT_EQ(state.CursorRow, 10);
  EXPECT_EQ(state.VideoMode, 3);
  EXPECT_EQ(state.LastRow, 24);
  EXPECT_EQ(state.Columns, 80);
  EXPECT_EQ(state.Cell(0, 0), 0x9E61);
  // The last cell is number 1999, and 1999 % 26 is 23, so it holds 'x'. Reading it checks both the
  // row stride of 80 and that the parser reaches the end of the record.
  EXPECT_EQ(state.Cell(24, 79), 0x9E00 | ('a' + (ScreenCells - 1) % 26));
}

TEST(DosStateRecord, MalformedRecordsAreRefused) {
  MachineState state;
  std::string error;
  std::vector<uint8_t> shortRecord = SampleRecord();
  // One byte short gives 4031, and the message has to state the size it was given, not just the
  // size it wanted.
  shortRecord.pop_back();
  EXPECT_FALSE(ParseState(shortRecord, state, error));
  EXPECT_NE(error.find("4031 bytes"), std::string::npos) << error;

  std::vector<uint8_t> wrongMagic = SampleRecord();
  // Only the last character of the magic changes, so a check of a shorter prefix would let this
  // record through.
  wrongMagic[7] = '2';
  EXPECT_FALSE(ParseState(wrongMagic, state, error));
  EXPECT_NE(error.find("ISTATE01"), std::string::npos) << error;

  EXPECT_FALSE(ReadState("/nonexistent/BEFORE.DAT", state, error));
  EXPECT_NE(error.find("/nonexistent/BEFORE.DAT"), std::string::npos) << error;
}

TEST(DosScreenModel, LinesWrapAtTheLastColumnAndScrollAtTheBottomRow) {
  MachineState start = SampleState();
  start.CursorRow = 24;
  start.CursorColumn = 40;
  ScreenModel model(start);
  // Columns 40 to 79 take 40 characters and the wrap scrolls once; the other 18 go on the new
  // bottom row, and the end of the line scrolls again. That leaves the cursor at column 0 of row
  // 24.
  model.WriteLine(RefusalLine, 0x43);  // 58 characters from column 40: 40 + 18
  EXPECT_EQ(model.Row, 24);
  EXPECT_EQ(model.Column, 0);
  MachineState shown = start;
  shown.Screen = model.Screen;
  // Two scrolls: the start row is now row 22, the wrapped rest row 23.
  EXPECT_EQ(Row(shown, 22, 0, 40), Row(start, 24, 0, 40));
  EXPECT_EQ(Row(shown, 22, 40, 40), std::string(RefusalLine).substr(0, 40));
  EXPECT_EQ(Row(shown, 23, 0, 18), std::string(RefusalLine).substr(40));
  EXPECT_EQ(Row(shown, 23, 18, 62), std::string(62, ' '));
  EXPECT_EQ(Row(shown, 24, 0, 80), std::string(80, ' '));
  EXPECT_EQ(shown.Cell(22, 39) >> 8, 0x9E);
  EXPECT_EQ(shown.Cell(22, 40) >> 8, 0x43);
  // Column 79 lies beyond the 18 wrapped characters, so its attribute comes from the scroll: the
  // row scrolled in is blanked in the attribute of the line being written.
  EXPECT_EQ(shown.Cell(23, 79) >> 8, 0x43);
  EXPECT_EQ(Row(shown, 0, 0, 80), Row(start, 2, 0, 80));

  // The line is written on row 24 and its line end scrolls it up, which is why it is looked for on
  // row 23.
  model.WriteDosLine("NEXT");
  EXPECT_EQ(static_cast<char>(model.Screen[23 * 80] & 0xFF), 'N');
  EXPECT_EQ(model.Screen[23 * 80] >> 8, 0x43);  // DOS keeps the cell's attribute
  // The row that DOS scrolls in has no predictable attribute. The model marks its cells as
  // unknown, so that a comparison can leave the attribute out there.
  EXPECT_FALSE(model.AttributeKnown[24 * 80]);
}

// The record a correct run of `expected` leaves after `before`.
MachineState CorrectAfter(Expected expected, const MachineState& before) {
  // Works on a copy of the state before the run, so vectors, buffer, shift flags and video mode
  // are unchanged by construction. Only the screen and the cursor are then brought to what the
  // outcome leaves.
  MachineState after = before;
  // The two refusals write below what is already on the screen, from the old cursor at row 10,
  // column 5. The other three outcomes, Ctrl-C among them, start from a blank screen in attribute
  // 07h with the cursor at the top left.
  const bool cleared = expected != Expected::Refusal && expected != Expected::BreakRefusal;
  if (cleared) {
    after.Screen.fill(0x0720);
    after.CursorRow = 0;
    after.CursorColumn = 0;
  }
  // The model takes its screen and cursor from the state it is given, so it must be made after the
  // clearing above.
  ScreenModel model(after);
  const uint8_t attribute = 0x1E;  // 9Eh under the cursor, without blink
  if (expected == Expected::Refusal || expected == Expected::BreakRefusal) {
    model.WriteLine(RefusalLine, attribute);
  }
  if (expected == Expected::FullRun || expected == Expected::BreakFullRun) {
    model.WriteLine(FirstCreditLine, attribute);
  }
  if (expected == Expected::FullRun) model.WriteLine(SecondCreditLine, attribute);
  // The ^C follows the refusal or the first credit line, so the order of these blocks is the order
  // of the lines on the screen. A plain Ctrl-C outcome gets no ^C and no credit line, just DOS's
  // next line.
  if (expected == Expected::BreakFullRun || expected == Expected::BreakRefusal) {
    model.WriteLine("^C", attribute);
  }
  model.WriteDosLine(NextDosLine);
  for (int i = 0; i < ScreenCells; ++i) {
    // Cells of unknown attribute need some value in a real record. They get 07h here while the
    // character stays, and CheckRun has to accept that.
    if (!model.AttributeKnown[i]) model.Screen[i] = (model.Screen[i] & 0xFF) | 0x0700;
  }
  after.Screen = model.Screen;
  after.CursorRow = static_cast<uint8_t>(model.Row);
  after.CursorColumn = static_cast<uint8_t>(model.Column);
  return after;
}

TEST(DosCheckRun, CorrectRunsPass) {
  const MachineState before = SampleState();
  const struct {
    Expected Outcome;
    // The first flag says that the exit code is at least 1, the second that it is 255. {true,
    // true} is thus 255 and {true, false} something from 1 to 254, as the messages in the fault
    // cases below show.
    ExitCode Code;
  } cases[] = {{Expected::FullRun, {false, false}},
               {Expected::Refusal, {false, false}},
               {Expected::BreakFullRun, {true, true}},
               {Expected::BreakRefusal, {true, true}},
               {Expected::CtrlC, {true, true}}};
  for (const auto& c : cases) {
    const std::vector<std::string> failures =
        CheckRun(c.Outcome, before, CorrectAfter(c.Outcome, before), c.Code);
    // The streamed text is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(failures.empty()) << static_cast<int>(c.Outcome) << ": " << failures.front();
  }
}

TEST(DosCheckRun, EachFaultIsReported) {
  const MachineState before = SampleState();
  // One correct full run serves as the base of all the cases. Each case spoils a single thing in
  // its own copy, so the first message must be about that thing.
  const MachineState good = CorrectAfter(Expected::FullRun, before);
  const struct {
    const char* Fault;
    std::function<void(MachineState&, ExitCode&)> Spoil;
    const char* Message;
  } cases[] = {
      {"keyboard vector left on the intro",
       [](MachineState& s, ExitCode&) {
         // A Vector holds the offset first and the segment second, so this is 0192:016B.
         s.Keyboard = {0x016B, 0x0192};
       },
       "vector 09h"},
      {"break vector left hooked", [](MachineState& s, ExitCode&) { s.Break.Offset = 0x140; },
       "vector 1Bh"},
      {"Ctrl-C vector left hooked", [](MachineState& s, ExitCode&) { s.CtrlC.Segment = 0x192; },
       "vector 23h"},
      {"keys left in the type-ahead buffer",
       [](MachineState& s, ExitCode&) { s.BufferTail = static_cast<uint16_t>(s.BufferHead + 2); },
       "type-ahead buffer"},
      {"shift state changed", [](MachineState& s, ExitCode&) { s.ShiftFlags ^= 0x20; },
       "shift flags"},
      {"extended shift state changed", [](MachineState& s, ExitCode&) { s.ShiftFlagsExt ^= 0x08; },
       "shift flags"},
      {"exit code 255",
       [](MachineState&, ExitCode& c) {
         c = {true, true};
       },
       "exit code 255"},
      {"exit code 1",
       [](MachineState&, ExitCode& c) {
         c = {true, false};
       },
       "exit code between 1 and 254"},
      {"blink bit kept", [](MachineState& s, ExitCode&) { s.Screen[0] |= 0x8000; }, "screen row 0"},
      {"credit line in attribute 07h",
       [](MachineState& s, ExitCode&) {
         for (int c = 0; c < 32; ++c) s.Screen[c] = (s.Screen[c] & 0xFF) | 0x0700;
       },
       "screen row 0"},
      {"second credit line missing",
       [](MachineState& s, ExitCode&) {
         // The row becomes what clearing the screen leaves, so the fault looks like a line that
         // was never written.
         for (int c = 0; c < 80; ++c) s.Screen[80 + c] = 0x0720;
       },
       "screen row 1"},
      {"DOS's next line not on row 2",
       [](MachineState& s, ExitCode&) {
         // Swaps the first four cells of rows 2 and 3, so the start of the line is still on the
         // screen but one row too low.
         for (int c = 0; c < 4; ++c) std::swap(s.Screen[160 + c], s.Screen[240 + c]);
       },
       "screen row 2"},
      {"cursor not after DOS's line", [](MachineState& s, ExitCode&) { s.CursorRow = 2; },
       "cursor at row 2"},
      {"not in text mode 03h", [](MachineState& s, ExitCode&) { s.VideoMode = 0x01; },
       "video mode 01"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case; otherwise the faults would pile up and the first message could
    // belong to an earlier one.
    MachineState after = good;
    ExitCode code;
    c.Spoil(after, code);
    const std::vector<std::string> failures = CheckRun(Expected::FullRun, before, after, code);
    ASSERT_FALSE(failures.empty()) << c.Fault;
    EXPECT_NE(failures[0].find(c.Message), std::string::npos) << c.Fault << ": " << failures[0];
  }
}

// The exit code in each case is the one that fits the outcome being checked, not the one shown.
// The code therefore gives no hint, and the screen and cursor have to reveal the difference.
TEST(DosCheckRun, OutcomesAreNotMistakenForEachOther) {
  const MachineState before = SampleState();
  const struct {
    Expected Shown, Checked;
    ExitCode Code;
  } cases[] = {
      {Expected::Refusal, Expected::FullRun, {false, false}},
      {Expected::FullRun, Expected::Refusal, {false, false}},
      {Expected::FullRun, Expected::BreakFullRun, {true, true}},    // second line instead of ^C
      {Expected::BreakRefusal, Expected::Refusal, {false, false}},  // ^C on the screen
      {Expected::CtrlC, Expected::BreakFullRun, {true, true}},      // no credit line
  };
  for (const auto& c : cases) {
    const std::vector<std::string> failures =
        CheckRun(c.Checked, before, CorrectAfter(c.Shown, before), c.Code);
    EXPECT_FALSE(failures.empty())
        << static_cast<int>(c.Shown) << " as " << static_cast<int>(c.Checked);
  }
}

TEST(DosCheckRun, OutcomeNamesParse) {
  Expected expected;
  for (const char* name : {"full-run", "refusal", "break-full-run", "break-refusal", "ctrl-c"}) {
    EXPECT_TRUE(ParseExpected(name, expected)) << name;
  }
  EXPECT_FALSE(ParseExpected("fullrun", expected));
}

// A 240-column picture in which every start address gives a different frame,
// with the glyphs in which other fonts differ from the BIOS's (2Dh, 30h, 40h,
// F4h) and colour 6 in the foreground and in the background.
std::vector<uint8_t> ColumnPicture() {
  // 240 columns by 25 rows at two bytes a cell make 12000 bytes.
  std::vector<uint8_t> picture(12000);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 240; ++c) {
      picture[2 * (r * 240 + c)] = static_cast<uint8_t>('A' + c % 26);
      // Attributes run from 1 to 15 on a black background and repeat after 15 columns, the letters
      // after 26. The pair repeats only after 390 columns, more than the 240 there are, so no two
      // columns of an ordinary row are alike.
      picture[2 * (r * 240 + c) + 1] = static_cast<uint8_t>(c % 15 + 1);
    }
  }
  const uint8_t glyphs[] = {0x2D, 0x30, 0x40, 0xF4};
  for (int i = 0; i < 4; ++i) picture[2 * (3 * 240 + 50 + i)] = glyphs[i];
  picture[2 * (5 * 240 + 60) + 1] = 0x6F;  // white on colour 6
  return picture;
}

constexpr pc::AdapterKind Adapters[] = {pc::AdapterKind::Vga, pc::AdapterKind::Ega};
const char* Name(pc::AdapterKind adapter) {
  return adapter == pc::AdapterKind::Ega ? "EGA" : "VGA";
}

// Our frame as DOSBox would show it.
render::Image DosBoxShot(const std::vector<uint8_t>& picture, pc::AdapterKind adapter,
                         uint16_t start) {
  // Renders without panning and then changes the colours to those DOSBox shows for the adapter.
  // The same RenderIntroFrame draws the shots throughout these tests, so they check the matching
  // and the colour mapping, not the drawing itself.
  render::Image shot;
  RenderIntroFrame(picture.data(), adapter, start, true, 0, shot);
  for (uint32_t& pixel : shot.Pixels) pixel = DosBoxColour(adapter, pixel);
  return shot;
}

TEST(DosScreenshot, FindsTheStartAddressOfAFrame) {
  const std::vector<uint8_t> picture = ColumnPicture();
  for (const pc::AdapterKind adapter : Adapters) {
    // A frame shows 80 of the 240 columns. Start 0 is the left edge, and start 159 shows columns
    // 159 to 238.
    for (const uint16_t start : {uint16_t{0}, uint16_t{37}, uint16_t{159}}) {
      const render::Image shot = DosBoxShot(picture, adapter, start);
      const ScreenshotMatch match = MatchScreenshot(shot, picture.data(), adapter);
      EXPECT_TRUE(match.Found) << Name(adapter) << " " << start;
      EXPECT_EQ(match.Start, start) << Name(adapter);
      // All pixels must have been compared: 25 rows of 14 lines give 350 on the EGA, 25 rows of 16
      // give 400 on the VGA.
      EXPECT_EQ(match.Compared, 640 * (adapter == pc::AdapterKind::Ega ? 350 : 400));
    }
  }
}

TEST(DosScreenshot, EveryPixelCounts) {
  const std::vector<uint8_t> picture = ColumnPicture();
  for (const pc::AdapterKind adapter : Adapters) {
    const int height = adapter == pc::AdapterKind::Ega ? 14 : 16;
    // Row 3: picture column 50 (screen column 10) holds glyph 2Dh, column 54 a letter.
    for (const int column : {10, 14}) {
      render::Image shot = DosBoxShot(picture, adapter, 40);
      shot.Pixels[(3 * height + 5) * 640 + column * 8 + 3] ^= 0xFFFFFF;
      const ScreenshotMatch match = MatchScreenshot(shot, picture.data(), adapter);
      EXPECT_FALSE(match.Found) << Name(adapter) << " column " << column;
      // Without an exact match the result still names the closest start address and counts the
      // pixels that differ from it.
      EXPECT_EQ(match.Start, 40) << Name(adapter);
      EXPECT_EQ(match.Differences, 1) << Name(adapter);
    }
  }
}

// DOSBox's VGA in 16-bit colour (Debian 13's): such a shot matches only when
// asked for that way, and a shot in our exact colours does not match that way.
TEST(DosScreenshot, TheVgaOnATwentyFourBitVisual) {
  const std::vector<uint8_t> picture = ColumnPicture();
  // Red and blue keep their top five bits and green its top six: FFh becomes F8h, AAh becomes A8h
  // and 55h becomes 50h.
  EXPECT_EQ(Rgb565(0xFFAA55u), 0xF8A850u);
  render::Image shot = DosBoxShot(picture, pc::AdapterKind::Vga, 37);
  // The copy has to be taken before the loop below reduces the shot's colours in place.
  const render::Image exact = shot;
  for (uint32_t& pixel : shot.Pixels) pixel = Rgb565(pixel);
  EXPECT_FALSE(MatchScreenshot(shot, picture.data(), pc::AdapterKind::Vga).Found);
  ScreenshotMatch match = MatchScreenshot(shot, picture.data(), pc::AdapterKind::Vga, false, true);
  EXPECT_TRUE(match.Found);
  EXPECT_EQ(match.Start, 37);
  EXPECT_FALSE(MatchScreenshot(exact, picture.data(), pc::AdapterKind::Vga, false, true).Found)
      << "the exact colours are not 16-bit ones";
}

TEST(DosScreenshot, OnlyTheEgaShowsColourSixOtherwise) {
  const std::vector<uint8_t> picture = ColumnPicture();
  const uint32_t brown = 0xAA5500, dosBoxEga6 = 0xAAAA00;
  EXPECT_EQ(DosBoxColour(pc::AdapterKind::Ega, brown), dosBoxEga6);
  EXPECT_EQ(DosBoxColour(pc::AdapterKind::Vga, brown), brown);
  // AAAA00h, the colour that brown turns into, is in the list as well, so mapping a colour a
  // second time changes nothing.
  for (const uint32_t other : {0x000000u, 0xAAAAAAu, 0xFFFF55u, 0xAAAA00u})
    EXPECT_EQ(DosBoxColour(pc::AdapterKind::Ega, other), other);

  // Our EGA frame in our own colours: its colour-6 pixels, and only those, differ.
  render::Image ours;
  // Start 40 keeps column 60, the cell with colour 6 as its background, in view at screen column
  // 20.
  RenderIntroFrame(picture.data(), pc::AdapterKind::Ega, 40, true, 0, ours);
  const long brownPixels = std::count(ours.Pixels.begin(), ours.Pixels.end(), brown);
  ASSERT_GT(brownPixels, 14 * 8);  // the background cell at least
  const ScreenshotMatch match = MatchScreenshot(ours, picture.data(), pc::AdapterKind::Ega);
  EXPECT_FALSE(match.Found);
  EXPECT_EQ(match.Start, 40);
  EXPECT_EQ(match.Differences, brownPixels);
  // Colour6 counts the differences that come from colour 6 alone. Being equal to all differences,
  // it tells a wrong palette from a wrong picture.
  EXPECT_EQ(match.Colour6, brownPixels);
}

TEST(DosScreenshot, PannedFramesAndOtherSizesDoNotMatch) {
  const std::vector<uint8_t> picture = ColumnPicture();
  for (const pc::AdapterKind adapter : Adapters) {
    render::Image panned;
    // Start addresses move the picture by whole cells of 8 pixels, so a frame panned by 3 pixels
    // lies between two of them and none can match exactly.
    RenderIntroFrame(picture.data(), adapter, 40, true, 3, panned);
    for (uint32_t& pixel : panned.Pixels) pixel = DosBoxColour(adapter, pixel);
    EXPECT_FALSE(MatchScreenshot(panned, picture.data(), adapter).Found) << Name(adapter);
  }
  // Each adapter's frame, whole, is not the other's.
  for (const pc::AdapterKind adapter : Adapters) {
    const pc::AdapterKind other =
        adapter == pc::AdapterKind::Ega ? pc::AdapterKind::Vga : pc::AdapterKind::Ega;
    const render::Image shot = DosBoxShot(picture, other, 40);
    EXPECT_FALSE(MatchScreenshot(shot, picture.data(), adapter).Found) << Name(adapter);
  }
  render::Image nineDot;
  // 720 pixels is 80 cells of nine dots. Such a shot must be refused for its size.
  nineDot.Width = 720;
  nineDot.Height = 400;
  nineDot.Pixels.assign(720 * 400, 0);
  EXPECT_FALSE(MatchScreenshot(nineDot, picture.data(), pc::AdapterKind::Vga).Found);
}

// A frame as Bochs shows it: each colour component as the 6-bit DAC value x 4.
render::Image BochsFrame(const std::vector<uint8_t>& picture, int position) {
  render::Image shot;
  // A position counts pixels: the start address is its whole cells and the panning the rest.
  // Position 645 is start 80 with panning 5.
  RenderIntroFrame(picture.data(), pc::AdapterKind::Vga, static_cast<uint16_t>(position / 8), true,
                   static_cast<uint8_t>(position % 8), shot);
  for (uint32_t& pixel : shot.Pixels) {
    uint32_t dac = 0;
    // Dividing by 55h turns 00h, 55h, AAh and FFh into 0 to 3, and multiplying by 54h gives 00h,
    // 54h, A8h and FCh. Those are the DAC values 0, 15h, 2Ah and 3Fh times four.
    for (int shift = 0; shift < 24; shift += 8)
      dac |= ((pixel >> shift & 0xFF) / 0x55 * 0x54) << shift;
    pixel = dac;
  }
  return shot;
}

std::vector<PannedMatch> PlaceAll(const std::vector<render::Image>& shots,
                                  const std::vector<uint8_t>& picture) {
  // The mapping changes images in place, so it works on copies. It has to come before the
  // matching, which compares with frames in the full 8-bit colours.
  std::vector<render::Image> mapped = shots;
  for (render::Image& shot : mapped) MapSixBitColours(shot);
  return MatchPannedScreenshots(mapped, picture.data());
}

TEST(DosPannedScreenshot, FindsThePositionOfEachFrame) {
  const std::vector<uint8_t> picture = ColumnPicture();
  // 1279 is start 159 with panning 7. The others include 0, panning alone (3), one whole cell (8)
  // and 1278, where the drift further down turns round.
  const std::vector<int> positions = {0, 3, 8, 645, 1278, 1279};
  std::vector<render::Image> shots;
  for (int position : positions) shots.push_back(BochsFrame(picture, position));
  const std::vector<PannedMatch> matches = PlaceAll(shots, picture);
  for (size_t i = 0; i < positions.size(); ++i) {
    EXPECT_TRUE(matches[i].Found) << positions[i];
    EXPECT_EQ(matches[i].Position, positions[i]);
    EXPECT_EQ(matches[i].Compared, 640 * 400);
  }
}

TEST(DosPannedScreenshot, LeavesOutOnlyBlankZeroCells) {
  std::vector<uint8_t> picture = ColumnPicture();
  picture[2 * (10 * 240 + 70)] = 0x00;  // row 10, column 70: character and attribute 00h
  picture[2 * (10 * 240 + 70) + 1] = 0x00;
  picture[2 * (10 * 240 + 71)] = 0x00;  // column 71: character 00h, attribute 01h
  picture[2 * (10 * 240 + 71) + 1] = 0x01;
  const int position = 50 * 8 + 5;  // start 50, panning 5: column 70 is screen cell 20
  const auto pixel = [](int row, int cell, int x) {
    return static_cast<size_t>((row * 16 + 7) * 640 + cell * 8 - 5 + x);
  };
  render::Image stale = BochsFrame(picture, position);
  // Flipping the upper six bits exchanges 00h with FCh and 54h with A8h. The changed pixel is thus
  // still a colour Bochs can show, and the mapping before the match takes it like any other.
  stale.Pixels[pixel(10, 20, 6)] ^= 0xFCFCFC;  // a stale pixel in the blank cell
  render::Image zeroCharacter = BochsFrame(picture, position);
  zeroCharacter.Pixels[pixel(10, 21, 6)] ^= 0xFCFCFC;  // in the cell of character 00h alone
  render::Image other = BochsFrame(picture, position);
  other.Pixels[pixel(3, 4, 6)] ^= 0xFCFCFC;  // in an ordinary cell

  const std::vector<PannedMatch> matches = PlaceAll({stale, zeroCharacter, other}, picture);
  EXPECT_TRUE(matches[0].Found);
  EXPECT_EQ(matches[0].Position, position);
  // The blank cell lies wholly in view, so its 16 lines of 8 pixels are left out of the
  // comparison: 256000 - 128 pixels remain.
  EXPECT_EQ(matches[0].Compared, 640 * 400 - 16 * 8);
  // Character 00h is not enough to leave a cell out; the attribute must be 00h too.
  EXPECT_FALSE(matches[1].Found);
  EXPECT_FALSE(matches[2].Found);
  EXPECT_EQ(matches[2].Position, position);  // the closest frame, one pixel off
  EXPECT_EQ(matches[2].Differences, 1);
}

TEST(DosPannedScreenshot, OtherSizesArePlacedNowhere) {
  const std::vector<uint8_t> picture = ColumnPicture();
  render::Image wide;
  wide.Width = 720;
  wide.Height = 400;
  wide.Pixels.assign(720 * 400, 0);
  // The odd-sized shot comes first in the batch, so this also shows that it does not stop the one
  // after it from being placed.
  const std::vector<PannedMatch> matches = PlaceAll({wide, BochsFrame(picture, 17)}, picture);
  EXPECT_FALSE(matches[0].Found);
  EXPECT_TRUE(matches[1].Found);
}

// The exit report of a correct run. Vectors and shift flags are given as before>after and must be
// equal on both sides; the buffer is given as head:tail, and equal values mean it is empty.
constexpr const char* GoodExit =
    "INTRODOS exit code=00 int09=F000:E987>F000:E987 int1B=0060:0423>0060:0423 "
    "int23=0060:042A>0060:042A buffer=001E:001E shift=0000>0000\r\n";

// Puts the exit line among other console text and the two row reports. Line ends are mixed, \n and
// \r\n, and as GoodExit brings its own line end, an empty line follows it; the parser has to cope
// with all of this.
std::string BootLogText(const std::string& exitLine) {
  return std::string("A:\\>INTRO\r\nINTRODOS start\n") + exitLine +
         "\r\nINTRODOS row0=iNTRO cODING bY vELMORIS / mOLK!       \r\n"
         "INTRODOS row1=gFX dESIGN bY wINTERBY qUOLL / rAVIX!   \r\n"
         "The disk can be removed. Press a key to run the intro again.\r\n";
}

TEST(DosBootReport, AFullRunPasses) {
  BootLog log;
  std::string error;
  ASSERT_TRUE(ParseBootLog(BootLogText(GoodExit), log, error)) << error;
  EXPECT_EQ(log.Starts, 1);
  ASSERT_EQ(log.Exits.size(), 1u);
  EXPECT_EQ(log.Exits[0].Row0, FirstCreditLine);
  EXPECT_EQ(log.Exits[0].Int1B.Before, "0060:0423");
  EXPECT_TRUE(log.Unsupported.empty());
  EXPECT_EQ(CheckFullRunReport(log.Exits[0]), std::vector<std::string>{});
}

TEST(DosBootReport, EachFaultIsNamed) {
  struct Case {
    const char* Name;
    std::string From, To;
    const char* Failure;
  };
  const Case cases[] = {
      {"ExitCode", "code=00", "code=FF", "exit code 255"},
      {"Keyboard", "int09=F000:E987>F000:E987", "int09=F000:E987>1000:0180", "vector 09h"},
      {"Break", "int1B=0060:0423>0060:0423", "int1B=0060:0423>1000:0120", "vector 1Bh"},
      {"CtrlC", "int23=0060:042A>0060:042A", "int23=0060:042A>1000:0130", "vector 23h"},
      {"Buffer", "buffer=001E:001E", "buffer=001E:0020", "type-ahead buffer"},
      {"Shift", "shift=0000>0000", "shift=0000>0002", "shift flags"},
      {"Credits", "mOLK!", "mOLK", "row 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string text = BootLogText(GoodExit);
    // Replaces the first occurrence. Were From missing from the log, find would give npos and
    // replace would throw, so a case that no longer fits the sample text cannot pass unnoticed.
    text.replace(text.find(c.From), c.From.size(), c.To);
    BootLog log;
    std::string error;
    ASSERT_TRUE(ParseBootLog(text, log, error)) << error;
    ASSERT_EQ(log.Exits.size(), 1u);
    const std::vector<std::string> failures = CheckFullRunReport(log.Exits[0]);
    // Exactly one failure: a single fault must not be reported under a second heading as well.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(c.Failure), std::string::npos) << failures[0];
  }
}

TEST(DosBootReport, MalformedReportsAndUnsupportedCallsAreFound) {
  BootLog log;
  std::string error;
  // In turn: a report cut off after its first vector, an exit code of one digit with the later
  // fields absent, and a vector with nothing before the '>'.
  for (const char* bad :
       {"INTRODOS exit code=00 int09=F000:E987", "INTRODOS exit code=0 int09=a>b",
        "INTRODOS exit code=00 int09=>b int1B=a>b int23=a>b buffer=1:1 shift=a>b"}) {
    EXPECT_FALSE(ParseBootLog(BootLogText(bad), log, error)) << bad;
    EXPECT_NE(error.find("not an exit report"), std::string::npos) << error;
  }
  // A row report belongs to the exit report before it, so one without such a report is refused.
  EXPECT_FALSE(ParseBootLog("INTRODOS row0=text\n", log, error));
  ASSERT_TRUE(ParseBootLog(
      "INTRODOS start\nINTRODOS: INT 21h AX=3D00h from 1000:0104 is not supported.\r\n", log,
      error));
  // The log object has been through the refused texts above, three of which had a start line of
  // their own. A count of 1 shows that nothing of them is left.
  EXPECT_EQ(log.Starts, 1);
  EXPECT_TRUE(log.Exits.empty());
  ASSERT_EQ(log.Unsupported.size(), 1u);
}

// A program of zeros with "sti; nop" just before 0323h (offset 223h) and
// "sti; mov al,[...]" before 0340h.
std::vector<uint8_t> KeyTimingProgram() {
  // A .COM program is loaded at 100h, so an address in a report is 100h more than its offset here.
  // The processor holds interrupts off for one instruction after an sti; with "sti; nop" a waiting
  // interrupt therefore comes right after the nop.
  std::vector<uint8_t> program(0x400, 0);
  program[0x221] = 0xFB;
  program[0x222] = 0x90;
  program[0x23B] = 0xFB;
  program[0x23C] = 0xA0;
  return program;
}

// 200 ticks four frames apart, at positions 3 a frame, the Right arrow at
// frame 40 and Esc at frame 800; the host's trace agrees (frame n + 1 shows the
// position of frame n); the run ends in frame 800.
struct KeyTimingRun {
  std::string Log;
  std::map<uint64_t, int> Host;
  explicit KeyTimingRun(double rate = 70.086) {
    char line[112];
    for (int f = 4; f <= 800; f += 4) {
      // The timer ticks 18.2065 times a second, the frames come `rate`.
      const int ticks = static_cast<int>(f * 18.2065 / rate + 0.5);
      std::snprintf(line, sizeof line,
                    "KEYTIME tick frame=%04X position=%04X ip=0323 esp=9C9C ticks=%04X\n", f, 3 * f,
                    ticks);
      Log += line;
      // A key's report follows the tick of the same frame, so the log has 200 tick lines and two
      // key lines.
      if (f == 40 || f == 800) {
        std::snprintf(line, sizeof line,
                      "KEYTIME key=%s frame=%04X position=%04X ip=0323 esp=9C9C ticks=%04X\n",
                      f == 40 ? "4D" : "01", f, 3 * f, ticks);
        Log += line;
      }
    }
    Log += "INTRODOS exit code=00\r\nKEYTIME exit frame=0320 position=0960\n";
    // The host's trace lags by one frame: the tick of frame 44 gives position 132, which the host
    // has under frame 45.
    for (int f = 2; f <= 800; ++f) Host[static_cast<uint64_t>(f)] = 3 * (f - 1);
  }
};

TEST(DosKeyTiming, AgreeingRunsPassAndGiveTheKeyScript) {
  const KeyTimingRun run;
  KeyTimingLog log;
  std::string error;
  ASSERT_TRUE(ParseKeyTimingLog(run.Log, log, error)) << error;
  ASSERT_EQ(log.Ticks.size(), 202u);
  EXPECT_TRUE(log.Exited);
  EXPECT_EQ(log.ExitFrame, 800);
  EXPECT_EQ(KeyScriptFor(log), "@40 0x4D\n@800 0x01\n");
  // The rate comes from whole ticks. One tick in about 208 is roughly 0.34 frames a second, so the
  // tolerance allows for about two.
  EXPECT_NEAR(KeyTimingFrameRate(log), 70.086, 0.7);
  EXPECT_EQ(CheckKeyTiming(log, KeyTimingProgram(), run.Host), std::vector<std::string>{});
}

TEST(DosKeyTiming, EachDisagreementIsNamed) {
  struct Case {
    const char* Name;
    std::function<void(KeyTimingRun&)> Change;
    const char* Failure;
  };
  // Changes the first occurrence only, so the texts to find carry enough of the line to be unique.
  // The ASSERT leaves just this lambda, not the test.
  auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  };
  const Case cases[] = {
      {"EscOneFrameLate",
       [&](KeyTimingRun& r) { replace(r.Log, "exit frame=0320", "exit frame=0321"); },
       "the last frame was 801 here and 800"},
      {"ArrowOneFrameLate",
       [&](KeyTimingRun& r) {
         replace(r.Log, "frame=002C position=0084", "frame=002C position=0083");
       },
       "frame 44 was at position 131 here and at 132"},
      {"UpperHalfOfEsp",
       [&](KeyTimingRun& r) {
         replace(r.Log, "0018 position=0048 ip=0323 esp=9C9C",
                 "0018 position=0048 ip=0323 esp=0000");
       },
       "upper half of ESP was 0000; the launcher left it 9C9C"},
      {"KeyAfterALoadInTheShadow",
       [&](KeyTimingRun& r) {
         replace(r.Log, "key=01 frame=0320 position=0960 ip=0323",
                 "key=01 frame=0320 position=0960 ip=0340");
       },
       "not right after an sti and its nop"},
      {"TicksAfterALoadInTheShadow",
       [&](KeyTimingRun& r) {
         // Moves the first 30 tick reports to 0340h, where the bytes before are not "sti; nop".
         // Searching for "KEYTIME tick" first passes over the key report of frame 40, and the new
         // text is as long as the old, so the position stays valid.
         size_t at = 0;
         for (int i = 0; i < 30; ++i) {
           at = r.Log.find("ip=0323", r.Log.find("KEYTIME tick", at));
           r.Log.replace(at, 7, "ip=0340");
         }
       },
       "30 of 200 ticks in the retrace did not come right after an sti and its nop"},
      {"FramesTooFast", [](KeyTimingRun& r) { r = KeyTimingRun(77.9); },
       "the frames went by at 77."},
      {"NoExit",
       [&](KeyTimingRun& r) { replace(r.Log, "KEYTIME exit frame=0320 position=0960\n", ""); },
       "did not end"},
      {"OnlyEsc",
       [&](KeyTimingRun& r) {
         const size_t at = r.Log.find("KEYTIME key=4D");
         // Erases the whole line with its line end; a remnant would be refused by the parser
         // before the check could run.
         r.Log.erase(at, r.Log.find('\n', at) + 1 - at);
       },
       "not the Right arrow, then Esc"},
      {"HostTraceShort", [&](KeyTimingRun& r) { r.Host.erase(41); }, "no frame 41"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    KeyTimingRun run;
    c.Change(run);
    KeyTimingLog log;
    std::string error;
    ASSERT_TRUE(ParseKeyTimingLog(run.Log, log, error)) << error;
    const std::vector<std::string> failures = CheckKeyTiming(log, KeyTimingProgram(), run.Host);
    // One change can bring about several failures, so the expected text is looked for in all of
    // them together.
    std::string all;
    for (const std::string& failure : failures) all += failure + "\n";
    EXPECT_NE(all.find(c.Failure), std::string::npos) << all;
  }
}

TEST(DosKeyTiming, MalformedReportsAreRefused) {
  KeyTimingLog log;
  std::string error;
  // In turn: no tick count, text after the last field, a frame number of five digits, a key code
  // of one digit, an exit without a position, and an unknown kind of report.
  for (const char* bad : {"KEYTIME tick frame=0004 position=0000 ip=0323 esp=0000\n",
                          "KEYTIME tick frame=0004 position=0000 ip=0323 esp=0000 ticks=1 more\n",
                          "KEYTIME tick frame=00004 position=0000 ip=0323 esp=0000 ticks=1\n",
                          "KEYTIME key=4 frame=x position=0 ip=0 esp=0\n",
                          "KEYTIME exit frame=0050\n", "KEYTIME sometime\n"}) {
    EXPECT_FALSE(ParseKeyTimingLog(bad, log, error)) << bad;
    EXPECT_NE(error.find("not a KEYTIME report"), std::string::npos) << error;
  }
  // The word has to be KEYTIME itself; lines of other programs and longer words are passed over
  // without an error.
  EXPECT_TRUE(ParseKeyTimingLog("KEYTIMES are not reports\nINTRODOS start\n", log, error));
}

// The drift as the host's trace shows it: frame n + 1 shows the position of
// scroller frame n; still for 59 frames, then 3 pixels a frame to 1278, a frame
// there with the speed reversed, back down to 0 and so on.
Trace DriftTrace(uint64_t frames) {
  Trace trace;
  int position = 0, speed = 0;
  for (uint64_t n = 1; n < frames; ++n) {
    if (n == 60) speed = 3;
    const int next = position + speed;
    // 1278 is 426 steps of 3, so both ends are reached exactly. The next step would give 1281; the
    // position then stays for one more frame while the speed is reversed, so frames 486 and 487
    // both show 1278.
    if (next > 1278 || next < 0) {
      speed = -speed;
    } else {
      position = next;
    }
    // An entry holds the start address and the panning. The first one is frame 2, as n starts at
    // 1.
    trace[n + 1] = {position / 8, position % 8};
  }
  return trace;
}

TEST(DosDrift, PositionsAreFramesPairingsOrNowhere) {
  const Trace trace = DriftTrace(2000);
  // 126 (start 15, panning 6) is frame 102's; frame 103 shows 129 (16, 1):
  // 16 with panning 6 is 134, the pairing Bochs shows between the writes.
  const DriftPlace frame = PlaceInDrift(126, trace);
  EXPECT_EQ(frame.What, DriftPlace::Kind::Frame);
  ASSERT_FALSE(frame.Frames.empty());
  // The drift passes 126 again on the way back, at frame 871, so the first entry has to be the
  // earliest frame.
  EXPECT_EQ(frame.Frames[0], 102u);
  const DriftPlace pairing = PlaceInDrift(134, trace);
  // Positions of whole frames are multiples of 3. As 134 is not one, it can come only from a new
  // start address shown with the panning of the frame before.
  EXPECT_EQ(pairing.What, DriftPlace::Kind::Pairing);
  ASSERT_FALSE(pairing.Frames.empty());
  EXPECT_EQ(pairing.Frames[0], 103u);
  // 2 (0, 2) is neither (near 0 the drift shows 0, 3, 6, 9 and the pairings
  // 14 on the way up, 1 on the way down); 1279 the drift never reaches.
  EXPECT_EQ(PlaceInDrift(2, trace).What, DriftPlace::Kind::Nowhere);
  EXPECT_EQ(PlaceInDrift(1279, trace).What, DriftPlace::Kind::Nowhere);
}

TEST(DosDrift, FrameRateFromScreenshotTimes) {
  const Trace trace = DriftTrace(3000);
  for (const double rate : {VgaFrameRate, 77.9, 62.3}) {
    SCOPED_TRACE(rate);
    // 80 screenshots 43 ms apart from frame 100 on, across the turn at frame
    // 487, each a frame's position or, every third, that frame's pairing.
    std::vector<double> times;
    std::vector<DriftPlace> places;
    for (int i = 0; i < 80; ++i) {
      // The factor 2.5 goes into both the frame number and the recorded time, so the two stay in
      // step. At 77.9 frames a second the last screenshot, at 8.68 seconds, shows frame 776, well
      // inside the trace.
      const double t = 0.021 + 0.0437 * i;
      const uint64_t n = 100 + static_cast<uint64_t>(t * rate * 2.5);
      const auto& [start, panning] = trace.at(n);
      const int previousPanning = trace.at(n - 1).second;
      // Where the start address did not change from the frame before, the pairing is simply that
      // frame's own position: 132 after 129 gives 16 * 8 + 1 = 129. It is then placed as a frame,
      // one too early, and the measurement must bear that.
      const int position = i % 3 == 0 ? start * 8 + previousPanning : start * 8 + panning;
      times.push_back(t * 2.5);
      places.push_back(PlaceInDrift(position, trace));
      ASSERT_NE(places.back().What, DriftPlace::Kind::Nowhere) << i;
    }
    double measured = 0;
    ASSERT_TRUE(DriftFrameRate(times, places, measured));
    // The frame number is cut to a whole one, which can be nearly a frame off. Over the 540 to 680
    // frames covered, that is less than 0.2 percent.
    EXPECT_NEAR(measured, rate, rate * 0.002);
  }
  double measured = 0;
  // A rate needs two placed screenshots at different times. One alone spans no time, and two
  // places without frames give nothing to count.
  EXPECT_FALSE(DriftFrameRate({1.0}, {PlaceInDrift(126, trace)}, measured));
  EXPECT_FALSE(DriftFrameRate({1.0, 2.0}, {DriftPlace{}, DriftPlace{}}, measured));
}

}  // namespace
}  // namespace dos_test
