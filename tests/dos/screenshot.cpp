#include "tests/dos/screenshot.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace dos_test {

namespace {

constexpr int VirtualColumns = 240;
constexpr int Rows = 25;
constexpr int PictureBytes = VirtualColumns * Rows * 2;
constexpr int TextMemoryBytes = 32 * 1024;

bool HasBlinkingCells(const uint8_t* picture) {
  for (int i = 1; i < PictureBytes; i += 2)
    if ((picture[i] & 0x80) != 0) return true;
  return false;
}

}  // namespace

bool FontsDiffer(uint8_t character) {
  return character == 0x2D || character == 0x30 || character == 0x40 || character == 0xF4;
}

host::FrameRecord IntroFrame(uint16_t start, bool blinkOn, uint8_t panning) {
  host::FrameRecord frame;
  frame.Number = blinkOn ? 1 : 17;
  frame.Adapter = host::AdapterKind::Vga;
  frame.StartAddress = start;
  frame.RowPitch = VirtualColumns;
  frame.Columns = 80;
  frame.ScanLines = 400;
  frame.CharWidth = 8;
  frame.CharHeight = 16;
  frame.ModeControl = 0x0C;
  std::memcpy(frame.Palette, render::DefaultPalette, sizeof frame.Palette);
  frame.CursorAddress = 200 * 80;
  for (uint8_t& line : frame.Panning) line = panning;
  return frame;
}

void RenderIntroFrame(const uint8_t* picture, uint16_t start, bool blinkOn, uint8_t panning,
                      render::Image& out) {
  std::vector<uint8_t> memory(TextMemoryBytes);
  for (int i = 0; i < TextMemoryBytes; i += 2) {
    memory[i] = 0x20;
    memory[i + 1] = 0x07;
  }
  std::memcpy(memory.data(), picture, PictureBytes);
  render::RenderFrame(IntroFrame(start, blinkOn, panning), memory.data(), render::VgaFont(), out);
}

ScreenshotMatch MatchScreenshot(const render::Image& shot, const uint8_t* picture) {
  ScreenshotMatch best;
  best.Differences = -1;
  if (shot.Width != 640 || shot.Height != 400) return best;
  const bool blinking = HasBlinkingCells(picture);
  render::Image frame;
  for (int phase = 0; phase < (blinking ? 2 : 1); ++phase) {
    const bool blinkOn = phase == 0;
    for (uint16_t start = 0; start <= 159; ++start) {
      RenderIntroFrame(picture, start, blinkOn, 0, frame);
      long differences = 0;
      long compared = 0;
      for (int y = 0; y < 400; ++y) {
        const int row = y / 16;
        for (int x = 0; x < 640; ++x) {
          const int column = start + x / 8;
          if (FontsDiffer(picture[2 * (row * VirtualColumns + column)])) continue;
          ++compared;
          if (shot.At(x, y) != frame.At(x, y)) ++differences;
        }
      }
      if (best.Differences < 0 || differences < best.Differences) {
        best.Start = start;
        best.BlinkOn = blinkOn;
        best.Differences = differences;
        best.Compared = compared;
        best.Found = differences == 0;
      }
      if (best.Found) return best;
    }
  }
  return best;
}

bool ReadPng(const std::string& path, render::Image& out, std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    error = path + ": " + image.message;
    return false;
  }
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) {
    error = path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  out.Width = static_cast<int>(image.width);
  out.Height = static_cast<int>(image.height);
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  for (size_t i = 0; i < out.Pixels.size(); ++i) {
    out.Pixels[i] = static_cast<uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
  }
  return true;
}

}  // namespace dos_test
