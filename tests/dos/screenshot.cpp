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

host::FrameRecord IntroFrame(host::AdapterKind adapter, uint16_t start, bool blinkOn,
                             uint8_t panning) {
  const bool ega = adapter == host::AdapterKind::Ega;
  host::FrameRecord frame;
  frame.Number = blinkOn ? 1 : 17;
  frame.Adapter = adapter;
  frame.StartAddress = start;
  frame.RowPitch = VirtualColumns;
  frame.Columns = 80;
  frame.CharWidth = 8;
  frame.CharHeight = ega ? 14 : 16;
  frame.ScanLines = static_cast<uint16_t>(Rows * frame.CharHeight);
  frame.ModeControl = 0x0C;
  std::memcpy(frame.Palette, render::DefaultPalette, sizeof frame.Palette);
  frame.CursorAddress = 200 * 80;
  for (uint8_t& line : frame.Panning) line = panning;
  return frame;
}

void RenderIntroFrame(const uint8_t* picture, host::AdapterKind adapter, uint16_t start,
                      bool blinkOn, uint8_t panning, render::Image& out) {
  std::vector<uint8_t> memory(TextMemoryBytes);
  for (int i = 0; i < TextMemoryBytes; i += 2) {
    memory[i] = 0x20;
    memory[i + 1] = 0x07;
  }
  std::memcpy(memory.data(), picture, PictureBytes);
  render::RenderFrame(IntroFrame(adapter, start, blinkOn, panning), memory.data(), out);
}

uint32_t DosBoxColour(host::AdapterKind adapter, uint32_t colour) {
  constexpr uint32_t Brown = render::PaletteColour(0x14);
  if (adapter == host::AdapterKind::Ega && colour == Brown) return render::PaletteColour(0x06);
  return colour;
}

ScreenshotMatch MatchScreenshot(const render::Image& shot, const uint8_t* picture,
                                host::AdapterKind adapter) {
  ScreenshotMatch best;
  best.Differences = -1;
  const host::FrameRecord shape = IntroFrame(adapter, 0, true);
  if (shot.Width != shape.Columns * shape.CharWidth || shot.Height != shape.ScanLines) return best;
  const bool blinking = HasBlinkingCells(picture);
  constexpr uint32_t Colour6 = render::PaletteColour(render::DefaultPalette[6]);
  render::Image frame;
  for (int phase = 0; phase < (blinking ? 2 : 1); ++phase) {
    const bool blinkOn = phase == 0;
    for (uint16_t start = 0; start <= 159; ++start) {
      RenderIntroFrame(picture, adapter, start, blinkOn, 0, frame);
      long differences = 0;
      long colour6 = 0;
      for (size_t i = 0; i < frame.Pixels.size(); ++i) {
        colour6 += frame.Pixels[i] == Colour6;
        differences += shot.Pixels[i] != DosBoxColour(adapter, frame.Pixels[i]);
      }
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
