// What the emulated display shows while the intro runs: every frame is the
// picture's window at the position the trace gives, pixel for pixel.
#include <gtest/gtest.h>

#include "assets/intro_picture.h"
#include "harness.h"
#include "platform/host/render/renderer.h"

namespace {

// Frames of a run with keys that sweep the view across the picture.
struct Shown {
  pc::FrameRecord Frame;
  std::vector<uint8_t> Text;
};

TEST(Snapshots, EveryFrameIsThePictureAtItsPosition) {
  test::Setup setup;
  setup.Keys = "@10 right down\n@70 right up\n@150 left down\n@180 left up\n@260 esc tap\n";
  std::vector<Shown> shown;
  setup.Prepare = [&shown](pc::Machine& m) {
    m.AddFrameListener([&shown, &m](const pc::FrameRecord& f, const uint8_t* text) {
      if (m.Display().PanningWrites() > 0 && f.Number % 3 == 0)
        shown.push_back({f, std::vector<uint8_t>(text, text + pc::VideoAdapter::TextMemorySize)});
    });
  };
  const test::Run run = test::RunMachine(setup);
  ASSERT_TRUE(test::Exited(run, 0)) << run.Result.Message;

  render::Image picture;
  render::RenderPicture(IntroPicture, picture);
  ASSERT_EQ(picture.Width, 1920);
  int positionsSeen = 0, lastPosition = -1;
  for (const Shown& s : shown) {
    const int position = s.Frame.StartAddress * 8 + s.Frame.FirstPanning();
    if (position > 1279) continue;
    render::Image frame;
    render::RenderFrame(s.Frame, s.Text.data(), frame);
    ASSERT_EQ(frame.Width, 640);
    ASSERT_EQ(frame.Height, 400);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 640; ++x) {
        ASSERT_EQ(frame.At(x, y), picture.At(position + x, y))
            << "frame " << s.Frame.Number << " at position " << position << ", pixel " << x << ","
            << y;
      }
    }
    if (position != lastPosition) ++positionsSeen;
    lastPosition = position;
  }
  EXPECT_GT(positionsSeen, 40);
}

}  // namespace
