// How the program's folders include each other: the display part (adapter
// registers, the virtual screen, the frame presentation) stands on the platform
// and the picture only, so nothing in it reaches back up into the scroller or the
// run sequence that use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Layout, DisplayIncludesOnlyThePlatformThePictureAndItself) {
  const fs::path display = fs::path(INTRO_SOURCE_DIR) / "display";
  int files = 0;
  for (const auto& entry : fs::directory_iterator(display)) {
    std::ifstream in(entry.path());
    ++files;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("#include \"", 0) != 0) continue;
      const std::string header = line.substr(10, line.find('"', 10) - 10);
      const bool allowed = header.rfind("display/", 0) == 0 || header.rfind("platform/", 0) == 0 ||
                           header.rfind("assets/", 0) == 0;
      EXPECT_TRUE(allowed) << entry.path().filename().string() << " includes " << header;
    }
  }
  EXPECT_GE(files, 6);
}

}  // namespace
