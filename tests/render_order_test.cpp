// The renderer's pixel orders: the canvas order holds the same colours.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/render/renderer.h"

namespace {

TEST(RenderOrder, CanvasBytesHoldTheSameColoursAsXrgbWords) {
  // Every attribute, characters with dots and without, a blanked line, blink
  // off, panning and the cursor: each way a colour reaches a pixel.
  pc::FrameRecord frame;
  frame.Number = 20;  // blink "off" half
  frame.CharWidth = 9;
  frame.CursorAddress = 3;
  frame.Blanked[5] = 1;
  for (int y = 0; y < pc::MaxScanLines; ++y) frame.Panning[y] = static_cast<uint8_t>(y % 9);
  std::vector<uint8_t> text(32768);
  for (int cell = 0; cell < 2000; ++cell) {
    text[2 * cell] = static_cast<uint8_t>(cell * 7 % 256);
    text[2 * cell + 1] = static_cast<uint8_t>(cell % 256);
  }
  int width = 0, height = 0;
  render::FrameSize(frame, width, height);
  ASSERT_EQ(width, 720);
  std::vector<uint32_t> xrgb(static_cast<size_t>(width) * height);
  std::vector<uint32_t> canvas(xrgb.size(), 0x12345678u);
  std::vector<uint32_t*> xrgbRows, canvasRows;
  for (int y = 0; y < height; ++y) {
    xrgbRows.push_back(&xrgb[static_cast<size_t>(y) * width]);
    canvasRows.push_back(&canvas[static_cast<size_t>(y) * width]);
  }
  render::RenderFrameRows(frame, text.data(), render::VgaFont(), xrgbRows.data());
  render::RenderFrameRows(frame, text.data(), render::VgaFont(), canvasRows.data(),
                          render::PixelOrder::RgbaBytes);
  int differing = 0;
  for (size_t i = 0; i < xrgb.size(); ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&canvas[i]);
    const uint32_t rgb = xrgb[i];
    if (bytes[0] != (rgb >> 16 & 0xFF) || bytes[1] != (rgb >> 8 & 0xFF) ||
        bytes[2] != (rgb & 0xFF) || bytes[3] != 0xFF)
      ++differing;
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
