// The emulated machine's command line, key scripts and trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/key_script.h"
#include "platform/host/options.h"
#include "platform/host/session.h"

namespace {

namespace fs = std::filesystem;

bool Parse(std::vector<const char*> args, host::Options& options, std::string& error) {
  args.insert(args.begin(), "intro");
  return host::ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(Options, GoodOnes) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"--display=none", "--adapter=ega", "--keys=k.txt", "--frames=12", "--trace=-",
                     "--snapshot=5:a.png", "--snapshot=9:b.png", "--dos-break=on"},
                    o, error))
      << error;
  EXPECT_EQ(o.Adapter, host::AdapterKind::Ega);
  EXPECT_EQ(o.KeysPath, "k.txt");
  EXPECT_EQ(o.Frames, 12u);
  EXPECT_EQ(o.TracePath, "-");
  ASSERT_EQ(o.Snapshots.size(), 2u);
  EXPECT_EQ(o.Snapshots[1].Frame, 9u);
  EXPECT_EQ(o.Snapshots[1].Path, "b.png");
  EXPECT_TRUE(o.DosBreak);
  ASSERT_TRUE(Parse({"--adapter=mda"}, o, error)) << error;
  EXPECT_EQ(o.Adapter, host::AdapterKind::Mda);
}

TEST(Options, BadOnesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"--adapter=cga", "cga"},
      {"--frames=0", "--frames"},
      {"--frames=12x", "12x"},
      {"--snapshot=5", "--snapshot"},
      {"--snapshot=x:a.png", "x:a.png"},
      {"--bogus=1", "--bogus"},
      {"--keys", "--keys"},
      {"extra", "extra"},
      {"--dos-break=maybe", "maybe"},
  };
  for (const auto& [arg, named] : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse({arg}, o, error)) << arg;
    EXPECT_NE(error.find(named), std::string::npos) << arg << " -> " << error;
  }
}

TEST(KeyScript, EventsInFileOrder) {
  std::vector<host::ScheduledKey> keys;
  std::string error;
  ASSERT_TRUE(
      host::ParseKeyScript("# hold Right\n@10 right down  # the arrow\n\n@0 esc tap\n"
                           "@3 0xE0 0x4B up\n@4 0x2A 0xAA\n@5 kp4 down\n",
                           "s", keys, error))
      << error;
  ASSERT_EQ(keys.size(), 6u);
  using A = host::ScheduledKey::Action;
  EXPECT_EQ(keys[0].Frame, 10u);
  EXPECT_EQ(keys[0].What, A::Down);
  EXPECT_EQ(keys[0].Bytes, (std::vector<uint8_t>{0xE0, 0x4D}));
  EXPECT_EQ(keys[1].What, A::Down);  // tap: down, then up at the same moment
  EXPECT_EQ(keys[2].What, A::Up);
  EXPECT_EQ(keys[2].Bytes, std::vector<uint8_t>{0x01});
  EXPECT_EQ(keys[3].Bytes, (std::vector<uint8_t>{0xE0, 0x4B}));
  EXPECT_EQ(keys[4].What, A::Send);
  EXPECT_EQ(keys[5].Bytes, std::vector<uint8_t>{0x4B});
}

TEST(KeyScript, MalformedLinesAreNamed) {
  const std::pair<const char*, const char*> cases[] = {
      {"@1 right down\nright down\n", "s:2:"},
      {"@x esc tap\n", "s:1:"},
      {"@5\n", "s:1:"},
      {"@5 esc\n", "s:1:"},
      {"@5 escape tap\n", "escape"},
      {"@5 0xE0 0x4G down\n", "0x4G"},
      {"@5 esc push\n", "push"},
  };
  for (const auto& [text, named] : cases) {
    std::vector<host::ScheduledKey> keys;
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(text, "s", keys, error)) << text;
    EXPECT_NE(error.find(named), std::string::npos) << text << " -> " << error;
    EXPECT_TRUE(keys.empty());
  }
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  void Write(const char* name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  std::string Read(const char* name) const {
    std::ifstream in(Path(name));
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(Session, BadKeyScriptRunsNothingAndWritesNothing) {
  Write("bad.keys", "@1 right down\n@2 rigth up\n");
  host::Options o;
  o.Display = "none";  // headless, on the virtual clock
  o.KeysPath = Path("bad.keys");
  o.TracePath = Path("trace.txt");
  o.Snapshots.push_back({5, Path("five.png")});
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 2);
  std::rewind(err);
  char message[256] = {};
  ASSERT_NE(std::fgets(message, sizeof message, err), nullptr);
  EXPECT_NE(std::string(message).find("bad.keys:2:"), std::string::npos) << message;
  std::fclose(err);
  EXPECT_FALSE(fs::exists(Path("trace.txt")));
  EXPECT_FALSE(fs::exists(Path("five.png")));
}

TEST_F(Session, TraceFileHoldsEveryFrameFromTheFirstPanningWrite) {
  Write("s.keys", "@10 right down\n@110 right up\n@200 esc tap\n");
  host::Options o;
  o.Display = "none";  // headless, on the virtual clock
  o.KeysPath = Path("s.keys");
  o.TracePath = Path("trace.txt");
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(host::RunSession(o, err), 0);
  std::fclose(err);
  std::istringstream trace(Read("trace.txt"));
  uint64_t frame, start, panning, position, expected = 2, lines = 0;
  while (trace >> frame >> start >> panning >> position) {
    EXPECT_EQ(frame, expected++);
    EXPECT_EQ(position, start * 8 + panning);
    ++lines;
  }
  // The Esc raised at the retrace that ends frame 200 is taken after the
  // frame's quit test (the interrupt shadow of the sti before it), so frame 201
  // is the last.
  EXPECT_EQ(lines, 200u) << "frames 2 to 201";
  EXPECT_FALSE(fs::exists(Path("trace.txt.partial")));
}

TEST_F(Session, PowerOffAfterTheFramesAsked) {
  host::Options o;
  o.Display = "none";  // headless, on the virtual clock
  o.Frames = 50;
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 3);
  std::rewind(err);
  char message[256] = {};
  ASSERT_NE(std::fgets(message, sizeof message, err), nullptr);
  EXPECT_NE(std::string(message).find("frame 50"), std::string::npos) << message;
  std::fclose(err);
}

}  // namespace

namespace {

TEST_F(Session, SnapshotsOfTheFramesAskedFor) {
  host::Options o;
  o.Display = "none";  // headless, on the virtual clock
  o.Frames = 30;
  o.Snapshots = {{20, Path("twenty.png")}, {500, Path("never.png")}};
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 3);
  std::rewind(err);
  std::string messages;
  char line[256];
  while (std::fgets(line, sizeof line, err)) messages += line;
  std::fclose(err);
  EXPECT_TRUE(fs::exists(Path("twenty.png")));
  EXPECT_GT(fs::file_size(Path("twenty.png")), 100u);
  EXPECT_FALSE(fs::exists(Path("never.png")));
  EXPECT_NE(messages.find("frame 500 was never displayed"), std::string::npos) << messages;
}

}  // namespace
