/*
 * Text output in two stages: FrameCells decodes a frame record and its text memory into a grid of
 * cells, and TerminalScreen::Update compares that grid with the one it kept from the last call and
 * appends escape sequences for the differences to a string. The caller has to send that string to
 * the terminal, whole and in order, since the kept grid and the pen (the colours and underline
 * last set) assume it arrived. A changed size, a new notice or Invalidate makes the next Update
 * draw everything with the pen taken as unknown.
 */
#include "platform/host/frontend/terminal_screen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/terminal_colour.h"

namespace frontend {

namespace {

constexpr uint32_t CellCount = 16384;  // 32 KB of character/attribute pairs

// Digits come out lowest first and are then copied in reverse: 25 is stored as '5', '2' and
// appended as "25". The do loop runs once even for 0, which gives "0".
void AppendNumber(std::string& out, unsigned n) {
  char buffer[12];
  int length = 0;
  do {
    buffer[length++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (length > 0) out += buffer[--length];
}

// Mixes each 8-bit channel apart; the + 2 rounds to the nearest value. With 3 quarters of AAh over
// 00h: (170 * 3 + 0 + 2) / 4 = 128, or 80h.
uint32_t Blend(uint32_t a, uint32_t b, int quartersOfA) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t x = a >> shift & 0xFF, y = b >> shift & 0xFF;
    out |= ((x * quartersOfA + y * (4 - quartersOfA) + 2) / 4) << shift;
  }
  return out;
}

// Rows and columns count from 0 here and from 1 in the sequence, so (0, 0) becomes ESC [1;1H.
void MoveTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, static_cast<unsigned>(row + 1));
  out += ';';
  AppendNumber(out, static_cast<unsigned>(column + 1));
  out += 'H';
}

}  // namespace

Cell AsciiCell(const Cell& cell, ColourDepth depth) {
  Cell out = cell;
  const char32_t c = cell.Char;
  if (c >= 0x20 && c < 0x7F) return out;
  // How much of the cell its foreground covers, in quarters (-1: not a block),
  // and the character that stands for it where colours cannot be blended.
  struct Block {
    char32_t Char;
    int Quarters;
    char Stand;
  };
  static constexpr Block Blocks[] = {
      {U'\u2588', 4, '#'},   // full block
      {U'\u2593', 3, '%'},   // dark shade
      {U'\u2592', 2, ':'},   // medium shade
      {U'\u2591', 1, '.'},   // light shade
      {U'\u2580', 2, '"'},   // upper half
      {U'\u2584', 2, '_'},   // lower half
      {U'\u258C', 2, '|'},   // left half
      {U'\u2590', 2, '|'},   // right half
      {U'\u25A0', -1, '#'},  // small square
      {U'\u00A0', -1, ' '},  // no-break space
  };
  int quarters = -1;
  char stand = '?';
  for (const Block& b : Blocks)
    if (b.Char == c) quarters = b.Quarters, stand = b.Stand;
  if (c >= 0x2500 && c < 0x2580) {
    // Box drawing: ASCII's lines by what the character joins.
    static constexpr char32_t Horizontal[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508,
                                              0x2509, 0x254C, 0x254D, 0x2550};
    static constexpr char32_t Vertical[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A,
                                            0x250B, 0x254E, 0x254F, 0x2551};
    // Corners, joints and whatever else is in the range keep '+' unless one of the two lists below
    // names them as a plain line.
    stand = '+';
    for (char32_t h : Horizontal)
      if (c == h) stand = '-';
    for (char32_t v : Vertical)
      if (c == v) stand = '|';
  }
  const bool blends = depth == ColourDepth::TrueColour || depth == ColourDepth::Palette256;
  // A full block needs no blending, just its foreground as a background, so it works with 8 or 16
  // colours too. Without colours such a space would be invisible, hence '#' there.
  if (quarters == 4 && depth != ColourDepth::Monochrome) {
    out.Char = U' ';
    out.Background = cell.Foreground;
  } else if (quarters > 0 && blends) {
    out.Char = U' ';
    out.Background = Blend(cell.Foreground, cell.Background, quarters);
  } else {
    out.Char = static_cast<char32_t>(stand);
  }
  return out;
}

void FrameCells(const pc::FrameRecord& frame, const uint8_t* text, CellScreen& out) {
  const int height = frame.CharHeight == 0 ? 16 : frame.CharHeight;
  out.Columns = frame.Columns;
  // Rounded up, so a partly shown last row counts: 400 scan lines of height 16 give 25 rows, 401
  // give 26.
  out.Rows = (frame.ScanLines + height - 1) / height;
  out.Cells.assign(static_cast<size_t>(out.Columns) * out.Rows, Cell{});
  const bool blinkMode = (frame.ModeControl & 0x08) != 0;
  const bool blinkOn = render::BlinkPhaseOn(frame.Number);

  // The cursor's cell, if it shows.
  int cursorRow = -1, cursorColumn = -1;
  const int cursorStart = frame.CursorStart & 0x1F;
  const int cursorEnd = frame.CursorEnd & 0x1F;
  // A set bit 5 of the start register turns the cursor off, and a start beyond its end or below
  // the cell shows nothing. The pitch is tested because it divides below.
  if (!(frame.CursorStart & 0x20) && cursorStart <= cursorEnd && cursorStart < height && blinkOn &&
      frame.RowPitch != 0) {
    // Adding CellCount keeps the difference right when the screen wraps past the end of text
    // memory: start 16380 and cursor 4 give offset 8. An offset outside the shown rows or columns
    // matches no cell, so no underline appears.
    const uint32_t offset = (frame.CursorAddress + CellCount - frame.StartAddress) % CellCount;
    cursorRow = static_cast<int>(offset / frame.RowPitch);
    cursorColumn = static_cast<int>(offset % frame.RowPitch);
  }

  for (int row = 0; row < out.Rows; ++row) {
    // The row's first scan line decides for the whole row; a blanked row shows no cursor either.
    const bool blanked = frame.Blanked[row * height] != 0;
    for (int column = 0; column < out.Columns; ++column) {
      Cell& cell = out.Cells[static_cast<size_t>(row) * out.Columns + column];
      if (blanked) {
        cell = Cell{U' ', 0, 0, false};
        continue;
      }
      // Addresses count cells and wrap at the end of text memory: start 16300, pitch 80, row 1,
      // column 10 is 16390, so cell 6, at bytes 12 and 13.
      const uint32_t at = (frame.StartAddress + static_cast<uint32_t>(row) * frame.RowPitch +
                           static_cast<uint32_t>(column)) %
                          CellCount;
      const uint8_t character = text[at * 2];
      const uint8_t attribute = text[at * 2 + 1];
      int foreground = attribute & 0x0F;
      // In blink mode bit 7 means blinking and leaves 3 bits of background: 9Fh is blinking white
      // on colour 1. Otherwise it is steady white on colour 9.
      const int background = blinkMode ? (attribute >> 4) & 0x07 : attribute >> 4;
      if (blinkMode && (attribute & 0x80) && !blinkOn) foreground = background;
      cell.Char = render::Cp437ToUnicode(character);
      cell.Foreground = render::PaletteColour(frame.Palette[foreground]);
      cell.Background = render::PaletteColour(frame.Palette[background]);
      cell.Underline = row == cursorRow && column == cursorColumn;
    }
  }
}

// Sends just the attributes that differ from the pen, joined in one sequence; with the pen
// unknown, each one the depth supports.
void TerminalScreen::Colours(const Cell& cell, std::string& out) {
  const bool colours = depth_ != ColourDepth::Monochrome;
  const bool fg = colours && (!penKnown_ || pen_.Foreground != cell.Foreground);
  const bool bg = colours && (!penKnown_ || pen_.Background != cell.Background);
  const bool ul = !penKnown_ || pen_.Underline != cell.Underline;
  // Needed for more than brevity: an empty ESC [m would reset all the terminal's attributes.
  if (!fg && !bg && !ul) return;
  out += "\x1b[";
  bool first = true;
  auto separator = [&] {
    if (!first) out += ';';
    first = false;
  };
  auto colour = [&](bool foreground, uint32_t rgb) {
    separator();
    render::AppendSgrColour(out, foreground, rgb, depth_);
  };
  if (ul) {
    separator();
    out += cell.Underline ? "4" : "24";
  }
  if (fg) colour(true, cell.Foreground);
  if (bg) colour(false, cell.Background);
  out += 'm';
  pen_.Foreground = cell.Foreground;
  pen_.Background = cell.Background;
  pen_.Underline = cell.Underline;
  penKnown_ = true;
}

// Clearing the notice also redraws everything, at the next Update, which brings back the cells it
// covered.
void TerminalScreen::SetNotice(const std::string& notice) {
  if (notice == notice_) return;
  notice_ = notice;
  Invalidate();
}

std::string TerminalScreen::SizeMessage(const CellScreen& screen, int columns, int rows) {
  // The needed size first, and short enough for a terminal of 40 columns whole;
  // a narrower one gets the longest shorter form that fits.
  const std::string needed = std::to_string(screen.Columns) + " x " + std::to_string(screen.Rows);
  const std::string forms[] = {
      "needs " + needed + "; terminal " + std::to_string(columns) + " x " + std::to_string(rows),
      "needs " + needed,
      "needs " + std::to_string(screen.Columns) + "x" + std::to_string(screen.Rows),
      std::to_string(screen.Columns) + "x" + std::to_string(screen.Rows)};
  // Longest form first. For 80 x 25 cells the forms take 31 (on a 40 x 20 terminal), 13, 11 and 5
  // columns; below 5 the last is returned too long, and MessageLine cuts it.
  for (const std::string& form : forms)
    if (static_cast<int>(form.size()) <= columns) return form;
  return forms[3];
}

// Around the cells: black to the right of them and below them; on a terminal
// too small for them, the last line says so.
void TerminalScreen::Surround(const CellScreen& screen, int columns, int rows, std::string& out) {
  const bool fits = columns >= screen.Columns && rows >= screen.Rows;
  const int cellRows = std::min(screen.Rows, fits ? rows : rows - 1);
  const int cellColumns = std::min(columns, screen.Columns);
  const int blankRows = fits ? rows : rows - 1;
  const auto moveTo = [&out](int row, int column) { MoveTo(out, row, column); };
  const Cell black{U' ', 0, 0, false};
  for (int row = 0; row < blankRows; ++row) {
    // Beside the cells the blank part starts at their right edge, below them at column 0.
    const int from = row < cellRows ? cellColumns : 0;
    if (from >= columns) continue;
    moveTo(row, from);
    Colours(black, out);
    out.append(static_cast<size_t>(columns - from), ' ');
  }
  if (fits || rows < 1) return;
  MessageLine(SizeMessage(screen, columns, rows), columns, rows, out);
}

// The terminal's last line, cut to its width.
void TerminalScreen::MessageLine(std::string message, int columns, int rows, std::string& out) {
  if (static_cast<int>(message.size()) > columns) message.resize(static_cast<size_t>(columns));
  // The padding overwrites what the line held before; the cut above keeps the subtraction from
  // going below zero.
  message.append(static_cast<size_t>(columns) - message.size(), ' ');
  MoveTo(out, rows - 1, 0);
  Colours(MessageCell, out);
  out += message;
}

void TerminalScreen::Update(const CellScreen& screen, int columns, int rows, std::string& out) {
  const bool all = drawn_.Columns != screen.Columns || drawn_.Rows != screen.Rows ||
                   drawn_.Cells.size() != screen.Cells.size() || columns != columns_ ||
                   rows != rows_;
  if (all) penKnown_ = false;
  const bool fits = columns >= screen.Columns && rows >= screen.Rows;
  // The notice covers the last line, of the cells too.
  const bool noticed = !notice_.empty() && rows >= 1;
  // Rows of cells that may be drawn. For 25 rows with a notice: a terminal of 30 shows 25, as the
  // notice lies below them; one of 25 shows 24; one of 24 shows 23, its last line being taken
  // anyway.
  const int showRows =
      std::min(fits ? rows - (noticed && rows <= screen.Rows ? 1 : 0) : rows - 1, screen.Rows);
  const int showColumns = std::min(columns, screen.Columns);
  for (int row = 0; row < showRows; ++row) {
    int cursor = -1;  // the terminal cursor's column on this row, if known
    for (int column = 0; column < showColumns; ++column) {
      const Cell& cell = screen.At(row, column);
      // A skipped cell leaves `cursor` behind, so the next changed one gets a MoveTo; neighbouring
      // changed cells follow each other without one.
      if (!all && drawn_.At(row, column) == cell) continue;
      if (cursor != column) MoveTo(out, row, column);
      if (utf8_) {
        Colours(cell, out);
        render::AppendUtf8(out, cell.Char);
      } else {
        // Converted before Colours, because a block's foreground may have become the background to
        // set.
        const Cell shown = AsciiCell(cell, depth_);
        Colours(shown, out);
        out += static_cast<char>(shown.Char);
      }
      // At the terminal's last column the cursor stays put (autowrap is off).
      cursor = column + 1 < columns ? column + 1 : -1;
    }
  }
  // Comes after the cells, and the notice after Surround, so that it replaces the blank or size
  // line there.
  if (all) {
    Surround(screen, columns, rows, out);
    if (noticed) MessageLine(notice_, columns, rows, out);
  }
  // Cells hidden by the terminal's size or a notice are kept as drawn too; this holds because a
  // change of either redraws everything.
  drawn_ = screen;
  columns_ = columns;
  rows_ = rows;
}

}  // namespace frontend
