// Key scripts: how text splits into lines and words.
#include <gtest/gtest.h>

#include "platform/host/session/key_script.h"

namespace {

using Action = pc::KeyEvent::Kind;

TEST(KeyScriptText, LinesAndWordsSplitAtAnyWhiteSpace) {
  const struct {
    const char* Name;
    const char* Text;
    // One entry per scheduled key, in script order: a tap schedules two keys on the same frame, so
    // "@2 esc tap" gives 2, 2, while a down or an up gives one.
    std::vector<uint64_t> Frames;
  } cases[] = {
      {"tabs and CR LF line ends", "\t@1\tright\tdown\r\n@2 esc tap\r\n", {1, 2, 2}},
      {"a last line without its newline", "@1 esc tap\n@3 right up", {1, 1, 3}},
      {"blank lines, spaces only, comments only", "\n   \n# all\n\f\v\n@4 kp6 down\n", {4}},
      {"nothing at all", "", {}},
      {"one newline", "\n", {}},
  };
  for (const auto& c : cases) {
    std::vector<pc::ScheduledKey> keys;
    std::string error;
    ASSERT_TRUE(host::ParseKeyScript(c.Text, "s", keys, error)) << c.Name << ": " << error;
    std::vector<uint64_t> frames;
    for (const pc::ScheduledKey& k : keys) frames.push_back(k.Frame);
    EXPECT_EQ(frames, c.Frames) << c.Name;
  }
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  // Bytes on one line stay together as a single Send, and the trailing spaces and CR add no empty
  // word.
  ASSERT_TRUE(host::ParseKeyScript("@7 0xE0\t0x4D  \r", "s", keys, error)) << error;
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].What, Action::Send);
  EXPECT_EQ(keys[0].Bytes, (std::vector<uint8_t>{0xE0, 0x4D}));
}

TEST(KeyScriptText, LinesAreCountedAtNewlinesOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"@1 esc tap\r\n\r\n@x esc tap\n", "s:3:"},
      {"@1 esc tap\n\n\n\n@2 esc", "s:5:"},
      {"@1 esc\rtap\n@2 esc nap\n", "s:2:"},  // a lone CR is white space, not a line end
  };
  for (const auto& [text, where] : cases) {
    std::vector<pc::ScheduledKey> keys;
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(text, "s", keys, error)) << text;
    // Searching back from position 0 matches only at the very start, which leaves the rest of the
    // message's wording free.
    EXPECT_EQ(error.rfind(where, 0), 0u) << text << " -> " << error;
  }
}

}  // namespace
