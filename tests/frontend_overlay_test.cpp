// The window's overlay: a line for a moment, a mark while paused or recording,
// drawn in a box only when something changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/host/frontend/overlay.h"

namespace {

using frontend::Overlay;

// Compares whole 32-bit values, so a pixel counts only if its top byte is zero too, like that of
// the edge colour 0x808080.
int Count(const render::Image& image, uint32_t colour) {
  return static_cast<int>(std::count(image.Pixels.begin(), image.Pixels.end(), colour));
}

TEST(Overlay, ALineForAMomentThenTheMarkAlone) {
  Overlay overlay;
  render::Image image;
  EXPECT_TRUE(overlay.Draw(1000, 1, image)) << "the first draw";
  EXPECT_EQ(image.Width, 0) << "nothing to show";
  EXPECT_FALSE(overlay.Draw(1100, 1, image)) << "nothing changed";

  overlay.Say("speed 2x", 2000);
  ASSERT_TRUE(overlay.Draw(2000, 1, image));
  EXPECT_EQ(image.Width, 8 * 8 + 8) << "eight characters and the padding";
  EXPECT_EQ(image.Height, 16 + 8);
  EXPECT_EQ(image.At(0, 0), 0x808080u) << "the edge";
  EXPECT_GT(Count(image, 0xFFFFFF), 50) << "the text";
  // The line's last millisecond: at the Say time plus LineMilliseconds exactly, checked further
  // down, it is gone.
  EXPECT_FALSE(overlay.Draw(2000 + Overlay::LineMilliseconds - 1, 1, image)) << "still up";

  overlay.Mark(true, true);
  ASSERT_TRUE(overlay.Draw(2100, 1, image)) << "the marks came";
  // Fifteen cells of 8 pixels and 8 of padding make 128 pixels; the line said at 2000 still counts
  // here.
  EXPECT_EQ(image.Width, (1 + 1 + 3 + 2 + 8) * 8 + 8) << "pause, blank, REC, two blanks, line";
  EXPECT_GT(Count(image, 0xFF5555), 20) << "REC in red";

  ASSERT_TRUE(overlay.Draw(2000 + Overlay::LineMilliseconds, 1, image)) << "the line went";
  EXPECT_EQ(image.Width, 5 * 8 + 8) << "only the marks";
  overlay.Mark(false, false);
  ASSERT_TRUE(overlay.Draw(5000, 1, image));
  EXPECT_EQ(image.Width, 0) << "nothing left";
}

TEST(Overlay, ScaledAndLongLinesCut) {
  Overlay overlay;
  render::Image image;
  overlay.Say(std::string(200, 'x'), 0);
  ASSERT_TRUE(overlay.Draw(0, 2, image));
  EXPECT_EQ(image.Width, (48 * 8 + 8) * 2) << "48 characters at most, twice the size";
  EXPECT_EQ(image.Height, (16 + 8) * 2);
  // The time and the line are the same as before, so the scale alone must count as a change.
  ASSERT_TRUE(overlay.Draw(0, 3, image)) << "a new scale draws it again";
  EXPECT_EQ(image.Height, (16 + 8) * 3);
  // A scale of 99 is cut to 4, which gives 96 pixels of height. The scale before was 3, so the cut
  // value still differs and Draw returns true.
  ASSERT_TRUE(overlay.Draw(0, 99, image));
  EXPECT_EQ(image.Height, (16 + 8) * 4) << "at most 4 times";
}

}  // namespace
