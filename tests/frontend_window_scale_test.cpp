#include <gtest/gtest.h>

#include "platform/host/frontend/window_scale.h"

namespace {

struct ScaleCase {
  const char* Desktop;
  int UsableWidth, UsableHeight;
  int Width, Height;  // the picture: 640 x 480 at 4:3, 640 x 400 square
  int Scale;
};

// The window without --scale: the largest whole multiple whose window, title
// bar included, fits the desktop's usable area.
TEST(WindowScale, TheLargestWholeMultipleThatFits) {
  const ScaleCase cases[] = {
      {"1280 x 1024, no panel", 1280, 1024, 640, 480, 2},
      {"1280 x 1024, square pixels", 1280, 1024, 640, 400, 2},
      {"1280 x 1024 with a 40-pixel panel", 1280, 984, 640, 480, 1},
      {"1920 x 1080 with a panel", 1920, 1050, 640, 480, 2},
      {"1920 x 1200, square pixels: 3x would leave no title bar", 1920, 1200, 640, 400, 2},
      {"1920 x 1248, square pixels", 1920, 1248, 640, 400, 3},
      {"1366 x 768", 1366, 768, 640, 480, 1},
      {"3840 x 2160", 3840, 2160, 640, 480, 4},
      {"a desktop smaller than the picture", 800, 500, 640, 480, 1},
      {"no usable area", 0, 0, 640, 480, 1},
  };
  for (const ScaleCase& c : cases)
    EXPECT_EQ(frontend::DefaultWindowScale(c.UsableWidth, c.UsableHeight, c.Width, c.Height),
              c.Scale)
        << c.Desktop;
}

}  // namespace
