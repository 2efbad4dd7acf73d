// Turns text memory and a frame record into pixels.
//
// One renderer serves the snapshots, the window, the terminal's pixel fallback and
// the picture preview.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/frame_record.h"

namespace render {

// A code page 437 font, 8 dots wide; one byte per glyph row, bit 7 leftmost.
struct Font {
  int Height = 16;
  uint8_t Glyphs[256][32] = {};
};

// The VGA's 8 x 16 font and the EGA's 8 x 14 font, as a VGA BIOS holds them
// (code page 437). Both are taken at build time from the ROM image of Debian's
// vgabios package, the BIOS that Bochs runs, whose tables are those DOSBox and
// Bochs draw text with.
const Font& VgaFont();
const Font& EgaFont();

// Where the embedded fonts were taken from: the ROM image (its absolute path, as
// given when the build was configured) and the byte offsets of its tables.
struct FontSources {
  const char* Rom;
  unsigned VgaOffset;  // the 8 x 16 table
  unsigned EgaOffset;  // the 8 x 14 table
};
const FontSources& EmbeddedFontSources();

// 0xRRGGBB per pixel, row-major.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;

  uint32_t At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
};

// The attribute controller's palette as the BIOS sets it for mode 03h.
inline constexpr uint8_t DefaultPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                               0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// The colour of a 6-bit palette value (rgbRGB: bits 0-2 the primary blue, green,
// red worth AAh each, bits 3-5 the secondary ones worth 55h) through the DAC's
// power-on contents: 00h, 55h, AAh or FFh per component, 14h being brown (AA5500h).
constexpr uint32_t PaletteColour(uint8_t value) {
  const auto component = [value](int primary, int secondary) -> uint32_t {
    return ((value >> primary) & 1u) * 0xAAu + ((value >> secondary) & 1u) * 0x55u;
  };
  return component(2, 5) << 16 | component(1, 4) << 8 | component(0, 3);
}

// Blinking cells and the hardware cursor share one 32-frame cycle counted from
// displayed frame 1: frames 1-16 are the "on" half (blinking cells show their
// foreground, the cursor is drawn), frames 17-32 the "off" half, and so on.
constexpr bool BlinkPhaseOn(uint64_t frameNumber) { return ((frameNumber - 1) & 16) == 0; }

// Renders one displayed frame from `textMemory` (the adapter's 32 KB, cell n at
// byte 2n: character, attribute) into `out`, which becomes
// Columns x CharWidth by ScanLines pixels. Uses the EGA font for character heights
// up to 14 scan lines and the VGA font above.
//
// Per scan line y: text row y / CharHeight, glyph row y % CharHeight; the row's
// cells start at StartAddress + row x RowPitch and wrap within the 16,384 cells.
// Panning[y] shifts the line left (8-dot: by the value's low 3 bits; 9-dot: values
// 0-7 by value + 1 pixels, 8 and above by none), the pixels entering at the right
// coming from the cell after the last column. With 9-dot characters the 9th
// column of C0h-DFh repeats the 8th while line graphics (ModeControl bit 2) are
// on; otherwise it is background. Under blink mode (ModeControl bit 3) attribute
// bit 7 makes a cell blink and the background is bits 4-6 only; without it bit
// 7 is the background's intensity. The cursor (unless CursorStart bit 5 is set)
// fills glyph rows CursorStart..CursorEnd (low 5 bits each; none if start > end)
// of the cell at CursorAddress, wherever that cell is shown, across the whole
// cell width in the cell's foreground colour. Blanked[y] lines are black.
// Columns are limited to 256 and CharHeight to 1-32 (the widths of their CRTC
// registers); ScanLines to MaxScanLines.
void RenderFrame(const pc::FrameRecord& frame, const uint8_t* textMemory, Image& out);
void RenderFrame(const pc::FrameRecord& frame, const uint8_t* textMemory, const Font& font,
                 Image& out);

// The size RenderFrame gives a frame: Columns x CharWidth by ScanLines.
void FrameSize(const pc::FrameRecord& frame, int& width, int& height);

// How a pixel's colour lies in its 32-bit word: 0x00RRGGBB, or the bytes R, G,
// B, FFh in memory order as a canvas's image data holds them (on a
// little-endian machine the word 0xFFBBGGRR).
enum class PixelOrder : uint8_t { Xrgb, RgbaBytes };

// The same pixels drawn straight into the caller's scan lines: `rows[y]` (for
// each y below the frame's height) points at room for the frame's width in
// pixels. Rows may lie anywhere, e.g. in a window's surface with scaled rows
// left between them.
void RenderFrameRows(const pc::FrameRecord& frame, const uint8_t* textMemory, const Font& font,
                     uint32_t* const* rows, PixelOrder order = PixelOrder::Xrgb);

// How RenderTextCells draws cells: 8- or 9-dot VGA characters (9-dot: the 9th
// column of C0h-DFh repeats the 8th, of the others it is background, as with line
// graphics on), and attribute bit 7 either as blink in its "on" half (as mode 03h
// leaves it; the background is bits 4-6) or, with iCE colours, as the
// background's intensity.
struct TextLook {
  int CharWidth = 8;
  bool IceColours = false;
};

// Any number of text cells (`columns` x `rows`, character then attribute,
// row-major) as one image of columns x CharWidth by rows x 16 pixels: the VGA
// font, no panning, the default palette, no cursor. Drawn through RenderFrameRows
// in tiles of at most 256 columns and 30 rows.
void RenderTextCells(const uint8_t* cells, int columns, int rows, const TextLook& look, Image& out);

// The intro's picture (240 x 25 cells, 12,000 bytes) as one 1920 x 400 image:
// RenderTextCells with 8-dot characters and blink mode.
constexpr int PictureColumns = 240;
constexpr int PictureRows = 25;
constexpr int PictureBytes = PictureColumns * PictureRows * 2;
void RenderPicture(const uint8_t* picture, Image& out);

// Writes `image` as an 8-bit RGB PNG through host::OutputFile: a regular file
// appears complete or not at all (written under a unique temporary name in its
// folder, then renamed), a device or FIFO is written directly, a link is
// followed. On failure returns false with a message naming the file and the
// reason.
bool WritePng(const Image& image, const std::string& path, std::string& error);

// Reads a PNG of any 8-bit colour type as 0xRRGGBB pixels (alpha dropped), of
// at most `maxPixels` pixels. On failure returns false with a message naming
// the file and the reason.
constexpr int64_t MaxReadPixels = 100'000'000;
bool ReadPng(const std::string& path, Image& out, std::string& error,
             int64_t maxPixels = MaxReadPixels);
// The same from a PNG's bytes in memory (`name` for messages).
bool ReadPngBytes(const uint8_t* data, size_t size, const std::string& name, Image& out,
                  std::string& error, int64_t maxPixels = MaxReadPixels);

}  // namespace render
