// The PNG reader on any bytes: an image it takes has the size it says, and
// written again and read back it is the same pixels; anything else is refused
// with a message naming it.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/host/render/renderer.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/scratch.h"

namespace {

// Where the images taken are written again (removed at exit).
const std::string& Folder() {
  static const test::Scratch scratch;
  static const std::string folder = scratch.Path().string();
  FUZZ_CHECK(!folder.empty());
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small images only: a large one is no different, only slower.
  constexpr int64_t MaxPixels = 1 << 18;
  render::Image image;
  std::string error;
  if (!render::ReadPngBytes(data, size, "fuzz.png", image, error, MaxPixels)) {
    FUZZ_CHECK(error.rfind("fuzz.png: ", 0) == 0 && error.size() > 10);
    return 0;
  }
  FUZZ_CHECK(image.Width > 0 && image.Height > 0);
  FUZZ_CHECK(static_cast<int64_t>(image.Width) * image.Height <= MaxPixels);
  FUZZ_CHECK(image.Pixels.size() == static_cast<size_t>(image.Width) * image.Height);
  for (uint32_t pixel : image.Pixels) FUZZ_CHECK(pixel <= 0xFFFFFF);
  const std::string path = Folder() + "/again.png";
  FUZZ_CHECK(render::WritePng(image, path, error));
  render::Image again;
  FUZZ_CHECK(render::ReadPng(path, again, error));
  unlink(path.c_str());
  FUZZ_CHECK(again.Width == image.Width && again.Height == image.Height);
  FUZZ_CHECK(again.Pixels == image.Pixels);
  return 0;
}
