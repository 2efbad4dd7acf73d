// The terminal: cells of the emulated screen, redrawing only what changed, and
// keys from the terminal's byte stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/frontend/terminal_capabilities.h"
#include "platform/host/frontend/terminal_input.h"
#include "platform/host/frontend/terminal_screen.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "tests/support/key_event_print.h"

namespace {

using frontend::Cell;
using frontend::CellScreen;
using pc::KeyEvent;
using pc::PressKey;
using pc::ReleaseKey;
using Bytes = std::vector<uint8_t>;

// The frame that the cell tests start from, each changing only the fields it is about. 400 scan
// lines of 16-line characters make 25 rows, and frame number 1 lies in the on half of the
// blinking.
pc::FrameRecord TextFrame() {
  pc::FrameRecord f;
  f.Number = 1;
  f.Columns = 80;
  f.ScanLines = 400;
  f.CharHeight = 16;
  // In cells, and wider than the 80 columns shown: row r starts at StartAddress + 240 * r, so
  // cells can be placed beside the view that must not show.
  f.RowPitch = 240;
  f.ModeControl = 0x08;  // blink mode
  f.CursorStart = 0x20;  // cursor off
  for (int i = 0; i < 16; ++i) f.Palette[i] = render::DefaultPalette[i];
  return f;
}

// Text memory is 16384 cells of two bytes, the character first and then its attribute. The cell
// number wraps, so 16384 lands on byte 0 again; the memory passed in must hold 32768 bytes.
void Put(std::vector<uint8_t>& memory, uint32_t cell, uint8_t character, uint8_t attribute) {
  memory[cell % 16384 * 2] = character;
  memory[cell % 16384 * 2 + 1] = attribute;
}

TEST(TerminalCells, TheStartAddressesColumnsWithoutThePanning) {
  std::vector<uint8_t> memory(32768, 0);
  pc::FrameRecord f = TextFrame();
  f.StartAddress = 37;
  for (int y = 0; y < 400; ++y) f.Panning[y] = 5;  // cannot show in cells
  // The attribute's low four bits are the foreground and the high ones the background: 1Eh is
  // colour 14 on colour 1.
  Put(memory, 37, 'A', 0x1E);                      // row 0, column 0: yellow on blue
  Put(memory, 37 + 79, 0xDB, 0x04);                // row 0, column 79: a red full block
  Put(memory, 37 + 240 * 24 + 5, 0x01, 0x07);      // row 24, column 5: the smiley
  Put(memory, 36, 'X', 0x07);                      // left of the view
  CellScreen s;
  // The screen is handed over empty; FrameCells sets its columns and rows from the frame, which
  // the next two checks rely on before any cell is read.
  frontend::FrameCells(f, memory.data(), s);
  ASSERT_EQ(s.Columns, 80);
  ASSERT_EQ(s.Rows, 25);
  EXPECT_EQ(s.At(0, 0).Char, U'A');
  EXPECT_EQ(s.At(0, 0).Foreground, 0xFFFF55u);
  EXPECT_EQ(s.At(0, 0).Background, 0x0000AAu);
  EXPECT_EQ(s.At(0, 79).Char, U'\u2588');
  EXPECT_EQ(s.At(0, 79).Foreground, 0xAA0000u);
  EXPECT_EQ(s.At(24, 5).Char, U'\u263A');
  EXPECT_EQ(s.At(1, 0).Char, U' ') << "character 00h shows as a space";
}

TEST(TerminalCells, RowsWrapAtTheEndOfTextMemory) {
  std::vector<uint8_t> memory(32768, 0);
  pc::FrameRecord f = TextFrame();
  // Row 0 starts 40 cells before the end of memory, at 16344. Columns 0 to 39 use up the tail, and
  // column 40 has to come from cell 0 rather than from beyond the buffer.
  f.StartAddress = 16384 - 40;
  Put(memory, 16384 - 1, 'L', 0x07);  // the last cell: row 0, column 39
  Put(memory, 0, 'F', 0x07);          // the first cell: row 0, column 40
  CellScreen s;
  frontend::FrameCells(f, memory.data(), s);
  EXPECT_EQ(s.At(0, 39).Char, U'L');
  EXPECT_EQ(s.At(0, 40).Char, U'F');
}

// One attribute byte seen in both modes and at different frame numbers. Frames 1 and 33 fall in on
// halves and 17 in the off half between them.
struct BlinkCase {
  const char* Name;
  uint8_t ModeControl;
  uint64_t Frame;
  uint32_t Foreground, Background;
};

TEST(TerminalCells, BlinkAndBrightBackgrounds) {
  // Attribute CEh: blink bit, background 4 (red; 12 bright red without blink
  // mode), foreground yellow.
  const BlinkCase cases[] = {
      {"blink mode, on half", 0x08, 1, 0xFFFF55, 0xAA0000},
      {"blink mode, off half", 0x08, 17, 0xAA0000, 0xAA0000},
      {"blink mode, on again", 0x08, 33, 0xFFFF55, 0xAA0000},
      {"bright backgrounds", 0x00, 17, 0xFFFF55, 0xFF5555},
  };
  for (const BlinkCase& c : cases) {
    std::vector<uint8_t> memory(32768, 0);
    pc::FrameRecord f = TextFrame();
    f.ModeControl = c.ModeControl;
    f.Number = c.Frame;
    Put(memory, 0, 'B', 0xCE);
    CellScreen s;
    frontend::FrameCells(f, memory.data(), s);
    // In the off half a blinking character is hidden by giving it its background's colour, so both
    // expected colours are AA0000h there.
    EXPECT_EQ(s.At(0, 0).Foreground, c.Foreground) << c.Name;
    EXPECT_EQ(s.At(0, 0).Background, c.Background) << c.Name;
  }
}

TEST(TerminalCells, PaletteCursorAndBlanking) {
  std::vector<uint8_t> memory(32768, 0);
  pc::FrameRecord f = TextFrame();
  f.StartAddress = 100;
  // Palette entries have six bits, two for each of red, green and blue; with all of them set,
  // colour 1 is no longer blue but FFFFFFh.
  f.Palette[1] = 0x3F;  // attribute colour 1 made white
  Put(memory, 100 + 240 * 2 + 3, 'P', 0x01);
  f.CursorStart = 0x0D;
  f.CursorEnd = 0x0E;
  f.CursorAddress = 100 + 240 * 2 + 3;
  // Blanking is given per scan line, so a whole text row takes 16 entries, here 80 to 95. The H
  // put into that row proves that blanking wins over what the memory holds.
  for (int y = 16 * 5; y < 16 * 6; ++y) f.Blanked[y] = 1;  // text row 5
  Put(memory, 100 + 240 * 5, 'H', 0x07);
  CellScreen s;
  frontend::FrameCells(f, memory.data(), s);
  EXPECT_EQ(s.At(2, 3).Foreground, 0xFFFFFFu);
  EXPECT_TRUE(s.At(2, 3).Underline) << "the cursor, in its on half";
  EXPECT_EQ(s.At(5, 0), (Cell{U' ', 0, 0, false})) << "a blanked row";

  f.Number = 20;  // off half
  frontend::FrameCells(f, memory.data(), s);
  EXPECT_FALSE(s.At(2, 3).Underline);
  f.Number = 1;
  // Cell 180 lies within row 0's 240 cells, at column 80. Treating it as a position on an
  // 80-column grid would wrongly underline the first cell of row 1.
  f.CursorAddress = 100 + 80;  // in the text row, but right of the 80 columns shown
  frontend::FrameCells(f, memory.data(), s);
  for (const Cell& c : s.Cells) EXPECT_FALSE(c.Underline);
}

// A screen of spaces, light grey on black and not underlined, with exactly columns * rows cells
// stored row after row. Tests index Cells directly as row * columns + column.
CellScreen Blank(int columns, int rows) {
  CellScreen s;
  s.Columns = columns;
  s.Rows = rows;
  s.Cells.assign(static_cast<size_t>(columns * rows), Cell{U' ', 0xAAAAAA, 0, false});
  return s;
}

TEST(TerminalOutput, OnlyChangedCellsAreRedrawn) {
  // The same object serves all the updates below, as it remembers both the cells drawn last and
  // the colours sent last. Update appends to the string, which is why it is cleared before each
  // one.
  frontend::TerminalScreen screen(frontend::ColourDepth::TrueColour);
  CellScreen s = Blank(4, 2);
  std::string out;
  screen.Update(s, 4, 2, out);  // a terminal just as large: nothing around the cells
  // Positions count from 1. The attributes (24 is underline off) are sent once, before the first
  // cell; the second row needs only a cursor move since its colours are the same.
  EXPECT_EQ(out,
            "\x1b[1;1H\x1b[24;38;2;170;170;170;48;2;0;0;0m    "
            "\x1b[2;1H    ");
  out.clear();
  screen.Update(s, 4, 2, out);
  EXPECT_EQ(out, "") << "nothing changed";

  s.Cells[5] = Cell{U'\u2591', 0xAAAAAA, 0, false};  // row 1, column 1: light shade
  s.Cells[6] = Cell{U'Z', 0xFFFFFF, 0, false};
  out.clear();
  screen.Update(s, 4, 2, out);
  // The shade has the colours already in force from the first update, so only its position is
  // sent. Z follows directly to its right and needs no move, only a new foreground. E2 96 91 is
  // the shade in UTF-8.
  EXPECT_EQ(out, "\x1b[2;2H\xe2\x96\x91\x1b[38;2;255;255;255mZ");

  s.Cells[0].Underline = true;
  out.clear();
  screen.Update(s, 4, 2, out);
  // The foreground is sent again because the last one written was Z's white; the background has
  // been black throughout and is left out.
  EXPECT_EQ(out, "\x1b[1;1H\x1b[4;38;2;170;170;170m ");
}

// A terminal as the escape sequences leave it: character and colours per cell
// (the sequences TerminalScreen writes: cursor moves, colours, text, no
// autowrap).
struct Terminal {
  // What one cell of the terminal shows. The question mark stands until something is written, so a
  // cell that the output forgot fails the comparisons with letters and blanks.
  struct Place {
    std::string Char = "?";  // never written
    std::string Foreground, Background;
  };
  int Columns, Rows;
  std::vector<Place> Places;
  Terminal(int columns, int rows)
      : Columns(columns), Rows(rows), Places(static_cast<size_t>(columns * rows)) {}
  const Place& At(int row, int column) const {
    return Places[static_cast<size_t>(row * Columns + column)];
  }
  // The characters of one row joined together, without their colours. A character of several bytes
  // adds all of them, so offsets into the result match columns only for ASCII text.
  std::string Line(int row) const {
    std::string s;
    for (int c = 0; c < Columns; ++c) s += At(row, c).Char;
    return s;
  }
  // Applies output to the cells. Places last from one call to the next, but position and colours
  // start afresh, so text written before any colour is set is recorded with the colour "?".
  void Play(const std::string& out) {
    std::string fg = "?", bg = "?";
    int row = 0, column = 0;
    for (size_t i = 0; i < out.size();) {
      if (out[i] == '\x1b') {
        // Skips ESC and the bracket, then runs to the final byte, which is in 40h to 7Eh. For ESC
        // [2;1H the parameters are "2;1" and the final byte is H.
        size_t j = i + 2;
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
        const std::string params = out.substr(i + 2, j - i - 2);
        std::vector<std::string> p;
        std::stringstream in(params);
        for (std::string item; std::getline(in, item, ';');) p.push_back(item);
        // Moves count from 1 and the rows and columns here from 0. Both parameters must be
        // present, as p[0] and p[1] are read without a check.
        if (out[j] == 'H') {
          row = std::stoi(p[0]) - 1;
          column = std::stoi(p[1]) - 1;
        } else if (out[j] == 'm') {
          // A colour takes several parameters: 38 or 48, then 2 and three components, or 5 and an
          // index. Stepping k over them keeps a component from being read as a code of its own. In
          // 24;38;2;170;170;170 the 24 is passed over and the foreground becomes "170,170,170".
          for (size_t k = 0; k < p.size(); ++k) {
            if ((p[k] == "38" || p[k] == "48") && p[k + 1] == "2") {
              (p[k] == "38" ? fg : bg) = p[k + 2] + "," + p[k + 3] + "," + p[k + 4];
              k += 4;
            } else if ((p[k] == "38" || p[k] == "48") && p[k + 1] == "5") {
              (p[k] == "38" ? fg : bg) = "#" + p[k + 2];
              k += 2;
            }
          }
        }
        i = j + 1;
        continue;
      }
      // Unsigned, because plain char may be signed and then no byte from 80h up would pass the
      // comparisons below.
      const auto c = static_cast<unsigned char>(out[i]);
      // The lead byte tells how many bytes the UTF-8 character has: E2h starts one of three, and
      // anything below C0h is taken as one byte.
      const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      EXPECT_TRUE(row >= 0 && row < Rows && column >= 0 && column < Columns)
          << "written outside the terminal at " << row << "," << column;
      // EXPECT_TRUE reports a bad position but goes on, so the range is tested once more to keep
      // the write inside Places.
      if (row >= 0 && row < Rows && column >= 0 && column < Columns)
        Places[static_cast<size_t>(row * Columns + column)] = {out.substr(i, length), fg, bg};
      // At the right edge the column stays where it is, and more text overwrites the last place. A
      // line written too long therefore shows up as a wrong last character.
      if (column + 1 < Columns) ++column;  // no autowrap
      i += length;
    }
  }
};

struct SizeCase {
  const char* Name;
  int Columns, Rows;
};

// The screen where it fits, black around it; where it does not, the part that
// fits above a last line that says how large the terminal must be. A new size
// redraws it all.
TEST(TerminalOutput, TheTerminalAroundTheCellsAndATerminalTooSmall) {
  CellScreen s = Blank(80, 25);
  // Letters that run on along both rows and columns, so a cell drawn one place off is noticed: row
  // 2, column 3 holds F, its neighbours E and G.
  for (int row = 0; row < 25; ++row)
    for (int column = 0; column < 80; ++column)
      s.Cells[static_cast<size_t>(row * 80 + column)].Char =
          static_cast<char32_t>('A' + (row + column) % 26);
  const SizeCase cases[] = {
      {"just large enough", 80, 25}, {"larger", 100, 30}, {"narrower", 60, 30}, {"lower", 100, 20},
      {"smaller", 40, 10},           {"one line", 30, 1},
  };
  // One screen goes through all the sizes while the terminal is new each time. Anything the screen
  // wrongly took as already drawn at the earlier size would stay a question mark.
  frontend::TerminalScreen screen(frontend::ColourDepth::TrueColour);
  for (const SizeCase& c : cases) {
    Terminal terminal(c.Columns, c.Rows);
    std::string out;
    screen.Update(s, c.Columns, c.Rows, out);
    terminal.Play(out);
    const bool fits = c.Columns >= 80 && c.Rows >= 25;
    // The last line is given up for the message when the screen does not fit. At 100 x 20 that
    // leaves 19 rows of cells, at 60 x 30 all 25 with black rows below them, and at 30 x 1 none.
    const int cellRows = std::min(25, fits ? c.Rows : c.Rows - 1);
    for (int row = 0; row < (fits ? c.Rows : c.Rows - 1); ++row) {
      for (int column = 0; column < c.Columns; ++column) {
        const auto& place = terminal.At(row, column);
        if (row < cellRows && column < 80) {
          ASSERT_EQ(place.Char, std::string(1, static_cast<char>('A' + (row + column) % 26)))
              << c.Name << ": cell " << row << "," << column;
        } else {
          ASSERT_EQ(place.Char, " ") << c.Name << ": around, " << row << "," << column;
          ASSERT_EQ(place.Background, "0,0,0") << c.Name << ": around, " << row << "," << column;
        }
      }
    }
    if (!fits) {
      const std::string message = frontend::TerminalScreen::SizeMessage(s, c.Columns, c.Rows);
      // Both sides are cut: the message may be shorter than the line, and the line is no longer
      // than the terminal is wide.
      EXPECT_EQ(terminal.Line(c.Rows - 1).substr(0, std::min<size_t>(message.size(), c.Columns)),
                message.substr(0, static_cast<size_t>(c.Columns)))
          << c.Name;
      EXPECT_EQ(terminal.At(c.Rows - 1, 0).Background, "170,0,0") << c.Name;
    }
    out.clear();
    screen.Update(s, c.Columns, c.Rows, out);
    EXPECT_EQ(out, "") << c.Name << ": the same size again, nothing changed";
  }
  // The needed size first; a terminal of 40 columns shows the whole line.
  const std::string message = frontend::TerminalScreen::SizeMessage(s, 40, 10);
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(message.rfind("needs 80 x 25", 0), 0u) << message;
  EXPECT_NE(message.find("40 x 10"), std::string::npos) << message;
  EXPECT_LE(message.size(), 40u) << message;
  // Three digits in both numbers must still leave the message within 40 characters.
  EXPECT_LE(frontend::TerminalScreen::SizeMessage(s, 999, 999).size(), 40u);
  // A tiny terminal still shows the size it needs, whole.
  const struct {
    int Columns;
    const char* Message;
  } tiny[] = {{30, "needs 80 x 25; terminal 30 x 3"},
              {29, "needs 80 x 25"},
              {12, "needs 80x25"},
              {10, "80x25"}};
  // The longest form that fits is chosen. The full text is exactly 30 characters at 30 columns;
  // one column less drops the terminal's own size, 12 columns leave no room for the spaces around
  // the x, and 10 none for the first word.
  for (const auto& t : tiny)
    EXPECT_EQ(frontend::TerminalScreen::SizeMessage(s, t.Columns, 3), t.Message) << t.Columns;
}

TEST(TerminalOutput, ColourDepthAndNearestColours) {
  EXPECT_EQ(frontend::ColourDepthFromEnvironment("truecolor"), frontend::ColourDepth::TrueColour);
  EXPECT_EQ(frontend::ColourDepthFromEnvironment("24bit"), frontend::ColourDepth::TrueColour);
  // With the variable unset, empty or holding an unknown word, 256 colours are assumed.
  EXPECT_EQ(frontend::ColourDepthFromEnvironment(nullptr), frontend::ColourDepth::Palette256);
  EXPECT_EQ(frontend::ColourDepthFromEnvironment(""), frontend::ColourDepth::Palette256);
  EXPECT_EQ(frontend::ColourDepthFromEnvironment("yes"), frontend::ColourDepth::Palette256);
  // The 16 colours: cube levels 0, 95, 175, 255 and greys where nearer.
  const struct {
    uint32_t Rgb;
    int Index;
  } cases[] = {
      {0x000000, 16},  {0x0000AA, 19},  {0x00AA00, 34},  {0xAA5500, 130},
      {0xAAAAAA, 248}, {0x555555, 240}, {0xFF5555, 203}, {0xFFFFFF, 231},
  };
  // AA5500h is nearest to the cube levels 175, 95 and 0, numbers 3, 1 and 0, so its index is 16 +
  // 36 * 3 + 6 * 1 + 0 = 130. AAAAAAh goes to grey 248 instead, whose level 168 is 2 away where
  // the cube's 175 is 5 away.
  for (const auto& c : cases) EXPECT_EQ(frontend::Nearest256(c.Rgb), c.Index) << std::hex << c.Rgb;
}

// Feed and Tick take nanoseconds while the tables are written in milliseconds; this is the factor
// between them.
constexpr uint64_t Ms = 1'000'000;
// The scan code of the right arrow, two bytes because it is one of the extended keys.
const Bytes RightArrow = {0xE0, 0x4D};

// One moment of a case. Bytes given together arrive in a single read, so a sequence cut in two
// needs two entries.
struct Input {
  uint64_t At;        // ms
  const char* Bytes;  // nullptr: only time passes
};

// A terminal's input over time and the complete list of key events it must produce. Kitty tells
// whether the terminal reports releases itself; without that, they have to be worked out from time
// passing.
struct InputCase {
  const char* Name;
  bool Kitty;
  std::vector<Input> Inputs;
  std::vector<pc::KeyEvent> Actions;
};

// A key pressed and let go with nothing in between. Keys with Shift or Ctrl are spelt out in the
// tables, since the modifier's press and release enclose the key's own.
std::vector<pc::KeyEvent> Tap(Bytes make) { return {pc::PressKey(make), pc::ReleaseKey(make)}; }

TEST(TerminalKeys, BytesBecomeKeyboardActions) {
  // In the case cut in two reads, the joined sequence is the release of an arrow that was never
  // pressed, which gives no event. Were the halves read apart, their digits and letters would come
  // out as keys.
  const InputCase cases[] = {
      {"held arrow from autorepeat, released when the repeats stop",
       false,
       {{0, "\x1b[C"},
        {300, nullptr},
        {500, "\x1b[C"},
        {533, "\x1b[C"},
        {566, "\x1b[C"},
        {599, "\x1b[C"},
        {690, nullptr},
        {700, nullptr}},
       {pc::PressKey(RightArrow), pc::ReleaseKey(RightArrow)}},
      {"a single arrow press lasts longer than any autorepeat delay until one is learnt",
       false,
       {{0, "\x1bOC"}, {1149, nullptr}, {1151, nullptr}},
       {pc::PressKey(RightArrow), pc::ReleaseKey(RightArrow)}},
      {"a lone ESC is Esc once nothing follows",
       false,
       {{0, "\x1b"}, {49, nullptr}, {50, nullptr}},
       Tap({0x01})},
      {"an ESC whose sequence comes in the next read",
       false,
       {{0, "\x1b"}, {10, "[D"}, {100, nullptr}},
       {pc::PressKey({0xE0, 0x4B})}},
      {"characters are tapped, capitals with Shift",
       false,
       {{0, "aA\r"}},
       {pc::PressKey({0x1E}), pc::ReleaseKey({0x1E}), pc::PressKey({0x2A}), pc::PressKey({0x1E}),
        pc::ReleaseKey({0x1E}), pc::ReleaseKey({0x2A}), pc::PressKey({0x1C}),
        pc::ReleaseKey({0x1C})}},
      {"Ctrl+C as a byte",
       false,
       {{0, "\x03"}},
       {pc::PressKey({0x1D}), pc::PressKey({0x2E}), pc::ReleaseKey({0x2E}),
        pc::ReleaseKey({0x1D})}},
      {"answers to queries are no keys", false, {{0, "\x1b[?1;2c\x1b[?0u"}, {200, nullptr}}, {}},
      {"kitty: press, repeats, release",
       true,
       {{0, "\x1b[C"},
        {500, "\x1b[1;1:2C"},
        {533, "\x1b[1;1:2C"},
        {2000, nullptr},
        {2100, "\x1b[1;1:3C"}},
       {pc::PressKey(RightArrow), pc::ReleaseKey(RightArrow)}},
      {"kitty: Esc held and released", true, {{0, "\x1b[27u"}, {80, "\x1b[27;1:3u"}}, Tap({0x01})},
      {"kitty: two arrows held at once",
       true,
       {{0, "\x1b[C"}, {10, "\x1b[D"}, {20, "\x1b[1;1:3C"}, {30, "\x1b[1;1:3D"}},
       {pc::PressKey(RightArrow), pc::PressKey({0xE0, 0x4B}), pc::ReleaseKey(RightArrow),
        pc::ReleaseKey({0xE0, 0x4B})}},
      {"kitty: Ctrl+C as CSI u",
       true,
       {{0, "\x1b[99;5u"}, {50, "\x1b[99;5:3u"}},
       {pc::PressKey({0x1D}), pc::PressKey({0x2E}), pc::ReleaseKey({0x2E}),
        pc::ReleaseKey({0x1D})}},
      {"a sequence cut in two reads", true, {{0, "\x1b[1;1"}, {5, ":3C"}}, {}},
      // Ctrl+Z is the terminal's (it suspends the process): no key for the PC.
      {"Ctrl+Z", false, {{0, "\x1a"}}, {}},
      {"kitty: Ctrl+Z as CSI u", true, {{0, "\x1b[122;5u"}}, {}},
  };
  for (const InputCase& c : cases) {
    // Fresh input for every case, so no learnt delay, held key or half sequence is carried over
    // from the one before.
    frontend::TerminalInput input(c.Kitty);
    std::vector<pc::KeyEvent> actions;
    for (const Input& i : c.Inputs) {
      // Bytes go in before the clock is moved to the same moment, so a repeat that arrives just in
      // time keeps its key down. An entry without bytes only moves the clock.
      if (i.Bytes) input.Feed(i.Bytes, i.At * Ms, actions);
      input.Tick(i.At * Ms, actions);
    }
    // The events of the whole case are compared at once, so a surplus press from a repeat fails as
    // much as a missing release.
    EXPECT_EQ(actions, c.Actions) << c.Name;
  }
}

TEST(TerminalKeys, TheAutorepeatDelayIsLearnt) {
  frontend::TerminalInput input(false);
  std::vector<pc::KeyEvent> actions;
  // This terminal repeats after 250 ms, every 30 ms.
  input.Feed("\x1b[D", 0, actions);
  // Six repeats, from 250 to 400 ms. The gap before the first is the delay to learn; the later
  // gaps are the period.
  for (uint64_t t = 250; t <= 400; t += 30) input.Feed("\x1b[D", t * Ms, actions);
  input.Tick(600 * Ms, actions);
  // The seven sequences must have made one press and one release by now. The key has to be up
  // here, or the next arrow would count as one more repeat.
  ASSERT_EQ(actions.size(), 2u);
  // The next single press is let go after that delay (and a margin), not 600 ms.
  actions.clear();
  input.Feed("\x1b[D", 1000 * Ms, actions);
  // The press at 1000 is due to end at 1000 + 312.5 + 30 = 1342.5 ms, so this tick and the one at
  // 1350 lie on either side of it.
  input.Tick(1340 * Ms, actions);
  EXPECT_EQ(actions.size(), 1u) << "still held within the learnt delay";
  input.Tick(1350 * Ms, actions);
  EXPECT_EQ(actions.size(), 2u) << "let go after 250 ms x 5/4 + 30 ms";
}

// A key stroke on a terminal without release events: the key goes down at
// `Start` and comes up `Length` ms later; the terminal sends it once, then,
// from its autorepeat delay on, once a period.
struct Stroke {
  uint64_t Start, Length;  // ms
};

struct StrokeCase {
  const char* Name;
  std::vector<Stroke> Strokes;
  // As long as Strokes, since both are read with the same index. Strokes marked false are still
  // covered by the check that presses and releases alternate.
  std::vector<bool> Hold;  // per stroke: a hold, checked for one press and one release
};

// The settings of one terminal. The period is worked out in whole milliseconds, so 30 a second
// becomes 33 ms.
struct Autorepeat {
  uint64_t Delay;  // ms
  int Rate;        // per second
};

// At any autorepeat delay from 250 to 1,000 ms and rate from 10 to 40 a second,
// every hold reaches the emulated keyboard as one press (when it starts) and
// one release (soon after it ends), the first hold as every later one, and
// whatever taps came before. The terminal's bytes are read once a frame.
TEST(TerminalKeys, AHoldIsOnePressAndOneReleaseAtAnyAutorepeat) {
  const Autorepeat repeats[] = {{250, 40}, {250, 10}, {400, 30},  {500, 30}, {660, 25},
                                {660, 10}, {800, 40}, {1000, 10}, {1000, 40}};
  // Holds last at least 1500 ms, longer than the longest delay, so each of them gets repeats. Taps
  // last at most 50 ms, below the shortest delay, and send a single sequence.
  const StrokeCase cases[] = {
      {"holds one after another", {{0, 2000}, {4000, 1500}, {8000, 3000}}, {true, true, true}},
      {"two quick taps, then a hold", {{0, 40}, {150, 40}, {3000, 2000}}, {false, false, true}},
      {"five taps, then a hold",
       {{0, 50}, {157, 50}, {314, 50}, {471, 50}, {628, 50}, {3000, 2000}},
       {false, false, false, false, false, true}},
      {"taps as quick as a program sends them, then a hold",
       {{0, 10}, {60, 10}, {120, 10}, {180, 10}, {3000, 2000}},
       {false, false, false, false, true}},
      {"a hold, taps, a hold",
       {{0, 2000}, {4000, 40}, {4120, 40}, {4240, 40}, {7000, 2500}},
       {true, false, false, false, true}},
  };
  constexpr uint64_t FrameNs = 14'286'000;  // 70 frames a second
  for (const Autorepeat& r : repeats) {
    const uint64_t period = 1000 / static_cast<uint64_t>(r.Rate);
    for (const StrokeCase& c : cases) {
      // The bytes' arrival times (ns).
      std::vector<uint64_t> arrivals;
      for (const Stroke& s : c.Strokes) {
        arrivals.push_back(s.Start * Ms);
        // With a delay of 500 ms and 30 a second, a hold from 0 to 2000 sends at 0, 500, 533 and
        // so on up to 1985; nothing is sent at or after the moment the key comes up.
        for (uint64_t t = s.Start + r.Delay; t < s.Start + s.Length; t += period)
          arrivals.push_back(t * Ms);
      }
      std::sort(arrivals.begin(), arrivals.end());
      frontend::TerminalInput input(false);
      std::vector<std::pair<uint64_t, pc::KeyEvent>> events;  // frame time, event
      // Three more seconds after the last stroke leave time for its release, which comes only from
      // ticks with no bytes.
      const uint64_t end = (c.Strokes.back().Start + c.Strokes.back().Length + 3000) * Ms;
      size_t next = 0;
      for (uint64_t now = 0; now < end; now += FrameNs) {
        std::vector<pc::KeyEvent> actions;
        std::string bytes;
        // Takes everything that arrived since the last frame. Next only moves forward, so each
        // arrival is fed once, and the times must be sorted.
        for (; next < arrivals.size() && arrivals[next] <= now; ++next) bytes += "\x1b[C";
        if (!bytes.empty()) input.Feed(bytes, now, actions);
        // Runs on every frame, bytes or not, because on such a terminal a key is let go by the
        // passing of time.
        input.Tick(now, actions);
        for (const pc::KeyEvent& a : actions) events.emplace_back(now, a);
      }
      const std::string name = std::string(c.Name) + ", delay " + std::to_string(r.Delay) +
                               " ms, " + std::to_string(r.Rate) + "/s";
      // Presses and releases alternate, and the key is up at the end.
      for (size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].second,
                  i % 2 == 0 ? pc::PressKey(RightArrow) : pc::ReleaseKey(RightArrow))
            << name << ": event " << i;
      // As events alternate starting with a press, an even number means that the last one is a
      // release.
      EXPECT_EQ(events.size() % 2, 0u) << name << ": the key is let go";
      for (size_t k = 0; k < c.Strokes.size(); ++k) {
        if (!c.Hold[k]) continue;
        const Stroke& s = c.Strokes[k];
        const uint64_t from = s.Start * Ms;
        // A stroke's window ends where the next one starts, so a hold released too late leaves one
        // event here and its release falls into the next window.
        const uint64_t until = k + 1 < c.Strokes.size() ? c.Strokes[k + 1].Start * Ms : end;
        std::vector<std::pair<uint64_t, pc::KeyEvent>> during;
        for (const auto& e : events)
          if (e.first >= from && e.first < until) during.push_back(e);
        // The checks below read during[0] and during[1], so any other count is reported and the
        // stroke skipped.
        if (during.size() != 2) {
          ADD_FAILURE() << name << ": stroke " << k << " (" << s.Start << " ms) is "
                        << during.size() << " events";
          continue;
        }
        // Bytes wait for the next frame, so a press may be late by less than one frame.
        EXPECT_LT(during[0].first, from + FrameNs) << name << ": pressed when it went down";
        // Let go after the last repeat, within a few periods of the key's release.
        const uint64_t up = (s.Start + s.Length) * Ms;
        // The last repeat can come almost a period before the key goes up, and the release may be
        // early by that much. The period is added on the left because subtracting unsigned times
        // could wrap.
        EXPECT_GE(during[1].first + period * Ms, up) << name << ": not let go before its end";
        // At 30 a second this allows 3 * 33 + 100 = 199 ms after the key went up. The minimum in
        // the message keeps its subtraction from wrapping when the release came early.
        EXPECT_LE(during[1].first, up + (3 * period + 100) * Ms)
            << name << ": let go " << (during[1].first - std::min(during[1].first, up)) / Ms
            << " ms after its end";
      }
    }
  }
}

// In a locale that is not UTF-8 every byte written is ASCII (80h-9Fh are
// controls to an 8-bit terminal: 88h sets a tab stop), whatever the cells; a
// full block is a space in its colour, shades and half blocks a space in the
// blend of their colours, or a character where colours cannot blend.
TEST(TerminalOutput, OutsideUtf8EveryByteIsAscii) {
  // 32 x 8 makes 256 cells, one for every code of code page 437.
  CellScreen s = Blank(32, 8);
  for (int i = 0; i < 256; ++i)
    s.Cells[static_cast<size_t>(i)] =
        Cell{render::Cp437ToUnicode(static_cast<uint8_t>(i)), 0xFF5555, 0x0000AA, false};
  for (frontend::ColourDepth depth :
       {frontend::ColourDepth::TrueColour, frontend::ColourDepth::Palette256,
        frontend::ColourDepth::Palette16, frontend::ColourDepth::Palette8,
        frontend::ColourDepth::Monochrome}) {
    frontend::TerminalScreen screen(depth, false);
    std::string out;
    screen.Update(s, 32, 8, out);
    // The notice is drawn by the second update into the same string, so the loop below checks its
    // bytes along with those of the cells.
    screen.SetNotice("Ctrl+C goes to the PC");
    screen.Update(s, 32, 8, out);
    for (size_t i = 0; i < out.size(); ++i)
      ASSERT_LT(static_cast<unsigned char>(out[i]), 0x80u)
          << "depth " << static_cast<int>(depth) << ", byte " << i;
  }
  // The light shade is a quarter foreground: red 255 / 4 rounds to 40h, green 85 / 4 to 15h, and
  // blue 85 / 4 + 170 * 3 / 4 to 95h, giving 401595h. Half gives 802B80h and three quarters
  // BF406Ah. A blended cell becomes a space that keeps its foreground value, so the comparison of
  // whole cells expects it too.
  const struct {
    uint8_t Character;
    frontend::ColourDepth Depth;
    Cell Shown;
  } cases[] = {
      {'A', frontend::ColourDepth::TrueColour, {U'A', 0xFF5555, 0x0000AA, false}},
      {0xDB, frontend::ColourDepth::TrueColour, {U' ', 0xFF5555, 0xFF5555, false}},
      {0xDB, frontend::ColourDepth::Palette8, {U' ', 0xFF5555, 0xFF5555, false}},
      {0xDB, frontend::ColourDepth::Monochrome, {U'#', 0xFF5555, 0x0000AA, false}},
      {0xB0, frontend::ColourDepth::TrueColour, {U' ', 0xFF5555, 0x401595, false}},
      {0xB1, frontend::ColourDepth::Palette256, {U' ', 0xFF5555, 0x802B80, false}},
      {0xB2, frontend::ColourDepth::TrueColour, {U' ', 0xFF5555, 0xBF406A, false}},
      {0xB1, frontend::ColourDepth::Palette16, {U':', 0xFF5555, 0x0000AA, false}},
      {0xDF, frontend::ColourDepth::Palette8, {U'"', 0xFF5555, 0x0000AA, false}},
      {0xDC, frontend::ColourDepth::TrueColour, {U' ', 0xFF5555, 0x802B80, false}},
      {0xC4, frontend::ColourDepth::TrueColour, {U'-', 0xFF5555, 0x0000AA, false}},
      {0xBA, frontend::ColourDepth::TrueColour, {U'|', 0xFF5555, 0x0000AA, false}},
      {0xC9, frontend::ColourDepth::TrueColour, {U'+', 0xFF5555, 0x0000AA, false}},
      {0x82, frontend::ColourDepth::TrueColour, {U'?', 0xFF5555, 0x0000AA, false}},
      {0x01, frontend::ColourDepth::TrueColour, {U'?', 0xFF5555, 0x0000AA, false}},
  };
  for (const auto& c : cases) {
    const Cell cell{render::Cp437ToUnicode(c.Character), 0xFF5555, 0x0000AA, false};
    EXPECT_EQ(frontend::AsciiCell(cell, c.Depth), c.Shown)
        << "character " << int{c.Character} << ", depth " << static_cast<int>(c.Depth);
  }
}

// In fewer colours, the nearest ANSI colour (the PC's colours in ANSI's
// order); without colours none at all.
TEST(TerminalOutput, SixteenEightAndNoColours) {
  CellScreen s = Blank(3, 1);
  s.Cells[0] = Cell{U'a', 0xFFFF55, 0x0000AA, false};  // yellow on blue
  s.Cells[1] = Cell{U'b', 0xAA5500, 0x555555, false};  // brown on dark grey
  s.Cells[2] = Cell{U'c', 0x00AAAA, 0xFFFFFF, false};  // cyan on white
  // The PC's blue is colour 1 but ANSI's is 4, hence 44; cyan goes from 3 to 6, hence 36. Codes
  // from 90 and 100 are the bright ones. With eight colours yellow falls to 33, dark grey to 40
  // and white to 47. Without colours only the underline is still set.
  const struct {
    frontend::ColourDepth Depth;
    const char* Out;
  } cases[] = {
      {frontend::ColourDepth::Palette16, "\x1b[1;1H\x1b[24;93;44ma\x1b[33;100mb\x1b[36;107mc"},
      {frontend::ColourDepth::Palette8, "\x1b[1;1H\x1b[24;33;44ma\x1b[33;40mb\x1b[36;47mc"},
      {frontend::ColourDepth::Monochrome, "\x1b[1;1H\x1b[24mabc"},
  };
  for (const auto& c : cases) {
    // A new screen for each depth, so that the first update has to draw all three cells with their
    // colours.
    frontend::TerminalScreen screen(c.Depth);
    std::string out;
    screen.Update(s, 3, 1, out);
    EXPECT_EQ(out, c.Out) << static_cast<int>(c.Depth);
  }
}

// Ctrl+C's notice covers the last line, of a terminal just the screen's size
// too, until it is taken away: then the cells it covered are drawn again.
TEST(TerminalOutput, TheNoticeOnTheLastLine) {
  CellScreen s = Blank(10, 3);
  for (Cell& c : s.Cells) c.Char = U'x';
  // Three situations for the last line: it holds cells, it lies in the black around them, or it
  // already carries the message of a terminal too small.
  for (const auto& [columns, rows] : {std::pair{10, 3}, std::pair{12, 5}, std::pair{10, 2}}) {
    frontend::TerminalScreen screen(frontend::ColourDepth::TrueColour);
    Terminal terminal(columns, rows);
    std::string out;
    screen.Update(s, columns, rows, out);
    screen.SetNotice("Ctrl+C goes to the PC");
    // Setting the notice writes nothing by itself; this update draws it. The string still holds
    // the first update, so the terminal plays the cells first and the notice over them.
    screen.Update(s, columns, rows, out);
    terminal.Play(out);
    // The notice has 21 characters, so 10 columns show "Ctrl+C goe". Text beyond the width would
    // overwrite the last column and fail here.
    EXPECT_EQ(terminal.Line(rows - 1),
              std::string("Ctrl+C goes to the PC").substr(0, static_cast<size_t>(columns)))
        << columns << "x" << rows;
    EXPECT_EQ(terminal.At(rows - 1, 0).Background, "170,0,0");
    EXPECT_EQ(terminal.At(0, 0).Char, "x");
    out.clear();
    screen.Update(s, columns, rows, out);
    EXPECT_EQ(out, "") << "the notice stays put";
    // An empty notice takes it away, and the next update has to restore what was beneath although
    // no cell has changed.
    screen.SetNotice("");
    screen.Update(s, columns, rows, out);
    terminal.Play(out);
    // The cells, the black around them, or what a terminal too small says.
    const std::string below =
        rows == 3  ? "x"
        : rows > 3 ? " "
                   : frontend::TerminalScreen::SizeMessage(s, columns, rows).substr(0, 1);
    // The same terminal is played on, so the C of the notice would still stand here if the line
    // were not drawn again.
    EXPECT_EQ(terminal.At(rows - 1, 0).Char, below) << columns << "x" << rows;
  }
}

// Capitals and the hyphen do not matter in the name, and having no name at all counts as not
// UTF-8.
TEST(TerminalCapabilities, TheLocalesCharacterSet) {
  EXPECT_TRUE(frontend::CodesetIsUtf8("UTF-8"));
  EXPECT_TRUE(frontend::CodesetIsUtf8("utf8"));
  EXPECT_FALSE(frontend::CodesetIsUtf8("ANSI_X3.4-1968"));
  EXPECT_FALSE(frontend::CodesetIsUtf8("ISO-8859-1"));
  EXPECT_FALSE(frontend::CodesetIsUtf8(nullptr));
}

// The entries of ncurses-base and ncurses-term as terminfo has them.
TEST(TerminalCapabilities, TheTerminfoEntry) {
  // Reads the terminfo database of the machine that runs the test, so its entries must be
  // installed. A name without an entry is still taken to be addressable with 256 colours, while
  // "dumb" is known and cannot move the cursor.
  const struct {
    const char* Term;
    bool Known, Addressable;
    // Zero means that the entry names no colours; 16777216 is 2 to the 24th, one for each 24-bit
    // value.
    int Colours;
    bool Direct;
  } cases[] = {
      {"xterm", true, true, 8, false},
      {"xterm-256color", true, true, 256, false},
      {"tmux-256color", true, true, 256, false},
      {"xterm-direct", true, true, 16777216, true},
      {"vt100", true, true, 0, false},
      {"dumb", true, false, 0, false},
      {"no-such-terminal", false, true, 256, false},
  };
  for (const auto& c : cases) {
    const frontend::Terminfo t = frontend::ReadTerminfo(c.Term);
    EXPECT_EQ(t.Known, c.Known) << c.Term;
    EXPECT_EQ(t.Addressable, c.Addressable) << c.Term;
    EXPECT_EQ(t.Colours, c.Colours) << c.Term;
    EXPECT_EQ(t.DirectColour, c.Direct) << c.Term;
  }
}

TEST(TerminalCapabilities, TheColourDepth) {
  using D = frontend::ColourDepth;
  // The values are in the order known, addressable, colours, direct colour.
  const frontend::Terminfo xterm{true, true, 8, false}, x256{true, true, 256, false},
      direct{true, true, 16777216, true}, linux16{true, true, 16, false},
      vt100{true, true, 0, false};
  // COLORTERM's two known words win even over an entry without colours. After them, a direct entry
  // or the terminal's own answer gives true colour, and otherwise the number of colours decides; a
  // word such as "yes" is passed over.
  const struct {
    const char* Colorterm;
    frontend::Terminfo Info;
    bool Answered;
    D Depth;
  } cases[] = {
      {"truecolor", xterm, false, D::TrueColour}, {"24bit", vt100, false, D::TrueColour},
      {nullptr, direct, false, D::TrueColour},    {"", xterm, true, D::TrueColour},
      {nullptr, x256, false, D::Palette256},      {"yes", linux16, false, D::Palette16},
      {nullptr, xterm, false, D::Palette8},       {nullptr, vt100, false, D::Monochrome},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frontend::ChooseColourDepth(c.Colorterm, c.Info, c.Answered), c.Depth)
        << (c.Colorterm ? c.Colorterm : "(unset)") << " " << c.Info.Colours << " " << c.Answered;
}

// The answers of xterm 379, kitty 0.26 and alacritty 0.11 to the queries, as
// they came.
TEST(TerminalCapabilities, TheTerminalsAnswers) {
  const struct {
    const char* Name;
    const char* Bytes;
    // The answer ending in c completes the set, and what came before it counts even while that is
    // missing. For mode 2026, state 0 means not recognised, while 1 and 2 mean that the terminal
    // has it. Direct colour shows by the colour coming back as 38:2 with its components, not as a
    // palette index like 38:5:16.
    bool Complete, Kitty, Synchronized, Direct;
  } cases[] = {
      {"xterm", "\x1b[?2026;0$y\x1bP1$r0;38:2::1:2:3m\x1b\\\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       true, false, false, true},
      {"xterm without direct colour", "\x1b[?2026;0$y\x1bP1$r0;38:5:16m\x1b\\\x1b[?64;1;2c", true,
       false, false, false},
      {"kitty", "\x1b[?0u\x1b[?2026;2$y\x1bP1$r38:2:1:2:3m\x1b\\\x1b[?62;c", true, true, true,
       true},
      {"alacritty", "\x1b[?6c", true, false, false, false},
      {"an answer not yet whole", "\x1b[?0u\x1b[?2026;2$y\x1bP1$r38:2", false, true, true, false},
      {"an invalid request", "\x1bP0$r\x1b\\\x1b[?1;2c", true, false, false, false},
      {"keys typed amid them", "a\x1b[D\x1b[?2026;1$yq\x1b[?6c", true, false, true, false},
  };
  for (const auto& c : cases) {
    const frontend::TerminalAnswers a = frontend::ParseAnswers(c.Bytes);
    EXPECT_EQ(a.Complete, c.Complete) << c.Name;
    EXPECT_EQ(a.KittyKeys, c.Kitty) << c.Name;
    EXPECT_EQ(a.SynchronizedOutput, c.Synchronized) << c.Name;
    EXPECT_EQ(a.DirectColour, c.Direct) << c.Name;
  }
  // And as input they are no keys; what was typed amid them is.
  frontend::TerminalInput input(false);
  std::vector<pc::KeyEvent> actions;
  // The q sits between two answers in one read, so the parser must find where each ends: one
  // closes with ESC and a backslash, the colour answer with 07h. Stopping early would turn the
  // rest into keys.
  input.Feed("\x1b[?0u\x1b[?2026;2$y\x1bP1$r38:2:1:2:3m\x1b\\q\x1b]11;rgb:0/0/0\x07\x1b[?62;c", 0,
             actions);
  // Later than the 50 ms after which a lone ESC becomes Esc, so an ESC left over from an answer
  // would show up in the list.
  input.Tick(100 * Ms, actions);
  EXPECT_EQ(actions, Tap({0x10}));
}

TEST(TerminalKeys, CtrlCIsThePcsAndCtrlBackslashQuits) {
  for (const bool kitty : {false, true}) {
    frontend::TerminalInput input(kitty);
    std::vector<pc::KeyEvent> actions;
    // The same key in both encodings: the control byte 03h, or character code 99 (c) with modifier
    // 5, which is 1 plus 4 for Ctrl.
    input.Feed(kitty ? "\x1b[99;5u" : "\x03", 0, actions);
    // Taking the interrupt also clears it, so one Ctrl+C is reported once. The key events go to
    // the PC regardless, complete with releases even where no release has come from the terminal.
    EXPECT_TRUE(input.TakeInterrupt()) << kitty;
    EXPECT_FALSE(input.TakeInterrupt()) << "once";
    EXPECT_EQ(actions.size(), 4u) << "Ctrl and C, pressed and released, for the PC";
    actions.clear();
    // Code 92 is the backslash, 1Ch its control byte. The interrupt was taken above, so the check
    // after the quit shows that this key does not raise a new one.
    input.Feed(kitty ? "\x1b[92;5u" : "\x1c", 0, actions);
    EXPECT_TRUE(input.TakeQuit()) << kitty;
    EXPECT_FALSE(input.TakeInterrupt());
    EXPECT_EQ(actions, std::vector<pc::KeyEvent>{}) << "no key for the PC";
  }
}

}  // namespace
