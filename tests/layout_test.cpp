// How the folders include each other. The program's display part (adapter
// registers, the virtual screen, the frame presentation) stands on the platform
// and the picture only, so nothing in it reaches back up into the scroller or
// the run sequence that use it. platform/host/ is the binding of platform.h to
// the emulated PC at its top and rooms below it, each including only itself and
// the rooms beneath it:
//   files < machine < render < record < frontend < binding < session, web
// where the binding (platform_impl.h, runtime, program_variables) is the top
// folder's own files, and the page (web) stands beside the session. The binding
// knows the program's picture (which --picture replaces); the session and the
// page read pictures with the picture tool's reader, and the page packs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Room {
  const char* Folder;                // under the source folder (its own files only)
  std::vector<std::string> Allowed;  // prefixes of what its files may include
};

// A binding header, named as the includes name it.
const std::vector<std::string> Binding = {"platform/host/platform_impl.h",
                                          "platform/host/runtime.h",
                                          "platform/host/program_variables.h"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Room Rooms[] = {
    {"display", {"display/", "platform/platform.h", "assets/"}},
    {"platform/host/files", {"platform/host/files/"}},
    {"platform/host/machine", {"platform/host/machine/"}},
    {"platform/host/render",
     {"platform/host/render/", "platform/host/machine/", "platform/host/files/"}},
    {"platform/host/record",
     {"platform/host/record/", "platform/host/render/", "platform/host/machine/",
      "platform/host/files/"}},
    {"platform/host/frontend",
     {"platform/host/frontend/", "platform/host/record/", "platform/host/render/",
      "platform/host/machine/", "platform/host/files/"}},
    {"platform/host",
     With({"platform/platform.h", "app/", "assets/intro_picture.h", "scroller/scroller_state.h",
           "platform/host/machine/", "platform/host/render/"},
          Binding)},
    {"platform/host/session",
     With({"platform/host/session/", "platform/host/frontend/", "platform/host/record/",
           "platform/host/render/", "platform/host/machine/", "platform/host/files/",
           "tools/picture/binary_text.h"},
          Binding)},
    {"platform/host/web",
     With({"platform/host/web/", "platform/host/session/", "platform/host/frontend/",
           "platform/host/render/", "platform/host/machine/", "platform/host/files/",
           "tools/picture/binary_text.h", "tools/picture/picture_pack.h"},
          Binding)},
};

void PrintTo(const Room& room, std::ostream* os) { *os << room.Folder; }

std::string NameOf(const Room& room) {
  std::string name = room.Folder;
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

class Layout : public testing::TestWithParam<Room> {};

TEST_P(Layout, EachFolderIncludesOnlyItselfAndWhatItStandsOn) {
  const Room& room = GetParam();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(INTRO_SOURCE_DIR) / room.Folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
    ++files;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("#include \"", 0) != 0) continue;
      const std::string header = line.substr(10, line.find('"', 10) - 10);
      bool allowed = false;
      for (const std::string& prefix : room.Allowed) allowed |= header.rfind(prefix, 0) == 0;
      EXPECT_TRUE(allowed) << room.Folder << "/" << entry.path().filename().string() << " includes "
                           << header;
    }
  }
  EXPECT_GE(files, 2) << room.Folder;
}

INSTANTIATE_TEST_SUITE_P(Rooms, Layout, testing::ValuesIn(Rooms),
                         [](const testing::TestParamInfo<Room>& row) { return NameOf(row.param); });

// The binding is the top folder's only code: every other concern has a room.
TEST(Layout, TheTopOfPlatformHostHoldsOnlyTheBinding) {
  for (const auto& entry : fs::directory_iterator(fs::path(INTRO_SOURCE_DIR) / "platform/host")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    const bool binding = name == "platform_impl.h" || name.rfind("runtime.", 0) == 0 ||
                         name.rfind("program_variables.", 0) == 0;
    EXPECT_TRUE(binding) << "platform/host/" << name << " belongs in a room";
  }
}

}  // namespace
