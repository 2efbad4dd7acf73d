#include "platform/host/render/renderer.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "platform/host/render/simd.h"

namespace render {

namespace {

constexpr int TextCells = 16384;  // 32 KB of character/attribute pairs
constexpr int MaxColumns = 256;   // CRTC 01h is 8 bits wide
constexpr int MaxCharHeight = 32;

// Pixels as vector values: four fit the 16-byte registers every x86-64 has,
// eight the 32-byte ones of AVX2, used where the processor has them.
using Pixels4 = uint32_t __attribute__((vector_size(16)));
using Pixels8 = uint32_t __attribute__((vector_size(32)));

// For each glyph row byte, its eight pixels as all-ones (dot set) or zero masks.
struct MaskTable {
  alignas(32) uint32_t Masks[256][8];
};
constexpr MaskTable MakeMaskTable() {
  MaskTable table{};
  for (int bits = 0; bits < 256; ++bits)
    for (int k = 0; k < 8; ++k) table.Masks[bits][k] = ((bits >> (7 - k)) & 1) != 0 ? ~0u : 0u;
  return table;
}
constexpr MaskTable DotMasks = MakeMaskTable();

// What one text row needs per cell, worked out once per row: the cells of the
// row and the one after its last column (shown in part while the line is panned).
// Colours are stored eight times over, ready to be loaded as a vector.
struct RowCells {
  alignas(32) uint32_t Background[MaxColumns + 1][8];
  alignas(32) uint32_t Difference[MaxColumns + 1][8];  // foreground XOR background (0: blinked off)
  const uint8_t* Glyph[MaxColumns + 1];
  uint32_t Ninth[MaxColumns + 1];  // 1: the 9th column repeats the 8th (C0h-DFh)
  int CursorColumn = -1;           // cell index of the cursor in this row, or -1
  uint32_t CursorColour = 0;
};

struct FrameSetup {
  int Columns;
  int CharWidth;
  int CharHeight;
  bool BlinkMode;
  bool LineGraphics;
  bool BlinkOn;
  bool CursorShown;
  int CursorFirst;
  int CursorLast;
  uint32_t Colours[16];
  uint32_t Black;  // blanked scan lines
};

[[gnu::always_inline]] inline void PrepareRow(const FrameSetup& setup, const pc::FrameRecord& frame,
                                              const uint8_t* memory, const Font& font, int row,
                                              RowCells& cells) {
  const unsigned base = frame.StartAddress + static_cast<unsigned>(row) * frame.RowPitch;
  for (int c = 0; c <= setup.Columns; ++c) {
    const unsigned cell = (base + static_cast<unsigned>(c)) & (TextCells - 1);
    const uint8_t character = memory[2 * cell];
    const uint8_t attribute = memory[2 * cell + 1];
    const uint32_t foreground = setup.Colours[attribute & 0x0F];
    const uint32_t background =
        setup.Colours[setup.BlinkMode ? (attribute >> 4) & 7 : attribute >> 4];
    const bool hidden = setup.BlinkMode && (attribute & 0x80) != 0 && !setup.BlinkOn;
    for (int k = 0; k < 8; ++k) {
      cells.Background[c][k] = background;
      cells.Difference[c][k] = hidden ? 0 : foreground ^ background;
    }
    cells.Glyph[c] = font.Glyphs[character];
    cells.Ninth[c] = setup.LineGraphics && character >= 0xC0 && character <= 0xDF ? 1 : 0;
  }
  cells.CursorColumn = -1;
  if (setup.CursorShown) {
    const unsigned offset = (frame.CursorAddress - base) & (TextCells - 1);
    if (offset <= static_cast<unsigned>(setup.Columns)) {
      cells.CursorColumn = static_cast<int>(offset);
      const unsigned cell = (base + offset) & (TextCells - 1);
      cells.CursorColour = setup.Colours[memory[2 * cell + 1] & 0x0F];
    }
  }
}

// A cell whose pixels may fall partly outside the line: dot k of `pattern` (bit
// width - 1 - k) at x + k, where 0 <= x + k < lineWidth.
[[gnu::always_inline]] inline void DrawClipped(uint32_t* line, int lineWidth, int x, int cellWidth,
                                               unsigned pattern, uint32_t background,
                                               uint32_t foreground) {
  for (int k = 0; k < cellWidth; ++k) {
    const int px = x + k;
    if (px < 0 || px >= lineWidth) continue;
    line[px] = ((pattern >> (cellWidth - 1 - k)) & 1) != 0 ? foreground : background;
  }
}

// One cell's colours as vectors, loaded once for all of its scan lines.
template <bool Wide>
struct CellColours;

template <>
struct CellColours<true> {
  Pixels8 Background, Difference;
  CellColours(const RowCells& cells, int c) {
    std::memcpy(&Background, cells.Background[c], sizeof Background);
    std::memcpy(&Difference, cells.Difference[c], sizeof Difference);
  }
  // The eight pixels of glyph row byte `bits` at `out`.
  [[gnu::always_inline]] void DrawEight(uint32_t* out, unsigned bits) const {
    Pixels8 mask;
    std::memcpy(&mask, DotMasks.Masks[bits], sizeof mask);
    const Pixels8 pixels = Background ^ (Difference & mask);
    std::memcpy(out, &pixels, sizeof pixels);
  }
};

template <>
struct CellColours<false> {
  Pixels4 Background, Difference;
  CellColours(const RowCells& cells, int c) {
    std::memcpy(&Background, cells.Background[c], sizeof Background);
    std::memcpy(&Difference, cells.Difference[c], sizeof Difference);
  }
  [[gnu::always_inline]] void DrawEight(uint32_t* out, unsigned bits) const {
    Pixels4 left, right;
    std::memcpy(&left, &DotMasks.Masks[bits][0], sizeof left);
    std::memcpy(&right, &DotMasks.Masks[bits][4], sizeof right);
    left = Background ^ (Difference & left);
    right = Background ^ (Difference & right);
    std::memcpy(out, &left, sizeof left);
    std::memcpy(out + 4, &right, sizeof right);
  }
};

template <int CellWidth>
unsigned CellPattern(const RowCells& cells, int c, int glyphRow) {
  const unsigned bits = cells.Glyph[c][glyphRow];
  if constexpr (CellWidth == 9) return bits << 1 | (bits & cells.Ninth[c]);
  return bits;
}

// Where the frame's scan lines go: Rows[y] for scan line y, Width pixels each.
struct Target {
  uint32_t* const* Rows;
  int Width;
  int Height;
};

// The scan lines of one text row that are drawn (not blanked): where each
// begins in the image, its glyph row and its shift.
struct RowLines {
  int Count = 0;
  uint32_t* Line[MaxCharHeight];
  int GlyphRow[MaxCharHeight];
  int Shift[MaxCharHeight];
};

// Draws the text row's cells into its scan lines. The cells wholly inside the
// lines go cell by cell, each cell's colours loaded once for all its lines; the
// first cell and the one after the last, cut by the lines' ends, and the
// cursor go line by line after them.
template <int CellWidth, bool Wide>
[[gnu::always_inline]] inline void DrawRow(const FrameSetup& setup, const RowCells& cells,
                                           const RowLines& lines) {
  const int columns = setup.Columns;
  const int lineWidth = columns * CellWidth;
  // Usually every line of the row is drawn with the same shift: the lines then
  // lie one image width apart and the glyph rows follow each other.
  // (A caller's own rows, such as a window's scaled ones, may lie further apart.)
  const std::ptrdiff_t stride = lines.Count > 1 ? lines.Line[1] - lines.Line[0] : lineWidth;
  bool uniform = true;
  for (int i = 0; i < lines.Count; ++i)
    uniform = uniform && lines.GlyphRow[i] == i && lines.Shift[i] == lines.Shift[0] &&
              lines.Line[i] == lines.Line[0] + i * stride;
  if (uniform) {
    uint32_t* start = lines.Line[0] + CellWidth - lines.Shift[0];
    for (int c = 1; c < columns; ++c, start += CellWidth) {
      const uint8_t* glyph = cells.Glyph[c];
      const CellColours<Wide> colours(cells, c);
      const uint32_t background = cells.Background[c][0], difference = cells.Difference[c][0];
      const uint32_t ninth = cells.Ninth[c];
      uint32_t* out = start;
#pragma GCC unroll 16
      for (int i = 0; i < lines.Count; ++i, out += stride) {
        const unsigned bits = glyph[i];
        colours.DrawEight(out, bits);
        if constexpr (CellWidth == 9) out[8] = background ^ (difference & (0u - (bits & ninth)));
      }
    }
  } else {
    uint32_t* starts[MaxCharHeight];
    for (int i = 0; i < lines.Count; ++i) starts[i] = lines.Line[i] + CellWidth - lines.Shift[i];
    for (int c = 1; c < columns; ++c) {
      const uint8_t* glyph = cells.Glyph[c];
      const size_t x = static_cast<size_t>(c - 1) * CellWidth;
      const CellColours<Wide> colours(cells, c);
      const uint32_t background = cells.Background[c][0], difference = cells.Difference[c][0];
      const uint32_t ninth = cells.Ninth[c];
      for (int i = 0; i < lines.Count; ++i) {
        const unsigned bits = glyph[lines.GlyphRow[i]];
        uint32_t* out = starts[i] + x;
        colours.DrawEight(out, bits);
        if constexpr (CellWidth == 9) out[8] = background ^ (difference & (0u - (bits & ninth)));
      }
    }
  }
  for (int i = 0; i < lines.Count; ++i) {
    const int shift = lines.Shift[i];
    const auto clipped = [&](int c) {
      DrawClipped(lines.Line[i], lineWidth, c * CellWidth - shift, CellWidth,
                  CellPattern<CellWidth>(cells, c, lines.GlyphRow[i]), cells.Background[c][0],
                  cells.Background[c][0] ^ cells.Difference[c][0]);
    };
    clipped(0);
    if (shift != 0) clipped(columns);
    const int glyphRow = lines.GlyphRow[i];
    if (cells.CursorColumn >= 0 && glyphRow >= setup.CursorFirst && glyphRow <= setup.CursorLast)
      DrawClipped(lines.Line[i], lineWidth, cells.CursorColumn * CellWidth - shift, CellWidth, ~0u,
                  cells.CursorColour, cells.CursorColour);
  }
}

template <int CellWidth, bool Wide>
[[gnu::always_inline]] inline void DrawFrame(const FrameSetup& setup, const pc::FrameRecord& frame,
                                             const uint8_t* memory, const Font& font,
                                             const Target& out) {
  static_assert(CellWidth == 8 || CellWidth == 9);
  RowCells cells;
  for (int top = 0, row = 0; top < out.Height; top += setup.CharHeight, ++row) {
    const int bottom = std::min(top + setup.CharHeight, out.Height);
    RowLines lines;
    for (int y = top; y < bottom; ++y) {
      uint32_t* line = out.Rows[y];
      if (frame.Blanked[y] != 0) {
        std::fill(line, line + out.Width, setup.Black);
        continue;
      }
      const int panning = frame.Panning[y];
      lines.Line[lines.Count] = line;
      lines.GlyphRow[lines.Count] = y - top;
      lines.Shift[lines.Count] = CellWidth == 8 ? panning & 7 : (panning < 8 ? panning + 1 : 0);
      ++lines.Count;
    }
    if (lines.Count == 0) continue;
    PrepareRow(setup, frame, memory, font, row, cells);
    DrawRow<CellWidth, Wide>(setup, cells, lines);
  }
}

using DrawFunction = void (*)(const FrameSetup&, const pc::FrameRecord&, const uint8_t*,
                              const Font&, const Target&);

void Draw8(const FrameSetup& s, const pc::FrameRecord& f, const uint8_t* m, const Font& font,
           const Target& out) {
  DrawFrame<8, false>(s, f, m, font, out);
}
void Draw9(const FrameSetup& s, const pc::FrameRecord& f, const uint8_t* m, const Font& font,
           const Target& out) {
  DrawFrame<9, false>(s, f, m, font, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same code compiled for AVX2, chosen at run time where the processor has it.
__attribute__((target("avx2"))) void Draw8Avx2(const FrameSetup& s, const pc::FrameRecord& f,
                                               const uint8_t* m, const Font& font,
                                               const Target& out) {
  DrawFrame<8, true>(s, f, m, font, out);
}
__attribute__((target("avx2"))) void Draw9Avx2(const FrameSetup& s, const pc::FrameRecord& f,
                                               const uint8_t* m, const Font& font,
                                               const Target& out) {
  DrawFrame<9, true>(s, f, m, font, out);
}
#else
constexpr DrawFunction Draw8Avx2 = Draw8;
constexpr DrawFunction Draw9Avx2 = Draw9;
#endif

DrawFunction Drawer(int charWidth) {
  const bool avx2 = simd::Chosen() == simd::Path::Avx2;
  if (charWidth == 9) return avx2 ? Draw9Avx2 : Draw9;
  return avx2 ? Draw8Avx2 : Draw8;
}

}  // namespace

void RenderFrame(const pc::FrameRecord& frame, const uint8_t* textMemory, Image& out) {
  RenderFrame(frame, textMemory, frame.CharHeight <= 14 ? EgaFont() : VgaFont(), out);
}

namespace {

FrameSetup SetUp(const pc::FrameRecord& frame, PixelOrder order) {
  FrameSetup setup{};
  setup.Columns = std::min<int>(frame.Columns, MaxColumns);
  setup.CharWidth = frame.CharWidth == 9 ? 9 : 8;
  setup.CharHeight = std::clamp<int>(frame.CharHeight, 1, MaxCharHeight);
  setup.BlinkMode = (frame.ModeControl & 0x08) != 0;
  setup.LineGraphics = (frame.ModeControl & 0x04) != 0;
  setup.BlinkOn = BlinkPhaseOn(frame.Number);
  setup.CursorShown = (frame.CursorStart & 0x20) == 0 && setup.BlinkOn;
  setup.CursorFirst = frame.CursorStart & 0x1F;
  setup.CursorLast = frame.CursorEnd & 0x1F;
  const auto word = [order](uint32_t rgb) {
    return order == PixelOrder::Xrgb
               ? rgb
               : 0xFF000000u | (rgb & 0xFFu) << 16 | (rgb & 0xFF00u) | rgb >> 16;
  };
  for (int i = 0; i < 16; ++i) setup.Colours[i] = word(PaletteColour(frame.Palette[i] & 0x3F));
  setup.Black = word(0);
  return setup;
}

}  // namespace

void FrameSize(const pc::FrameRecord& frame, int& width, int& height) {
  width = std::min<int>(frame.Columns, MaxColumns) * (frame.CharWidth == 9 ? 9 : 8);
  height = std::min<int>(frame.ScanLines, pc::MaxScanLines);
}

void RenderFrame(const pc::FrameRecord& frame, const uint8_t* textMemory, const Font& font,
                 Image& out) {
  FrameSize(frame, out.Width, out.Height);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  if (out.Width == 0) return;
  uint32_t* rows[pc::MaxScanLines];
  for (int y = 0; y < out.Height; ++y)
    rows[y] = out.Pixels.data() + static_cast<size_t>(y) * out.Width;
  RenderFrameRows(frame, textMemory, font, rows);
}

void RenderFrameRows(const pc::FrameRecord& frame, const uint8_t* textMemory, const Font& font,
                     uint32_t* const* rows, PixelOrder order) {
  static_assert(std::endian::native == std::endian::little, "RgbaBytes words are little-endian");
  const FrameSetup setup = SetUp(frame, order);
  Target target{rows, 0, 0};
  FrameSize(frame, target.Width, target.Height);
  if (target.Width == 0) return;
  Drawer(setup.CharWidth)(setup, frame, textMemory, font, target);
}

void RenderTextCells(const uint8_t* cells, int columns, int rows, const TextLook& look,
                     Image& out) {
  constexpr int LineHeight = 16;
  constexpr int TileRows = pc::MaxScanLines / LineHeight;
  const int width = look.CharWidth == 9 ? 9 : 8;
  out.Width = columns * width;
  out.Height = rows * LineHeight;
  out.Pixels.assign(static_cast<size_t>(out.Width) * out.Height, 0);
  std::vector<uint8_t> memory(2 * TextCells, 0);
  std::vector<uint32_t*> lines(pc::MaxScanLines);
  pc::FrameRecord frame;
  frame.Number = 1;
  frame.Adapter = pc::AdapterKind::Vga;
  frame.StartAddress = 0;
  frame.CharWidth = static_cast<uint8_t>(width);
  frame.CharHeight = LineHeight;
  frame.ModeControl = look.IceColours ? 0x04 : 0x0C;  // line graphics; blink unless iCE
  std::copy(std::begin(DefaultPalette), std::end(DefaultPalette), frame.Palette);
  frame.CursorStart = 0x20;
  // No panning: 0 for 8-dot characters, 8 for 9-dot ones (0-7 shift those by 1-8).
  std::fill(std::begin(frame.Panning), std::end(frame.Panning), width == 9 ? 8 : 0);
  for (int top = 0; top < rows; top += TileRows) {
    const int tileRows = std::min(TileRows, rows - top);
    for (int left = 0; left < columns; left += MaxColumns) {
      const int tileColumns = std::min(MaxColumns, columns - left);
      for (int r = 0; r < tileRows; ++r) {
        std::memcpy(memory.data() + 2 * r * tileColumns,
                    cells + 2 * (static_cast<size_t>(top + r) * columns + left),
                    2 * static_cast<size_t>(tileColumns));
      }
      frame.RowPitch = static_cast<uint16_t>(tileColumns);
      frame.Columns = static_cast<uint16_t>(tileColumns);
      frame.ScanLines = static_cast<uint16_t>(tileRows * LineHeight);
      for (int y = 0; y < frame.ScanLines; ++y) {
        lines[y] = out.Pixels.data() + static_cast<size_t>(top * LineHeight + y) * out.Width +
                   static_cast<size_t>(left) * width;
      }
      RenderFrameRows(frame, memory.data(), VgaFont(), lines.data());
    }
  }
}

void RenderPicture(const uint8_t* picture, Image& out) {
  RenderTextCells(picture, PictureColumns, PictureRows, TextLook{}, out);
}

}  // namespace render
