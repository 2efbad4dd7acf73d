// Any picture the tool previews: the intro's source or a BinaryText file of any
// width, as a grid of text cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/binary_text/binary_text.h"

namespace picture {

struct Canvas {
  int Columns = 0;
  int Rows = 0;
  std::vector<uint8_t> Cells;  // row-major character/attribute pairs
  bool HasRecord = false;
  SauceRecord Record;  // the file's SAUCE record (for a source: the one it makes)

  uint8_t Char(int row, int column) const {
    return Cells[(static_cast<size_t>(row) * Columns + column) * 2];
  }
  uint8_t Attr(int row, int column) const {
    return Cells[(static_cast<size_t>(row) * Columns + column) * 2 + 1];
  }
};

// The widest picture --width may give.
constexpr int MaxCanvasColumns = 4096;

// Loads the source (.txt: 240 x 25) or a BinaryText file (any other name) whose
// width is what its SAUCE record states (FileType x 2) or, when `width` is not 0,
// `width` columns; a file without a record needs `width`. Its cells must be whole
// rows. On failure returns false with "path: what is wrong".
bool LoadCanvas(const std::string& path, int width, Canvas& out, std::string& error);

// The letter spacing and blink setting a record asks for: 9 for TFlags bits 1-2 =
// 10b (else 8), and iCE colours for bit 0.
int RecordCharWidth(const Canvas& canvas);
bool RecordIceColours(const Canvas& canvas);

}  // namespace picture
