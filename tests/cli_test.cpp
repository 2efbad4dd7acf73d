// The emulated machine's command line, key scripts and trace.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/session/key_script.h"
#include "platform/host/session/options.h"
#include "platform/host/session/session.h"

namespace {

namespace fs = std::filesystem;

// Puts a program name at index 0, since the parser takes its arguments as main does. `args` is a
// copy, so the const tables of the tests stay as they are. No null pointer follows the last
// argument, so the count alone marks the end.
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
  EXPECT_EQ(o.Adapter, pc::AdapterKind::Ega);
  EXPECT_EQ(o.KeysPath, "k.txt");
  EXPECT_EQ(o.Frames, 12u);
  EXPECT_EQ(o.TracePath, "-");
  // Repeated snapshots are kept in the order given, each split at its colon: "9:b.png" becomes
  // frame 9 and path "b.png" at index 1.
  ASSERT_EQ(o.Snapshots.size(), 2u);
  EXPECT_EQ(o.Snapshots[1].Frame, 9u);
  EXPECT_EQ(o.Snapshots[1].Path, "b.png");
  EXPECT_TRUE(o.DosBreak);
  // Parses into the same `o`, which already holds --adapter=ega. The second value is taken without
  // complaint, so "given twice" is judged within one command line and not across calls.
  ASSERT_TRUE(Parse({"--adapter=mda"}, o, error)) << error;
  EXPECT_EQ(o.Adapter, pc::AdapterKind::Mda);
}

// One refused command line. `Name` also becomes the test's name, so it must be unique and hold
// only letters, digits and underscores. `PrintTo` makes GoogleTest show that name instead of the
// raw bytes of the struct.
struct OptionCase {
  const char* Name;
  std::vector<const char*> Args;
  const char* Named;  // what the message names
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.Name; }
};

class BadOptions : public ::testing::TestWithParam<OptionCase> {};

// Each bad command line is refused with one line naming what is wrong.
TEST_P(BadOptions, AreRefusedWithOneLineNamingThem) {
  const OptionCase& c = GetParam();
  host::Options o;
  std::string error;
  EXPECT_FALSE(Parse(c.Args, o, error));
  EXPECT_NE(error.find(c.Named), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
}

// `Named` need only occur somewhere in the message. Past a limit it is the limit that must be
// named: 1000000001 is one too many, and the message has to contain 1000000000. A repeated option
// is refused even when both values agree, as with --frames=5 twice. In the last case the argument
// holds a real escape byte, while the expected text is the four printable characters \x1b followed
// by [2J.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptions,
    ::testing::Values(
        OptionCase{"UnknownAdapter", {"--adapter=cga"}, "cga"},
        OptionCase{"NoFrames", {"--frames=0"}, "--frames"},
        OptionCase{"FramesNotANumber", {"--frames=12x"}, "12x"},
        OptionCase{"FramesPastTheLimit", {"--frames=1000000001"}, "1000000000"},
        OptionCase{"HoldFramePastTheLimit", {"--hold-frame=99999999999"}, "1000000000"},
        OptionCase{"SnapshotWithoutFile", {"--snapshot=5"}, "--snapshot"},
        OptionCase{"SnapshotFrameNotANumber", {"--snapshot=x:a.png"}, "x:a.png"},
        OptionCase{"SnapshotPastTheLimit", {"--snapshot=1000000001:a.png"}, "1000000000"},
        OptionCase{"UnknownWithValue", {"--bogus=1"}, "unknown option '--bogus'"},
        OptionCase{"UnknownFlag", {"--bogus"}, "unknown option '--bogus'"},
        OptionCase{"UnknownShort", {"-x"}, "unknown option '-x'"},
        OptionCase{"ValueMissing", {"--keys"}, "'--keys' needs a value"},
        OptionCase{"FlagWithValue", {"--version=2"}, "'--version' takes no value"},
        OptionCase{"Argument", {"extra"}, "unexpected argument 'extra'"},
        OptionCase{"BadChoice", {"--dos-break=maybe"}, "maybe"},
        OptionCase{"KeysTwice", {"--keys=a", "--keys=b"}, "'--keys' is given twice"},
        OptionCase{"FramesTwice", {"--frames=5", "--frames=5"}, "'--frames' is given twice"},
        OptionCase{"DisplayTwice", {"--display=none", "--display=window"}, "'--display'"},
        OptionCase{"TraceOnTheTerminal", {"--display=terminal", "--trace=-"}, "--trace=-"},
        OptionCase{"ControlBytesEscaped", {"--adapter=\x1b[2J"}, "'\\x1b[2J'"}),
    [](const auto& p) { return std::string(p.param.Name); });

// Asking for help or the version does not cut parsing short: the options after them are still
// stored. The frame limit itself is accepted here, the counterpart of the refused 1000000001 in
// the table above.
TEST(Options, FlagsAndTheRepeatableSnapshot) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse({"-h", "--version", "--frames=1000000000", "--snapshot=1:a.png",
                     "--snapshot=1000000000:b.png"},
                    o, error))
      << error;
  EXPECT_TRUE(o.Help);
  EXPECT_TRUE(o.Version);
  EXPECT_EQ(o.Frames, 1'000'000'000u);
  ASSERT_EQ(o.Snapshots.size(), 2u);
  EXPECT_EQ(o.Snapshots[1].Frame, 1'000'000'000u);
}

TEST(Options, UsageNamesEveryOptionAndExitCode) {
  const std::string usage = host::Usage();
  for (const char* option :
       {"--display=", "--aspect=", "--filter=", "--scale=", "--speed=", "--exit-at-end",
        "--refresh=", "--hold-frame=", "--adapter=", "--keys=", "--frames=", "--trace=",
        "--snapshot=", "--dos-break=", "-h, --help", "--version"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // Each text is a code with the first words of its explanation, so a number standing elsewhere in
  // the usage does not satisfy the check by itself.
  for (const char* code :
       {"0 after", "1 when an output file", "2 for a bad option", "3 when", "4 when", "255"})
    EXPECT_NE(usage.find(code), std::string::npos) << code;
  // getline drops the newline, so a line may hold 80 characters besides it.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Options, TheWindowsOwn) {
  host::Options o;
  std::string error;
  ASSERT_TRUE(
      Parse({"--display=window", "--filter=nearest", "--scale=3", "--speed=0.25", "--exit-at-end"},
            o, error))
      << error;
  EXPECT_TRUE(o.NearestFilter);
  EXPECT_EQ(o.Scale, 3);
  EXPECT_DOUBLE_EQ(o.Speed, 0.25);
  EXPECT_TRUE(o.ExitAtEnd);
  // A fresh object shows what an empty command line leaves. Scale 0 can only mean that no scale
  // was given, because --scale=0 is refused.
  host::Options defaults;
  ASSERT_TRUE(Parse({}, defaults, error));
  EXPECT_FALSE(defaults.NearestFilter) << "sharp by default";
  EXPECT_EQ(defaults.Scale, 0);
  EXPECT_DOUBLE_EQ(defaults.Speed, 1.0);
  EXPECT_FALSE(defaults.ExitAtEnd);
  // Both ends of the range, 0.1 and 4, belong to it. A trailing point as in "2." is a number,
  // though a lone "." is refused further down. The terminal takes a speed too; --display=none does
  // not.
  for (const char* speed : {"0.1", "4", "1.5", "2."}) {
    host::Options s;
    // The string behind c_str() is a temporary that lives until Parse has returned, and `s` is not
    // read afterwards.
    EXPECT_TRUE(Parse({"--display=terminal", (std::string("--speed=") + speed).c_str()}, s, error))
        << speed << ": " << error;
  }
}

// The rules between options, checked apart from parsing: each is broken by
// one combination and says so whole; the first broken one is the one said.
TEST(Options, EveryRuleBetweenOptionsIsCheckedApartFromParsing) {
  using frontend::DisplayKind;
  // `Set` is a plain function pointer, so the lambdas in the table cannot capture anything. `Says`
  // is the start of the expected message, which lets a case give only as much of it as matters.
  struct Case {
    const char* Name;
    void (*Set)(host::Options& o);
    const char* Says;
  };
  const Case cases[] = {
      {"refresh on the terminal",
       [](host::Options& o) {
         o.Display = DisplayKind::Terminal;
         o.FollowMonitor = true;
       },
       "silkscroll: --refresh=host: only the window follows the monitor's refresh (not "
       "--display=terminal)"},
      {"scale headless",
       [](host::Options& o) {
         o.Display = DisplayKind::None;
         o.Scale = 2;
       },
       "silkscroll: --scale: only the window is scaled (not --display=none)"},
      {"hold headless",
       [](host::Options& o) {
         o.Display = DisplayKind::None;
         o.HoldFrame = 5;
       },
       "silkscroll: --hold-frame: nothing is shown with --display=none (use "
       "--snapshot=N:FILE.png)"},
      {"a tail without a recording", [](host::Options& o) { o.RecordTailGiven = true; },
       "silkscroll: --record-tail: there is no --record=FILE to give it to"},
      {"quality for a GIF",
       [](host::Options& o) {
         o.RecordPath = "a.gif";
         o.RecordQuality = 10;
       },
       "silkscroll: --record-quality: GIF takes none (only .mp4 and .webm do)"},
      {"quality past H.264's",
       [](host::Options& o) {
         o.RecordPath = "a.mp4";
         o.RecordQuality = 60;
       },
       "silkscroll: --record-quality: H.264 in MP4 takes 0 to 51, not 60"},
      {"first rule first",
       [](host::Options& o) {
         // Breaks two rules at once: scale and hold are each refused with no display in the cases
         // above. The message must start with --scale, which pins the order of the checks.
         o.Display = DisplayKind::None;
         o.Scale = 2;
         o.HoldFrame = 5;
       },
       "silkscroll: --scale:"},
  };
  for (const Case& c : cases) {
    host::Options o;
    c.Set(o);
    std::string error;
    EXPECT_FALSE(host::ValidateOptions(o, error)) << c.Name;
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(error.rfind(c.Says, 0), 0u) << c.Name << ": " << error;
  }
  // The scale and monitor settings refused above pass once the display is a window, so it is the
  // combination that is refused and not the value.
  host::Options fine;
  fine.Display = DisplayKind::Window;
  fine.Scale = 2;
  fine.FollowMonitor = true;
  std::string error;
  EXPECT_TRUE(host::ValidateOptions(fine, error)) << error;
}

TEST(Options, BadWindowOnesAreNamed) {
  // Values are matched as written: 1e0 equals 1 but is refused for its notation, and 2.5 because a
  // scale is whole. The last four cases hold values that are good by themselves and fail only
  // through the display chosen beside them.
  const std::vector<std::pair<std::vector<const char*>, const char*>> cases = {
      {{"--filter=bilinear"}, "bilinear"},
      {{"--scale=0"}, "--scale"},
      {{"--scale=11"}, "11"},
      {{"--scale=2.5"}, "2.5"},
      {{"--speed=0.09"}, "0.09"},
      {{"--speed=4.5"}, "4.5"},
      {{"--speed=-1"}, "-1"},
      {{"--speed=1e0"}, "1e0"},
      {{"--speed=."}, "--speed"},
      {{"--speed=1.2.3"}, "1.2.3"},
      {{"--exit-at-end=yes"}, "--exit-at-end"},
      {{"--display=terminal", "--scale=2"}, "--scale"},
      {{"--display=none", "--filter=nearest"}, "--filter"},
      {{"--display=terminal", "--exit-at-end"}, "--exit-at-end"},
      {{"--display=none", "--speed=2"}, "--speed"},
  };
  for (const auto& [args, named] : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args.back();
    EXPECT_NE(error.find(named), std::string::npos) << args.back() << " -> " << error;
  }
}

TEST(KeyScript, EventsInFileOrder) {
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  ASSERT_TRUE(
      host::ParseKeyScript("# hold Right\n@10 right down  # the arrow\n\n@0 esc tap\n"
                           "@3 0xE0 0x4B up\n@4 0x2A 0xAA\n@5 kp4 down\n",
                           "s", keys, error))
      << error;
  // Five script lines give six events, since a tap counts as two. The comments and the blank line
  // give none.
  ASSERT_EQ(keys.size(), 6u);
  using A = pc::KeyEvent::Kind;
  // Frame 10 stays ahead of the later @0 line: the parser does not sort by frame.
  EXPECT_EQ(keys[0].Frame, 10u);
  EXPECT_EQ(keys[0].What, A::Press);
  EXPECT_EQ(keys[0].Bytes, (std::vector<uint8_t>{0xE0, 0x4D}));
  EXPECT_EQ(keys[1].What, A::Press);  // tap: down, then up at the same moment
  EXPECT_EQ(keys[2].What, A::Release);
  // A release carries the same code as its press, 0x01 for Esc; the direction is in `What` alone.
  EXPECT_EQ(keys[2].Bytes, std::vector<uint8_t>{0x01});
  EXPECT_EQ(keys[3].Bytes, (std::vector<uint8_t>{0xE0, 0x4B}));
  // A line of bytes with no action word after them is a Send.
  EXPECT_EQ(keys[4].What, A::Send);
  // The keypad's 4 is 0x4B alone; the same code after 0xE0, as in keys[3], is the left arrow.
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
      // The one word is both a key and an action: no key is left.
      {"@1 down\n", "a key is missing before 'down'"},
      {"@1 up", "a key is missing before 'up'"},
      {"@1 tap\n", "a key is missing before 'tap'"},
      // One limit for frame numbers, in scripts as in options.
      {"@1000000001 esc tap\n", "1000000000"},
      {"@10000000000000 esc tap\n", "'@10000000000000' is not a frame number"},
      {"@99999999999999999999999 esc tap\n", "is not a frame number"},
  };
  for (const auto& [text, named] : cases) {
    std::vector<pc::ScheduledKey> keys;
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(text, "s", keys, error)) << text;
    EXPECT_NE(error.find(named), std::string::npos) << text << " -> " << error;
    EXPECT_TRUE(keys.empty());
  }
}

TEST(KeyScript, FramesUpToTheLimit) {
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  ASSERT_TRUE(host::ParseKeyScript("@1000000000 esc tap\n", "s", keys, error)) << error;
  // The tap's press and release both fall on the limit frame.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].Frame, host::MaxFrameNumber);
}

// What a script holds is shown escaped and cut short: no control bytes or
// escape sequences reach the terminal, and a huge line is not echoed whole.
TEST(KeyScript, MessagesShowTheTextEscapedAndShort) {
  // Ten million characters on one line. The message may quote 60 of them, followed by "..." inside
  // the quotes.
  const std::string huge(10'000'000, 'x');
  const std::pair<std::string, std::string> cases[] = {
      {"@5 \x1b[31mred\x07 tap\n", "'\\x1b[31mred\\x07'"},
      {"\x1b]0;title\x07 esc tap\n", "'\\x1b]0;title\\x07'"},
      {"@5 esc " + huge + "\n", "'" + std::string(60, 'x') + "...'"},
      {"@5 " + huge + " tap\n", "'" + std::string(60, 'x') + "...'"},
      {"@5\xff\xfe esc tap\n", "'@5\\xff\\xfe'"},
  };
  for (const auto& [text, shown] : cases) {
    std::vector<pc::ScheduledKey> keys;
    std::string error;
    EXPECT_FALSE(host::ParseKeyScript(text, "s", keys, error));
    // The cut to 200 characters keeps a failing run from printing the huge text itself.
    EXPECT_NE(error.find(shown), std::string::npos) << error.substr(0, 200);
    EXPECT_LT(error.size(), 200u);
    // Bytes from 0x80 up are caught whether char is signed or not: they are then either negative,
    // failing the first comparison, or above 0x7E, failing the second.
    for (char c : error)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c) << " in the message";
  }
}

// Gives each test a directory of its own under the system's temporary one, for the scripts it
// writes and the outputs the session leaves.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-cli-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was stopped before TearDown may have left files here. They would upset the checks
    // that an output does not exist.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before a session reads it.
  void Write(const char* name, const std::string& text) const { std::ofstream(Path(name)) << text; }
  // A missing file reads as an empty string, which the caller's own checks then have to notice.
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
  o.Display = frontend::DisplayKind::None;  // headless, on the virtual clock
  o.KeysPath = Path("bad.keys");
  o.TracePath = Path("trace.txt");
  o.Snapshots.push_back({5, Path("five.png")});
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 2);
  // The session wrote to this same stream, so it must be rewound before its messages can be read
  // back.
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
  o.Display = frontend::DisplayKind::None;  // headless, on the virtual clock
  o.KeysPath = Path("s.keys");
  o.TracePath = Path("trace.txt");
  o.Frames = 1000;  // bounded, should Esc not end it
  std::FILE* err = std::tmpfile();
  ASSERT_EQ(host::RunSession(o, err), 0);
  std::fclose(err);
  std::istringstream trace(Read("trace.txt"));
  // The trace starts at frame 2, so `expected` does too. Raising it by one per line proves that no
  // frame is skipped or repeated, and frames 2 to 200 make 200 - 2 + 1 = 199 lines.
  uint64_t frame, start, panning, position, expected = 2, lines = 0;
  while (trace >> frame >> start >> panning >> position) {
    EXPECT_EQ(frame, expected++);
    // Eight pixels to a character cell: start address 5 with panning 3 is position 43.
    EXPECT_EQ(position, start * 8 + panning);
    ++lines;
  }
  // The Esc raised at the retrace that ends frame 200 is taken before that
  // frame's quit test, which ends the loop; the mode set follows at once.
  EXPECT_EQ(lines, 199u) << "frames 2 to 200";
  EXPECT_FALSE(fs::exists(Path("trace.txt.partial")));
}

TEST_F(Session, PowerOffAfterTheFramesAsked) {
  host::Options o;
  o.Display = frontend::DisplayKind::None;  // headless, on the virtual clock
  // No key script is given, so no Esc arrives and the frame limit is what ends the run: exit code
  // 3 instead of the program's own.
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

// A snapshot of a frame that never comes because the program ended first is
// an output that could not be written: exit code 1, whatever the program's own.
TEST_F(Session, SnapshotsOfTheFramesAskedFor) {
  Write("esc.keys", "@40 esc tap\n");
  host::Options o;
  o.Display = frontend::DisplayKind::None;  // headless, on the virtual clock
  o.KeysPath = Path("esc.keys");
  // Well above 500, so the missing snapshot is due to the Esc at frame 40 and not to the frame
  // limit.
  o.Frames = 1000;
  // Frame 20 is shown before the Esc and frame 500 is not. The first must be written all the same,
  // although the run as a whole fails.
  o.Snapshots = {{20, Path("twenty.png")}, {500, Path("never.png")}};
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 1);
  std::rewind(err);
  // Gathers every line, so the message is found wherever it stands among the others.
  std::string messages;
  char line[256];
  while (std::fgets(line, sizeof line, err)) messages += line;
  std::fclose(err);
  EXPECT_TRUE(fs::exists(Path("twenty.png")));
  // Rules out an empty or barely begun file; what the picture shows is not judged here.
  EXPECT_GT(fs::file_size(Path("twenty.png")), 100u);
  EXPECT_FALSE(fs::exists(Path("never.png")));
  EXPECT_NE(messages.find("frame 500 was never displayed"), std::string::npos) << messages;
}

}  // namespace
