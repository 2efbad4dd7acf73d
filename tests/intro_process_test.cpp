// The intro as a command: its messages and exit codes, its output files
// wherever they are asked for, and signals during a headless run. Each test
// runs build/host/silkscroll as a child process, bounded by --frames and by the
// harness's time limit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::Lines;
using test::ReadWhole;
using test::RunIntro;
using test::Scratch;

// A trace as the intro writes it: every line "frame start panning position",
// frames one after another from `first`, the last line complete. Returns the
// number of lines, or -1 (with the reason) if it is not such a trace.
int TraceLines(const std::string& text, uint64_t first, std::string& why) {
  std::istringstream in(text);
  std::string line;
  uint64_t expected = first;
  int count = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    uint64_t frame = 0, start = 0, panning = 0, position = 0;
    std::string extra;
    if (!(words >> frame >> start >> panning >> position) || (words >> extra) ||
        frame != expected || position != start * 8 + panning) {
      why = "line " + std::to_string(count + 1) + ": '" + line + "'";
      return -1;
    }
    ++expected;
    ++count;
  }
  if (!text.empty() && text.back() != '\n') {
    why = "the last line is cut";
    return -1;
  }
  return count;
}

// --- The command line --------------------------------------------------------

struct CommandCase {
  const char* Name;
  std::vector<std::string> Args;
  int Code;
  const char* Out;  // standard output starts with this
  const char* Err;  // standard error holds this
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.Name; }
};

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

// Help and version on standard output with exit code 0; a bad command line is
// one line naming the fault and a pointer to --help, exit code 2.
TEST_P(CommandLine, SaysWhatItShould) {
  const CommandCase& c = GetParam();
  Scratch dir;
  const Finished f = RunIntro(c.Args, dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code) << f.Err;
  EXPECT_EQ(f.Out.rfind(c.Out, 0), 0u) << f.Out.substr(0, 200);
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err;
  if (c.Code == 2) {
    EXPECT_EQ(Lines(f.Err), 2) << "one line and the pointer to --help:\n" << f.Err;
    EXPECT_NE(f.Err.find("silkscroll --help"), std::string::npos) << f.Err;
    EXPECT_EQ(f.Err.find("usage:"), std::string::npos) << "not the whole usage:\n" << f.Err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        CommandCase{"Version", {"--version"}, 0, "silkscroll " INTRO_VERSION "\n", ""},
        CommandCase{"ShortHelp", {"-h"}, 0, "usage: silkscroll", ""},
        CommandCase{"Help", {"--help"}, 0, "usage: silkscroll", ""},
        CommandCase{"UnknownOption", {"--bogus"}, 2, "", "silkscroll: unknown option '--bogus'\n"},
        CommandCase{"UnknownOptionWithValue", {"--bogus=3"}, 2, "", "unknown option '--bogus'"},
        CommandCase{"RepeatedOption", {"--keys=a", "--keys=b"}, 2, "", "'--keys' is given twice"},
        CommandCase{"BadValue", {"--frames=many"}, 2, "", "'many'"},
        CommandCase{"TraceOnTheTerminal", {"--display=terminal", "--trace=-"}, 2, "", "--trace=-"},
        CommandCase{"QualityOfTheLosslessRecording",
                    {"--display=none", "--record=r.mkv", "--record-quality=10"},
                    2,
                    "",
                    "--record-quality: H.264 lossless RGB in Matroska takes none"}),
    [](const auto& p) { return std::string(p.param.Name); });

// A headless run that only the program's end can stop says so.
TEST(CommandLine, HeadlessWithoutAnEndSaysItRunsUntilTheProgramEnds) {
  Scratch dir;
  dir.Write("esc.keys", "@30 esc tap\n");
  dir.Write("right.keys", "@30 right tap\n@0 esc tap\n");
  const std::string note = "runs until the program ends";
  // The refusal ends the program at once.
  Finished f = RunIntro({"--display=none", "--adapter=none"}, dir.Path());
  EXPECT_EQ(f.Code, 0);
  EXPECT_NE(f.Err.find(note), std::string::npos) << f.Err;
  f = RunIntro({"--display=none", "--adapter=none", "--keys=right.keys"}, dir.Path());
  EXPECT_NE(f.Err.find(note), std::string::npos) << "an Esc at @0 ends nothing: " << f.Err;
  f = RunIntro({"--display=none", "--keys=esc.keys"}, dir.Path());
  EXPECT_EQ(f.Code, 0);
  EXPECT_EQ(f.Err.find(note), std::string::npos) << f.Err;
  f = RunIntro({"--display=none", "--frames=5"}, dir.Path());
  EXPECT_EQ(f.Code, 3);
  EXPECT_EQ(f.Err.find(note), std::string::npos) << f.Err;
}

// --- Key scripts -------------------------------------------------------------

struct ScriptCase {
  const char* Name;
  std::string Script;  // written to the file (empty: the path is used as it is)
  const char* Path;
  const char* Err;
  friend void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.Name; }
};

class BadScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(BadScripts, AreRefusedBeforeTheRun) {
  const ScriptCase& c = GetParam();
  Scratch dir;
  if (!c.Script.empty()) dir.Write(c.Path, c.Script);
  fs::create_directory(dir / "folder");
  const Finished f = RunIntro(
      {"--display=none", "--frames=100", std::string("--keys=") + c.Path, "--trace=t"}, dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Signal, 0);
  EXPECT_EQ(f.Code, 2) << f.Err;
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err.substr(0, 300);
  EXPECT_EQ(Lines(f.Err), 1) << f.Err.substr(0, 300);
  std::set<std::string> expected = {"folder"};
  if (!c.Script.empty()) expected.insert(c.Path);
  EXPECT_EQ(dir.Names(), expected) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadScripts,
    ::testing::Values(
        ScriptCase{"FrameAndActionWithoutKey", "@1 down\n", "k",
                   "k:1: a key is missing before 'down'"},
        ScriptCase{"UpWithoutKey", "@3 esc tap\n@1 up\n", "k", "k:2: a key is missing before 'up'"},
        ScriptCase{"Folder", "", "folder", "folder: Is a directory"},
        ScriptCase{"Missing", "", "missing", "missing: No such file or directory"},
        ScriptCase{"TooLong", std::string((16 << 20) + 10, '#'), "k", "longer than 16 MiB"},
        ScriptCase{"EndlessDevice", "", "/dev/zero", "longer than 16 MiB"}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- Output files --------------------------------------------------------------

struct ExitCase {
  const char* Name;
  std::vector<std::string> Args;
  int Code;
  const char* Err;
  bool Ran;  // whether the machine ran
  friend void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.Name; }
};

class OutputExits : public ::testing::TestWithParam<ExitCase> {};

// An output that cannot be written where it is asked for ends the session
// before the run (exit code 2); one that fails at the end is exit code 1, even
// when --frames powered the machine off.
TEST_P(OutputExits, AreTheOutputsCode) {
  const ExitCase& c = GetParam();
  Scratch dir;
  fs::create_directory(dir / "folder");
  const Finished f = RunIntro(c.Args, dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code) << f.Err;
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err;
  EXPECT_EQ(f.Err.find("powered off") != std::string::npos, c.Ran) << f.Err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{"folder"}) << "nothing left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputExits,
    ::testing::Values(ExitCase{"TraceIsAFolder",
                               {"--display=none", "--frames=2000", "--trace=folder"},
                               2,
                               "--trace: folder: Is a directory",
                               false},
                      ExitCase{"TraceInAMissingFolder",
                               {"--display=none", "--frames=2000", "--trace=nowhere/t.txt"},
                               2,
                               "nowhere/t.txt: No such file or directory (no folder nowhere)",
                               false},
                      ExitCase{"SnapshotIsAFolder",
                               {"--display=none", "--frames=2000", "--snapshot=5:folder"},
                               2,
                               "--snapshot: folder: Is a directory",
                               false},
                      ExitCase{"SnapshotInAMissingFolder",
                               {"--display=none", "--frames=2000", "--snapshot=5:nowhere/a.png"},
                               2,
                               "nowhere/a.png: No such file or directory (no folder nowhere)",
                               false},
                      ExitCase{"SnapshotAfterTheLastFrame",
                               {"--display=none", "--frames=10", "--snapshot=50:late.png"},
                               2,
                               "frame 50 comes after --frames=10",
                               false},
                      ExitCase{"TraceOnAFullDevice",
                               {"--display=none", "--frames=20", "--trace=/dev/full"},
                               1,
                               "--trace: /dev/full: No space left on device",
                               true},
                      ExitCase{"SnapshotOnAFullDevice",
                               {"--display=none", "--frames=20", "--snapshot=5:/dev/full"},
                               1,
                               "cannot write /dev/full",
                               true}),
    [](const auto& p) { return std::string(p.param.Name); });

Finished TraceRun(const Scratch& dir, const std::string& trace, int frames = 50,
                  const std::string& out = "") {
  return RunIntro({"--display=none", "--frames=" + std::to_string(frames), "--trace=" + trace},
                  dir.Path(), out);
}

void ExpectTrace(const std::string& text, int lines) {
  std::string why;
  EXPECT_EQ(TraceLines(text, 2, why), lines) << why;
}

// What is not a regular file is written, not replaced.
TEST(OutputFiles, DevicesAreWrittenNotReplaced) {
  Scratch dir;
  const Finished f = TraceRun(dir, "/dev/null");
  EXPECT_EQ(f.Code, 3) << f.Err;
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST(OutputFiles, AFifoGetsTheTrace) {
  Scratch dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Held open for reading and writing, so that neither side waits for the
  // other; 49 lines fit in the pipe's buffer.
  const int fd = open((dir / "fifo").c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const Finished f = TraceRun(dir, "fifo");
  EXPECT_EQ(f.Code, 3) << f.Err;
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, n);
  close(fd);
  ExpectTrace(got, 49);
  struct stat info {};
  ASSERT_EQ(lstat((dir / "fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "still a FIFO";
  EXPECT_EQ(dir.Names(), std::set<std::string>{"fifo"});
}

TEST(OutputFiles, StandardOutputByItsDeviceName) {
  Scratch dir;
  for (const char* name : {"/dev/stdout", "/proc/self/fd/1"}) {
    const std::string out = (dir / "out.txt").string();
    const Finished f = TraceRun(dir, name, 50, out);
    EXPECT_EQ(f.Code, 3) << name << ": " << f.Err;
    ExpectTrace(f.Out, 49);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"out.txt"}) << name;
  }
}

// With --trace=- standard output is the trace alone, to the program's end: the
// DOS console's credit lines go to standard error.
TEST(OutputFiles, AStandardOutputTraceIsTheTraceAlone) {
  Scratch dir;
  dir.Write("esc.keys", "@200 esc tap\n");
  const Finished f = RunIntro({"--display=none", "--keys=esc.keys", "--trace=-"}, dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, 0) << f.Err;
  std::string why;
  EXPECT_GT(TraceLines(f.Out, 2, why), 100) << why;
  EXPECT_NE(f.Err.find("iNTRO cODING bY vELMORIS / mOLK!\ngFX dESIGN bY wINTERBY qUOLL / rAVIX!\n"),
            std::string::npos)
      << f.Err;
}

// A link is followed to its target, wherever that is, and stays a link.
TEST(OutputFiles, LinksAreFollowedNotReplaced) {
  Scratch dir;
  fs::create_directory(dir / "sub");
  dir.Write("old.txt", "old\n");
  fs::create_symlink("old.txt", dir / "to-old");
  fs::create_symlink("../new.txt", dir / "sub" / "to-new");  // nothing there yet
  fs::create_symlink("to-old", dir / "to-link");             // a link to a link
  for (const char* link : {"to-old", "sub/to-new", "to-link"}) {
    const Finished f = TraceRun(dir, link);
    EXPECT_EQ(f.Code, 3) << link << ": " << f.Err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    ExpectTrace(ReadWhole(dir / link), 49);
  }
  ExpectTrace(ReadWhole(dir / "old.txt"), 49);
  ExpectTrace(ReadWhole(dir / "new.txt"), 49);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"old.txt", "new.txt", "sub", "to-old", "to-link"}));
}

// The temporary is a name of the run's own: a user's file beside the trace is
// not touched, and a file replaced keeps its permissions.
TEST(OutputFiles, NothingBesideTheTargetIsTouched) {
  Scratch dir;
  dir.Write("t.txt", "old\n");
  dir.Write("t.txt.partial", "mine\n");
  fs::permissions(dir / "t.txt", fs::perms::owner_read | fs::perms::owner_write);
  const Finished f = TraceRun(dir, "t.txt");
  EXPECT_EQ(f.Code, 3) << f.Err;
  ExpectTrace(ReadWhole(dir / "t.txt"), 49);
  EXPECT_EQ(ReadWhole(dir / "t.txt.partial"), "mine\n");
  EXPECT_EQ(fs::status(dir / "t.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"t.txt", "t.txt.partial"}));
}

// Two runs given the same trace at once each write a whole trace under a
// temporary name of their own; the one that ends last is the one left.
TEST(OutputFiles, TwoRunsWithTheSameTrace) {
  Scratch dir;
  const auto args = [](int frames) {
    return std::vector<std::string>{test::IntroPath(), "--display=none",
                                    "--frames=" + std::to_string(frames), "--trace=t.txt"};
  };
  // Far apart in length, so that the longer one ends last however the two are
  // scheduled.
  test::Child shorter(args(2000), dir.Path()), longer(args(20000), dir.Path());
  const Finished a = shorter.Wait(), b = longer.Wait();
  EXPECT_EQ(a.Code, 3) << a.Err;
  EXPECT_EQ(b.Code, 3) << b.Err;
  EXPECT_EQ(Lines(a.Err) + Lines(b.Err), 2) << "only the power-off lines:\n" << a.Err << b.Err;
  ExpectTrace(ReadWhole(dir / "t.txt"), 19999);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"t.txt"});
}

// --- Whose the files are ------------------------------------------------------------

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// A file replaced keeps its owner and group, as the permissions.
TEST(OutputOwners, AFileReplacedKeepsItsOwner) {
  if (!test::Root()) GTEST_SKIP() << "giving a file to another user takes root";
  Scratch dir;
  dir.Write("t.txt", "old\n");
  ASSERT_EQ(chown((dir / "t.txt").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod((dir / "t.txt").c_str(), 0640), 0);
  const ino_t before = StatOf(dir / "t.txt").st_ino;
  const Finished f = TraceRun(dir, "t.txt");
  EXPECT_EQ(f.Code, 3) << f.Err;
  ExpectTrace(ReadWhole(dir / "t.txt"), 49);
  const struct stat after = StatOf(dir / "t.txt");
  EXPECT_NE(after.st_ino, before) << "replaced";
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"t.txt"});
}

// A file whose owner this process cannot give a new file (root's, which the
// user of the run may write) is written in place: it stays root's. So too in a
// sticky folder that is root's (as /tmp).
TEST(OutputOwners, AFileOfAnotherOwnerIsWrittenInPlace) {
  if (!test::Root()) GTEST_SKIP() << "running as another user takes root";
  std::string why;
  if (!test::OtherUserCanRun(test::IntroPath(), why)) GTEST_SKIP() << why;
  for (const mode_t folder : {0777, 01777}) {
    Scratch dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), folder), 0);
    dir.Write("t.txt", "old\n");
    ASSERT_EQ(chmod((dir / "t.txt").c_str(), 0666), 0);
    const ino_t before = StatOf(dir / "t.txt").st_ino;
    test::Launch nobody;
    nobody.AsOtherUser = true;
    const Finished f = test::Run(
        {test::IntroPath(), "--display=none", "--frames=50", "--trace=t.txt"}, dir.Path(), nobody);
    EXPECT_EQ(f.Code, 3) << std::oct << folder << ": " << f.Err;
    ExpectTrace(ReadWhole(dir / "t.txt"), 49);
    const struct stat after = StatOf(dir / "t.txt");
    EXPECT_EQ(after.st_ino, before) << "the same file";
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"t.txt"});
  }
}

// A file with another name (a hard link) is written in place: both names go
// on naming it, and both show the trace.
TEST(OutputOwners, HardLinksGoOnNamingTheFile) {
  Scratch dir;
  dir.Write("t.txt", "old\n");
  fs::create_hard_link(dir / "t.txt", dir / "also.txt");
  const Finished f = TraceRun(dir, "also.txt");
  EXPECT_EQ(f.Code, 3) << f.Err;
  ExpectTrace(ReadWhole(dir / "t.txt"), 49);
  EXPECT_EQ(StatOf(dir / "t.txt").st_ino, StatOf(dir / "also.txt").st_ino);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"also.txt", "t.txt"}));
}

struct StickyCase {
  const char* Name;
  bool Link;      // the name is another user's link to a file of this one's
  bool AsNobody;  // the run is another user's (the file is the folder owner's)
  friend void PrintTo(const StickyCase& c, std::ostream* os) { *os << c.Name; }
};

class StickyFolders : public ::testing::TestWithParam<StickyCase> {};

// In a sticky folder (as /tmp), a file or link of another user's (not the
// folder's owner) is refused before the run: it could be neither replaced nor
// safely written in place, and may have been put there for this run to write.
TEST_P(StickyFolders, RefuseAnotherUsersFileBeforeTheRun) {
  if (!test::Root()) GTEST_SKIP() << "files of two users take root";
  const StickyCase& c = GetParam();
  std::string why;
  if (c.AsNobody && !test::OtherUserCanRun(test::IntroPath(), why)) GTEST_SKIP() << why;
  Scratch dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 01777), 0);
  dir.Write("mine.txt", "mine\n");
  if (c.Link) {
    fs::create_symlink(dir / "mine.txt", dir / "t.txt");
    ASSERT_EQ(lchown((dir / "t.txt").c_str(), 65534, 65534), 0);
  } else {
    dir.Write("t.txt", "old\n");
    ASSERT_EQ(chmod((dir / "t.txt").c_str(), 0666), 0);
    ASSERT_EQ(chown((dir / "t.txt").c_str(), c.AsNobody ? 65533 : 65534, 65534), 0);
  }
  test::Launch launch;
  launch.AsOtherUser = c.AsNobody;
  const Finished f = test::Run(
      {test::IntroPath(), "--display=none", "--frames=50", "--trace=t.txt"}, dir.Path(), launch);
  EXPECT_EQ(f.Code, 2) << f.Err;
  EXPECT_NE(f.Err.find("in the sticky folder"), std::string::npos) << f.Err;
  EXPECT_EQ(f.Err.find("powered off"), std::string::npos) << "before the run: " << f.Err;
  EXPECT_EQ(ReadWhole(dir / "mine.txt"), "mine\n");
  if (!c.Link) {
    EXPECT_EQ(ReadWhole(dir / "t.txt"), "old\n");
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"mine.txt", "t.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Table, StickyFolders,
                         ::testing::Values(StickyCase{"AnotherUsersFile", false, false},
                                           StickyCase{"AThirdUsersFile", false, true},
                                           StickyCase{"AnotherUsersLink", true, false}),
                         [](const auto& p) { return std::string(p.param.Name); });

// --- Where a run waits or cannot go on -------------------------------------------

// The first SIGTERM ends a run that waits for a FIFO's reader to open its
// trace.
TEST(OutputWaits, AFifoWithoutReaderEndsAtTheFirstStop) {
  Scratch dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  test::Child run({test::IntroPath(), "--display=none", "--frames=100", "--trace=fifo"},
                  dir.Path());
  // Waiting in the open (the system call in /proc is openat's, 257).
  const std::string syscall = "/proc/" + std::to_string(run.Pid()) + "/syscall";
  ASSERT_TRUE(test::WaitUntil([&] { return ReadWhole(syscall).rfind("257 ", 0) == 0; }))
      << ReadWhole(syscall);
  ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
  const Finished f = run.Wait(std::chrono::seconds(10));
  ASSERT_FALSE(f.TimedOut) << "still waiting after SIGTERM";
  EXPECT_EQ(f.Signal, SIGTERM) << f.Err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{"fifo"});
}

// With SIGPIPE ignored, the first write to a trace nobody reads any more ends
// the run (exit code 1), rather than the run going on to --frames.
TEST(OutputWaits, ATraceWithoutReaderEndsTheRun) {
  Scratch dir;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);  // no reader
  test::Launch launch;
  launch.OutFd = ends[1];
  launch.Ignored = {SIGPIPE};
  test::Child run({test::IntroPath(), "--display=none", "--frames=100000000", "--trace=-"},
                  dir.Path(), launch);
  close(ends[1]);
  const Finished f = run.Wait(std::chrono::seconds(20));
  ASSERT_FALSE(f.TimedOut) << "the run went on";
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find("--trace=-: standard output could not be written: Broken pipe"),
            std::string::npos)
      << f.Err;
}

// A key script --record-keys would write longer than --keys reads is not
// written: the limit is one.
TEST(OutputLimits, RecordedKeysAreNoLongerThanKeysReads) {
  Scratch dir;
  // Lines of 1,000 raw bytes written shortly ("0x1"), which the recording
  // writes at full length ("0x01"), up to the most a key script may hold.
  std::string line = "@1";
  for (int i = 0; i < 1000; ++i) line += " 0x1";
  line += "\n";
  std::string script;
  while (script.size() + line.size() <= (16u << 20)) script += line;
  dir.Write("many.keys", script);
  const Finished f = RunIntro(
      {"--display=none", "--frames=3", "--keys=many.keys", "--record-keys=k.keys"}, dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find("--record-keys: k.keys: the key script would be"), std::string::npos)
      << f.Err;
  EXPECT_NE(f.Err.find("longer than the 16 MiB --keys reads"), std::string::npos) << f.Err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{"many.keys"});
}

// A folder of its own on a small tmpfs (a disk that fills), unmounted at
// the end; only root can make one, so it is empty when the tests cannot.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, const char* size) : at_(at) {
    fs::create_directory(at_);
    const std::string options = std::string("size=") + size;
    mounted_ = test::Root() && mount("tmpfs", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount(at_.c_str());
  }
  bool Mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

// A snapshot of a series that cannot be written (the disk full, or past the
// file size limit as a full disk would be) stops the run there, as a trace
// does: the frames before it are written whole, none after it (no gap in the
// series), no temporary is left, and the exit code is 1 with the message.
TEST(OutputLimits, ASnapshotThatCannotBeWrittenStopsTheRun) {
  struct Disk {
    const char* Name;
    long long FileSizeLimit;  // or a 2 MB tmpfs
  };
  for (const Disk& disk : {Disk{"a file size limit", 8900}, Disk{"a full tmpfs", -1}}) {
    SCOPED_TRACE(disk.Name);
    Scratch dir;
    const fs::path folder = dir.Path() / "shots";
    const SmallDisk small(folder, "2m");
    if (disk.FileSizeLimit < 0 && !small.Mounted()) {
      ADD_FAILURE() << "cannot mount a tmpfs (the tests run as root)";
      continue;
    }
    test::Launch launch;
    launch.FileSizeLimit = disk.FileSizeLimit;
    launch.Ignored = {SIGXFSZ};
    const Finished f = test::Run({test::IntroPath(), "--display=none", "--frames=3000",
                                  "--snapshot=1-3000:shots/f-%05d.png"},
                                 dir.Path(), launch);
    ASSERT_FALSE(f.TimedOut);
    EXPECT_EQ(f.Code, 1) << f.Err;
    EXPECT_NE(f.Err.find("powered off: a snapshot could not be written"), std::string::npos)
        << f.Err;
    EXPECT_EQ(f.Err.find("never displayed"), std::string::npos) << f.Err;
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.insert(entry.path().filename().string());
    ASSERT_FALSE(names.empty());
    std::set<std::string> expected;
    char name[32];
    for (size_t i = 1; i <= names.size(); ++i) {
      std::snprintf(name, sizeof name, "f-%05zu.png", i);
      expected.insert(name);
    }
    EXPECT_EQ(names, expected) << "frames 1 to " << names.size() << " and no other";
    std::snprintf(name, sizeof name, "f-%05zu.png", names.size() + 1);
    EXPECT_NE(f.Err.find(std::string("--snapshot: cannot write shots/") + name), std::string::npos)
        << f.Err;
    EXPECT_EQ(test::Lines(f.Err), 2) << f.Err;
  }
}

// --- Signals during a headless run ---------------------------------------------

struct SignalCase {
  const char* Name;
  int Signal;
  bool Stops;  // the run stops and finishes its files (else nothing is left)
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }
};

class HeadlessSignals : public ::testing::TestWithParam<SignalCase> {};

// SIGINT, SIGTERM and SIGHUP stop the run: the trace holds every frame up to
// there and the snapshots taken are whole. Any other signal that ends the
// process leaves no new file: what was at the trace's path stays as it was.
// Either way no temporary is left, and the exit status is the signal's.
TEST_P(HeadlessSignals, LeaveWholeFilesOrNone) {
  const SignalCase& c = GetParam();
  Scratch dir;
  dir.Write("t.txt", "old\n");
  test::Child run({test::IntroPath(), "--display=none", "--frames=100000000", "--trace=t.txt",
                   "--snapshot=100:hundred.png"},
                  dir.Path());
  // Frame 100's snapshot is written early in the run.
  ASSERT_TRUE(test::WaitUntil([&dir] { return fs::exists(dir / "hundred.png"); })) << run.Err();
  ASSERT_EQ(kill(run.Pid(), c.Signal), 0);
  const Finished f = run.Wait();
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Signal, c.Signal) << "exit code " << f.Code << ": " << f.Err;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"t.txt", "hundred.png"}));
  const std::string trace = ReadWhole(dir / "t.txt");
  if (c.Stops) {
    std::string why;
    EXPECT_GE(TraceLines(trace, 2, why), 99) << why << "; frames 2 to 100 at least";
    EXPECT_NE(f.Err.find(std::string("stopped by ") + c.Name), std::string::npos) << f.Err;
  } else {
    EXPECT_EQ(trace, "old\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessSignals,
    ::testing::Values(SignalCase{"SIGINT", SIGINT, true}, SignalCase{"SIGTERM", SIGTERM, true},
                      SignalCase{"SIGHUP", SIGHUP, true}, SignalCase{"SIGQUIT", SIGQUIT, false},
                      SignalCase{"SIGUSR1", SIGUSR1, false}, SignalCase{"SIGUSR2", SIGUSR2, false},
                      SignalCase{"SIGALRM", SIGALRM, false}, SignalCase{"SIGPIPE", SIGPIPE, false}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
