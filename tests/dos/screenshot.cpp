/*
 * Finds which frame of the scrolling picture a screenshot shows, by rendering the candidates and
 * comparing pixels. IntroFrame describes a candidate's registers, and the renderer draws it from
 * text memory that holds the picture and blanks. MatchScreenshot tries the start addresses for one
 * shot, on either adapter, while MatchPannedScreenshots takes many shots and tries every panning
 * step too. Both report the closest frame when none is equal, and a position of -1 for a shot of
 * the wrong size. Shots with 6-bit colours have to go through MapSixBitColours before they are
 * matched.
 */
#include "tests/dos/screenshot.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dos_test {

namespace {

constexpr int VirtualColumns = 240;
constexpr int Rows = 25;
// 12,000 bytes, a character and an attribute for each cell. This many are read from every picture
// passed in, so the caller's buffer must be at least that long.
constexpr int PictureBytes = VirtualColumns * Rows * 2;
constexpr int TextMemoryBytes = 32 * 1024;

bool HasBlinkingCells(const uint8_t* picture) {
  // Attributes are the odd bytes, and their bit 7 asks for blinking.
  for (int i = 1; i < PictureBytes; i += 2)
    if ((picture[i] & 0x80) != 0) return true;
  return false;
}

}  // namespace

pc::FrameRecord IntroFrame(pc::AdapterKind adapter, uint16_t start, bool blinkOn, uint8_t panning,
                           bool ice) {
  const bool ega = adapter == pc::AdapterKind::Ega;
  pc::FrameRecord frame;
  // The frame number is the one place where the blink phase enters the record.
  frame.Number = blinkOn ? 1 : 17;
  frame.Adapter = adapter;
  frame.StartAddress = start;
  frame.RowPitch = VirtualColumns;
  frame.Columns = 80;
  frame.CharWidth = 8;
  frame.CharHeight = ega ? 14 : 16;
  frame.ScanLines = static_cast<uint16_t>(Rows * frame.CharHeight);
  // Bit 3 of the attribute controller's mode register turns blinking on; with it clear, bit 7 of
  // an attribute selects a bright background.
  frame.ModeControl = ice ? 0x04 : 0x0C;
  std::memcpy(frame.Palette, render::DefaultPalette, sizeof frame.Palette);
  // Cell 16,000 lies far beyond the last cell that can show, 24 * 240 + 159 + 80 = 5,999.
  frame.CursorAddress = 200 * 80;
  for (uint8_t& line : frame.Panning) line = panning;
  return frame;
}

void RenderIntroFrame(const uint8_t* picture, pc::AdapterKind adapter, uint16_t start, bool blinkOn,
                      uint8_t panning, render::Image& out, bool ice) {
  std::vector<uint8_t> memory(TextMemoryBytes);
  // Blanks go in first, and the picture then covers the first 6,000 of the 16,384 cells.
  for (int i = 0; i < TextMemoryBytes; i += 2) {
    memory[i] = 0x20;
    memory[i + 1] = 0x07;
  }
  std::memcpy(memory.data(), picture, PictureBytes);
  render::RenderFrame(IntroFrame(adapter, start, blinkOn, panning, ice), memory.data(), out);
}

uint32_t DosBoxColour(pc::AdapterKind adapter, uint32_t colour) {
  constexpr uint32_t Brown = render::PaletteColour(0x14);
  if (adapter == pc::AdapterKind::Ega && colour == Brown) return render::PaletteColour(0x06);
  return colour;
}

ScreenshotMatch MatchScreenshot(const render::Image& shot, const uint8_t* picture,
                                pc::AdapterKind adapter, bool ice, bool rgb565) {
  // Rgb565 only masks bits, so applied to all ones it yields its own mask. It is put on our pixels
  // alone; the shot must already have the reduced colours.
  const uint32_t mask = rgb565 ? Rgb565(0xFFFFFFFFu) : 0xFFFFFFFFu;
  ScreenshotMatch best;
  // Stays -1 if nothing is compared, which tells a shot of the wrong size from one with 0
  // differences.
  best.Differences = -1;
  const pc::FrameRecord shape = IntroFrame(adapter, 0, true);
  // The loop below indexes the shot with the frame's pixel count, so the sizes have to agree
  // first.
  if (shot.Width != shape.Columns * shape.CharWidth || shot.Height != shape.ScanLines) return best;
  const bool blinking = !ice && HasBlinkingCells(picture);
  constexpr uint32_t Colour6 = render::PaletteColour(render::DefaultPalette[6]);
  render::Image frame;
  // Without blinking cells both phases look the same, and one pass of 160 frames does instead of
  // two.
  for (int phase = 0; phase < (blinking ? 2 : 1); ++phase) {
    const bool blinkOn = phase == 0;
    for (uint16_t start = 0; start <= 159; ++start) {
      RenderIntroFrame(picture, adapter, start, blinkOn, 0, frame, ice);
      long differences = 0;
      long colour6 = 0;
      for (size_t i = 0; i < frame.Pixels.size(); ++i) {
        colour6 += frame.Pixels[i] == Colour6;
        differences += shot.Pixels[i] != (DosBoxColour(adapter, frame.Pixels[i]) & mask);
      }
      // Only a strictly smaller count replaces the best, so among equally close frames the first
      // tried stays: blink on before off, then the lowest start.
      if (best.Differences < 0 || differences < best.Differences) {
        best.Start = start;
        best.BlinkOn = blinkOn;
        best.Differences = differences;
        best.Compared = static_cast<long>(frame.Pixels.size());
        best.Colour6 = colour6;
        best.Found = differences == 0;
      }
      if (best.Found) return best;
    }
  }
  return best;
}

namespace {

// 160 start addresses times 8 panning steps.
constexpr int Positions = 1280;
constexpr int ShownCells = 81;  // with panning, part of the cell after the 80th shows

// Which of the shown cells (25 rows of 81 from the start address) are left out.
void ExcludedCells(const uint8_t* memory, int start, bool (&excluded)[Rows][ShownCells]) {
  for (int row = 0; row < Rows; ++row)
    for (int c = 0; c < ShownCells; ++c) {
      const int cell = (row * VirtualColumns + start + c) % (TextMemoryBytes / 2);
      excluded[row][c] = memory[2 * cell] == 0 && memory[2 * cell + 1] == 0;
    }
}

// Compares `shot` with `frame` outside the excluded cells; stops at the first
// difference unless `count` is set. Returns the differences, and the pixels
// compared in `compared`.
long Compare(const render::Image& shot, const render::Image& frame, int panning,
             const bool (&excluded)[Rows][ShownCells], bool count, long& compared) {
  long differences = 0;
  compared = 0;
  for (int y = 0; y < 400; ++y) {
    const bool* cells = excluded[y / 16];
    const uint32_t* a = &shot.Pixels[static_cast<size_t>(y) * 640];
    const uint32_t* b = &frame.Pixels[static_cast<size_t>(y) * 640];
    for (int x = 0; x < 640; ++x) {
      // Panning moves the picture left, so pixel 639 at panning 7 belongs to cell 646 / 8 = 80,
      // the 81st.
      if (cells[(x + panning) / 8]) continue;
      ++compared;
      if (a[x] != b[x]) {
        ++differences;
        // After this early return compared covers only the pixels up to the difference, so it is
        // of use only for an equal frame or when counting.
        if (!count) return differences;
      }
    }
  }
  return differences;
}

}  // namespace

std::vector<PannedMatch> MatchPannedScreenshots(const std::vector<render::Image>& shots,
                                                const uint8_t* picture) {
  std::vector<PannedMatch> matches(shots.size());
  std::vector<uint8_t> memory(TextMemoryBytes);
  for (int i = 0; i < TextMemoryBytes; i += 2) {
    memory[i] = 0x20;
    memory[i + 1] = 0x07;
  }
  std::memcpy(memory.data(), picture, PictureBytes);
  const int phases = HasBlinkingCells(picture) ? 2 : 1;
  size_t open = 0;
  // Counts only shots of the right size. The others are skipped below, and would otherwise keep
  // the first pass from ending early.
  for (const render::Image& shot : shots) open += shot.Width == 640 && shot.Height == 400;
  // Every candidate frame once; each screenshot not yet placed is compared with
  // it until its first differing pixel. A second pass finds the closest frame
  // of those placed nowhere.
  render::Image frame;
  bool excluded[Rows][ShownCells];
  for (int pass = 0; pass < 2 && open > 0; ++pass) {
    const bool counting = pass == 1;
    // The first pass ends once every shot is placed. The second never lowers open and goes through
    // all the frames, as any of them may be the closest.
    for (int phase = 0; phase < phases && (counting || open > 0); ++phase) {
      for (int position = 0; position < Positions && (counting || open > 0); ++position) {
        // Position 13 is start 1 with panning 5; the last, 1279, is start 159 with panning 7.
        const int start = position / 8, panning = position % 8;
        render::RenderFrame(IntroFrame(pc::AdapterKind::Vga, static_cast<uint16_t>(start),
                                       phase == 0, static_cast<uint8_t>(panning)),
                            memory.data(), frame);
        ExcludedCells(memory.data(), start, excluded);
        for (size_t i = 0; i < shots.size(); ++i) {
          PannedMatch& match = matches[i];
          if (match.Found || shots[i].Width != 640 || shots[i].Height != 400) continue;
          long compared = 0;
          const long differences = Compare(shots[i], frame, panning, excluded, counting, compared);
          if (!counting && differences == 0) {
            match = PannedMatch{true, position, 0, compared};
            --open;
          } else if (counting && (match.Position < 0 || differences < match.Differences)) {
            // A negative Position marks a shot with no candidate yet, so the first frame counted
            // is taken whatever its differences.
            match = PannedMatch{false, position, differences, compared};
          }
        }
      }
    }
  }
  return matches;
}

void MapSixBitColours(render::Image& shot) {
  for (uint32_t& pixel : shot.Pixels) {
    uint32_t mapped = 0;
    // Each component is scaled by itself: A8h is 168 * 255 / 252 = 170, AAh. A value above FCh
    // would exceed 255 (FDh gives 256) and spill into the next component, hence the cap.
    for (int shift = 0; shift < 24; shift += 8)
      mapped |= std::min(((pixel >> shift) & 0xFFu) * 255 / 252, 255u) << shift;
    pixel = mapped;
  }
}

}  // namespace dos_test
