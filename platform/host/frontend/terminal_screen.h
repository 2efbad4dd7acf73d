// The emulated text screen as terminal cells.
//
// A terminal cell cannot show a part of a character, so the pixel panning does
// not show: the cells are the text rows from the latched start address on, the
// columns the adapter shows. Each cell is its code page 437 character as Unicode
// in the colours the palette gives it; blinking cells show their background in
// the blink's "off" half, and the hardware cursor, where its cell is on screen
// and in its "on" half, is an underline. Blanked rows are black.
//
// TerminalScreen turns successive frames into the escape sequences that redraw
// only the cells that changed, in 24-bit colour or, where the terminal has only
// 256 colours, in the nearest of the 6 x 6 x 6 cube and the grey ramp (the
// nearest ANSI colour where it has 16 or 8, none where it has none). The
// characters are UTF-8 where the locale says so; elsewhere ASCII, whatever the
// character set, for a byte from 80h to 9Fh is a control in 8-bit terminals
// (88h sets a tab stop): a full block is a space in its colour, a shade or
// half block a space in the blend of its colours (in 256 colours or more;
// "#", "%", ":", "." and the like with fewer), a line ASCII's "-", "|" or
// "+", any other character "?".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/frame_record.h"
#include "platform/host/render/terminal_colour.h"

namespace frontend {

struct Cell {
  char32_t Char = U' ';
  uint32_t Foreground = 0xAAAAAA;  // 0xRRGGBB
  uint32_t Background = 0;
  bool Underline = false;

  bool operator==(const Cell&) const = default;
};

struct CellScreen {
  int Columns = 0;
  int Rows = 0;
  std::vector<Cell> Cells;  // row-major

  const Cell& At(int row, int column) const {
    return Cells[static_cast<size_t>(row) * Columns + column];
  }
};

// The cells a frame shows (`textMemory`: the adapter's 32 KB).
void FrameCells(const pc::FrameRecord& frame, const uint8_t* textMemory, CellScreen& out);

// The colour depth and its choice are the renderer library's (the picture tool
// uses them too).
using render::ColourDepth;
using render::ColourDepthFromEnvironment;
using render::Nearest256;

// The cell as an ASCII terminal shows it (Char then below 80h).
Cell AsciiCell(const Cell& cell, ColourDepth depth);

class TerminalScreen {
 public:
  explicit TerminalScreen(ColourDepth depth, bool utf8 = true) : depth_(depth), utf8_(utf8) {}

  // Appends to `out` what brings the terminal from the cells last drawn to
  // `screen`, on a terminal of `columns` x `rows`. Everything is drawn the first
  // time, after Invalidate and when the terminal's size changes; then the rest
  // of a larger terminal is cleared to black (not left in the terminal's own
  // background), and a smaller one shows the cells that fit above its last
  // line, which says how large the terminal must be (SizeMessage).
  void Update(const CellScreen& screen, int columns, int rows, std::string& out);
  void Invalidate() { drawn_.Cells.clear(); }
  // A line the terminal's last line shows over everything ("": none, the cells
  // again), in the colours of MessageCell.
  void SetNotice(const std::string& notice);

  // What a terminal of `columns` x `rows` too small for `screen` says on its
  // last line: the size it needs first, in as many words as fit (cut only
  // where not even "80x25" does).
  static std::string SizeMessage(const CellScreen& screen, int columns, int rows);
  // The colours of that line.
  static constexpr Cell MessageCell{U' ', 0xFFFFFF, 0xAA0000, false};

 private:
  void Colours(const Cell& cell, std::string& out);
  void Surround(const CellScreen& screen, int columns, int rows, std::string& out);
  void MessageLine(std::string message, int columns, int rows, std::string& out);

  ColourDepth depth_;
  bool utf8_;
  std::string notice_;
  CellScreen drawn_;
  int columns_ = 0, rows_ = 0;  // the terminal's size when drawn
  // What the terminal's pen is now (unknown after Invalidate).
  bool penKnown_ = false;
  Cell pen_;
};

}  // namespace frontend
