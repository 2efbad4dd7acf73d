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

// console-data's default8x16 (the VGA font) and the 8 x 14 font used for the EGA.
const Font& VgaFont();
const Font& EgaFont();

// 0xRRGGBB per pixel, row-major.
struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
};

// Renders one displayed frame from `textMemory` (the adapter's 32 KB, cell n at
// byte 2n: character, attribute).
void RenderFrame(const host::FrameRecord& frame, const uint8_t* textMemory, Image& out);

// Writes `image` as an RGB PNG. On failure returns false with a message.
bool WritePng(const Image& image, const std::string& path, std::string& error);

}  // namespace render
