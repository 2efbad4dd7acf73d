// What every program (intro, picture, record_frames, make_boot_image) does the
// same way, each run as a child process: closed standard streams at the start,
// a standard output that cannot be written, messages that quote what a user
// gave, inputs with no end, output files wherever they are asked for, signals
// while a file is written; and record_frames's own command line.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "tests/support/process.h"

#ifdef INTRO_PICTURE_TOOL

namespace {

namespace fs = std::filesystem;
using test::Finished;
using test::Launch;
using test::Lines;
using test::ReadWhole;
using test::Scratch;

// The tables below call these four inside lambdas, so a path is put together when its case runs,
// not while the table is built during static initialisation.
std::string Intro() { return test::IntroPath(); }
std::string PictureTool() { return INTRO_PICTURE_TOOL; }
std::string RecordFrames() { return std::string(INTRO_BINARY_DIR) + "/record_frames"; }
std::string MakeBootImage() { return std::string(INTRO_BINARY_DIR) + "/make_boot_image"; }

// A boot sector the image writer takes: the BIOS parameter block of a 1.44 MB
// floppy, an empty load table, the signature.
std::string BootSector() {
  // Starts as 512 zero bytes, so whatever the lines below don't set stays zero, the load table
  // included. The length matters: the two signature bytes go to the last places, 510 and 511.
  std::string sector(512, '\0');
  const uint8_t bpb[] = {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B,
                         0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00, 0x00, 0x00};
  // The block is 19 bytes long and goes in at offset 0x0B, so it fills 0x0B to 0x1D and leaves the
  // bytes before and after it zero.
  std::copy(std::begin(bpb), std::end(bpb), sector.begin() + 0x0B);
  sector[510] = '\x55';
  sector[511] = '\xAA';
  return sector;
}

// The inputs the cases use, in a folder of their own made once: a key script
// that ends the intro (esc.keys), the intro's picture (picture.bin) and its
// source (picture.txt), the image writer's three inputs (boot.bin, dos.sys,
// program.com) and a short recording (small.mkv).
class Inputs : public ::testing::Test {
 protected:
  // googletest calls this once for each suite whose fixture derives from Inputs, before the first
  // test of that suite. Each suite therefore gets a fresh folder and makes its own recording, and
  // its cases share them. A case must not change these files: it writes into a Scratch of its own.
  static void SetUpTestSuite() {
    dir_ = new Scratch;
    dir_->Write("esc.keys", "@40 esc tap\n");
    fs::copy_file(std::string(INTRO_SOURCE_DIR) + "/assets/intro-picture.bin",
                  *dir_ / "picture.bin");
    fs::copy_file(std::string(INTRO_SOURCE_DIR) + "/assets/picture/intro-picture.txt",
                  *dir_ / "picture.txt");
    dir_->Write("boot.bin", BootSector());
    dir_->Write("dos.sys", std::string(600, 'D'));
    dir_->Write("program.com", std::string(1000, 'P'));
    // The child runs in the folder itself, so the relative name small.mkv lands beside the other
    // inputs. The recording holds five frames, which the frame-00005.png check further down
    // depends on.
    const Finished f = test::Run(
        {Intro(), "--display=none", "--frames=5", "--record=small.mkv", "--record-size=16x12"},
        dir_->Path());
    // Code 3 is what the intro gives when --frames ends the run; a run ended by esc.keys gives 0.
    // The outcome is kept in a flag here and asserted in SetUp.
    recorded_ = f.Code == 3 && fs::exists(*dir_ / "small.mkv");
  }
  static void TearDownTestSuite() {
    // The folder lives as long as one suite. Clearing the pointer leaves the shared static ready
    // for the next suite's SetUpTestSuite, which makes a new one.
    delete dir_;
    dir_ = nullptr;
  }
  // A fatal failure in SetUp keeps the test body from running, so when the recording could not be
  // made each case fails with this message instead of a confusing one about a missing small.mkv.
  // That holds for cases that don't use the recording too.
  void SetUp() override { ASSERT_TRUE(recorded_) << "the recording the cases read"; }
  // An input's path.
  static std::string In(const std::string& name) { return (*dir_ / name).string(); }

  // Owned by the suite: made in SetUpTestSuite, deleted in TearDownTestSuite. Being static, it is
  // one pointer for all the fixtures derived from Inputs, which works because googletest runs the
  // suites of a process one after another.
  static Scratch* dir_;
  static bool recorded_;
};
Scratch* Inputs::dir_ = nullptr;
bool Inputs::recorded_ = false;

// A program and its arguments, given the inputs' folder and the case's own.
using Command = std::function<std::vector<std::string>(const Scratch& out)>;

// --- Closed standard streams -------------------------------------------------

struct ClosedCase {
  // Doubles as the last part of the test's name, so it must be unique in its table and hold just
  // letters and digits.
  const char* Name;
  // Descriptor numbers that are closed when the child starts: 1 is standard output, 2 standard
  // error.
  std::vector<int> Closed;
  // Takes the inputs' folder as a prefix and gives the whole command line, program first. Output
  // names in it are relative, so they land in the case's own folder, where the child runs.
  std::function<std::vector<std::string>(const std::string& in)> Args;
  int Code;
  // What the files it wrote must be: "" when they are, else what is wrong.
  std::function<std::string(const Scratch& dir)> Judge;
  // googletest finds this by argument-dependent lookup and uses it to print the parameter when a
  // case fails. Without it the struct would be shown as raw bytes.
  friend void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.Name; }
};

// WithParamInterface is used instead of TestWithParam because Inputs already derives from
// ::testing::Test, and TestWithParam would bring in a second Test base. The other parameterised
// fixtures below are built the same way.
class ClosedStreams : public Inputs, public ::testing::WithParamInterface<ClosedCase> {};

// A program started with descriptor 1 or 2 closed opens its output files on
// other numbers: what it says on standard output or error goes nowhere, not
// into them.
TEST_P(ClosedStreams, NoOutputFileTakesTheirPlace) {
  const ClosedCase& c = GetParam();
  Scratch dir;
  Launch launch;
  launch.Closed = c.Closed;
  // The result of In is used as a prefix: the tables append a file name straight to it, as in in +
  // "esc.keys", so it has to end in a separator.
  const Finished f = test::Run(c.Args(In("")), dir.Path(), launch);
  // Asserted first, because the exit code and files of a run that was cut off would say nothing
  // about the behaviour under test.
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code);
  // Compared as text rather than as true or false, so a failure prints the judge's own sentence
  // about what is wrong with the file.
  EXPECT_EQ(c.Judge(dir), "");
}

std::string StartsWith(const fs::path& path, const std::string& start, const char* what) {
  const std::string text = ReadWhole(path);
  // compare cuts the range at the end of the text, so a file shorter than the expected start
  // simply differs: an empty file against "2 0 0 0\n" gives the message, with no exception.
  if (text.compare(0, start.size(), start) == 0) return "";
  // Quotes at most 80 characters, which keeps the failure message readable when the file turns out
  // to be a long trace or binary data.
  return path.filename().string() + " is not " + what + ": '" + text.substr(0, 80) + "'";
}

// Follows the convention of StartsWith, an empty string when all is well, so that a judge can join
// several checks with + and still return an empty string exactly when all of them pass.
std::string Lacks(const fs::path& path, const std::string& part) {
  const std::string text = ReadWhole(path);
  return text.find(part) == std::string::npos ? "" : path.filename().string() + " holds " + part;
}

// The last argument names each case after its Name field instead of its index, giving names such
// as Table/ClosedStreams.NoOutputFileTakesTheirPlace/IntroTraceWithoutStandardOutput.
INSTANTIATE_TEST_SUITE_P(
    Table, ClosedStreams,
    ::testing::Values(
        ClosedCase{"IntroTraceWithoutStandardOutput",
                   {1},
                   [](const std::string& in) {
                     // open gives out the lowest free descriptor. With 1 closed at the start, the
                     // trace file could become descriptor 1, and whatever is printed to standard
                     // output would then be mixed into it.
                     return std::vector<std::string>{Intro(), "--display=none",
                                                     "--keys=" + in + "esc.keys", "--trace=t.txt"};
                   },
                   0,
                   [](const Scratch& d) {
                     // Both halves are needed: the first shows that the trace was written at all,
                     // the second that no console text got into it.
                     return StartsWith(d / "t.txt", "2 0 0 0\n", "a trace") +
                            Lacks(d / "t.txt", "iNTRO");
                   }},
        ClosedCase{"IntroTraceWithoutStandardError",
                   {2},
                   [](const std::string&) {
                     // This run has no key script and stops at its frame limit, hence the 3
                     // instead of the 0 of the neighbouring cases.
                     return std::vector<std::string>{Intro(), "--display=none", "--frames=30",
                                                     "--trace=t.txt"};
                   },
                   3,
                   [](const Scratch& d) { return Lacks(d / "t.txt", "powered off"); }},
        ClosedCase{"IntroKeysWithTheTraceOnAClosedStandardOutput",
                   {1},
                   [](const std::string& in) {
                     // Here the trace itself is sent to the closed standard output, while the key
                     // script is a real file. If that file took descriptor 1, the trace's lines
                     // would end up in it, so the judge looks there for the trace's first line.
                     return std::vector<std::string>{Intro(), "--display=none",
                                                     "--keys=" + in + "esc.keys", "--trace=-",
                                                     "--record-keys=k.keys"};
                   },
                   0,
                   [](const Scratch& d) {
                     return StartsWith(d / "k.keys", "# Key events", "a key script") +
                            Lacks(d / "k.keys", "2 0 0 0");
                   }},
        ClosedCase{"IntroRecordingWithoutStandardOutput",
                   {1},
                   [](const std::string& in) {
                     return std::vector<std::string>{Intro(), "--display=none",
                                                     "--keys=" + in + "esc.keys", "--record=r.mp4",
                                                     "--record-size=64x48"};
                   },
                   0,
                   [](const Scratch& d) {
                     const std::string mp4 = ReadWhole(d / "r.mp4");
                     // An MP4 file starts with a box: four bytes of length, then its type in bytes
                     // 4 to 7. The size is tested first because compare throws out_of_range when
                     // its start, 4, lies past the end of the string.
                     if (mp4.size() < 8 || mp4.compare(4, 4, "ftyp") != 0)
                       return std::string("r.mp4 does not start with its ftyp box");
                     return Lacks(d / "r.mp4", "iNTRO");
                   }},
        ClosedCase{"RecordFramesPngsWithoutStandardOutput",
                   {1},
                   [](const std::string& in) {
                     return std::vector<std::string>{RecordFrames(), in + "small.mkv", "."};
                   },
                   0,
                   [](const Scratch& d) {
                     // The recording has five frames, so checking the first and the last PNG
                     // covers both ends of the run.
                     return StartsWith(d / "frame-00001.png", "\x89PNG", "a PNG") +
                            StartsWith(d / "frame-00005.png", "\x89PNG", "a PNG");
                   }}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- Standard output that cannot be written ------------------------------------

struct FullCase {
  const char* Name;
  std::function<std::vector<std::string>(const std::string& in)> Args;
  // The name the program puts before its messages, which differs from the name of its binary: the
  // intro calls itself silkscroll.
  const char* Program;
  friend void PrintTo(const FullCase& c, std::ostream* os) { *os << c.Name; }
};

class FullOutput : public Inputs, public ::testing::WithParamInterface<FullCase> {};

// What a program prints that cannot be written is a failure (exit code 1, with
// a message), as for the tools of GNU coreutils.
TEST_P(FullOutput, IsAFailure) {
  const FullCase& c = GetParam();
  Scratch dir;
  // Opening /dev/full succeeds but each write to it fails with ENOSPC. Since output is usually
  // buffered, the error may not show until the buffer is flushed, so a program passes only if it
  // checks that its output really went out.
  const Finished f = test::Run(c.Args(In("")), dir.Path(), test::OutTo("/dev/full"));
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find(std::string(c.Program) + ": standard output: "), std::string::npos) << f.Err;
  // One line means the failure is reported once, not again for each line or block that could not
  // be written.
  EXPECT_EQ(Lines(f.Err), 1) << f.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FullOutput,
    ::testing::Values(
        FullCase{"IntroHelp",
                 [](const std::string&) {
                   return std::vector<std::string>{Intro(), "--help"};
                 },
                 "silkscroll"},
        FullCase{"IntroVersion",
                 [](const std::string&) {
                   return std::vector<std::string>{Intro(), "--version"};
                 },
                 "silkscroll"},
        FullCase{"IntroConsoleLines",
                 [](const std::string& in) {
                   // The run that esc.keys ends gives 0 when its output is fine, as the
                   // closed-stream table expects, so the 1 wanted here comes from the output and
                   // not from how the run ended.
                   return std::vector<std::string>{Intro(), "--display=none",
                                                   "--keys=" + in + "esc.keys"};
                 },
                 "silkscroll"},
        FullCase{"PictureShow",
                 [](const std::string& in) {
                   return std::vector<std::string>{PictureTool(), "show", in + "picture.bin"};
                 },
                 "silkscroll-picture"},
        FullCase{"PictureInfo",
                 [](const std::string& in) {
                   return std::vector<std::string>{PictureTool(), "info", in + "picture.bin"};
                 },
                 "silkscroll-picture"},
        FullCase{"PictureVersion",
                 [](const std::string&) {
                   return std::vector<std::string>{PictureTool(), "--version"};
                 },
                 "silkscroll-picture"},
        FullCase{"RecordFrames",
                 [](const std::string& in) {
                   return std::vector<std::string>{RecordFrames(), in + "small.mkv"};
                 },
                 "record_frames"}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- Messages that quote a name --------------------------------------------------

struct QuoteCase {
  const char* Name;
  // Takes the awkward name as well as the inputs' folder, and puts it where the program will fail
  // on it, so that the error message has to quote it.
  std::function<std::vector<std::string>(const std::string& in, const std::string& name)> Args;
  int Code;
  friend void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.Name; }
};

class QuotedNames : public Inputs, public ::testing::WithParamInterface<QuoteCase> {};

// A name with a line break and a terminal's colour sequence in it is shown
// with those bytes escaped: the message stays one line and drives nothing.
TEST_P(QuotedNames, AreShownEscaped) {
  const QuoteCase& c = GetParam();
  Scratch dir;
  // A line feed and an escape character are both legal in a Linux file name, so the name reaches
  // the program as it is. The sequence after the escape would turn a terminal's text red.
  const std::string name = "no\nsuch\x1b[31mred";
  const Finished f = test::Run(c.Args(In(""), name), dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code) << f.Err;
  EXPECT_EQ(Lines(f.Err), 1) << f.Err;
  EXPECT_EQ(f.Err.find('\x1b'), std::string::npos) << f.Err;
  // The line feed must appear as the four characters \x0a and the escape as \x1b; the printable
  // rest, [31m included, stays as it was. The doubled backslashes in the literal stand for single
  // ones in the message.
  EXPECT_NE(f.Err.find("no\\x0asuch\\x1b[31mred"), std::string::npos) << f.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuotedNames,
    ::testing::Values(
        QuoteCase{"IntroKeys",
                  [](const std::string&, const std::string& name) {
                    return std::vector<std::string>{Intro(), "--display=none", "--keys=" + name};
                  },
                  2},
        QuoteCase{"IntroTrace",
                  [](const std::string&, const std::string& name) {
                    // The case's folder has no subfolder called missing, so creating the file has
                    // to fail. The bare name would not do, because a file of that name could be
                    // created and there would be no error to quote it.
                    return std::vector<std::string>{Intro(), "--display=none", "--frames=5",
                                                    "--trace=missing/" + name};
                  },
                  2},
        QuoteCase{"IntroSnapshot",
                  [](const std::string&, const std::string& name) {
                    return std::vector<std::string>{Intro(), "--display=none", "--frames=5",
                                                    "--snapshot=50:" + name};
                  },
                  2},
        QuoteCase{"PictureInfo",
                  [](const std::string&, const std::string& name) {
                    return std::vector<std::string>{PictureTool(), "info", name};
                  },
                  1},
        QuoteCase{"PicturePng",
                  [](const std::string& in, const std::string& name) {
                    // The input is good and the output lies in a folder that doesn't exist, so it
                    // is the output's name that the message quotes.
                    return std::vector<std::string>{PictureTool(), "png", in + "picture.bin",
                                                    "missing/" + name};
                  },
                  1},
        QuoteCase{"RecordFrames",
                  [](const std::string&, const std::string& name) {
                    return std::vector<std::string>{RecordFrames(), name};
                  },
                  1},
        QuoteCase{"MakeBootImage",
                  [](const std::string& in, const std::string& name) {
                    return std::vector<std::string>{MakeBootImage(), name, in + "dos.sys",
                                                    in + "program.com", "out.img"};
                  },
                  1}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- Inputs without an end ----------------------------------------------------------

struct EndlessCase {
  const char* Name;
  std::function<std::vector<std::string>(const std::string& in)> Args;
  // A part of the message, not all of it: the test searches for it in standard error.
  const char* Err;
  friend void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.Name; }
};

class EndlessInputs : public Inputs, public ::testing::WithParamInterface<EndlessCase> {};

// A device that never ends, or a folder, is refused with a message as soon as
// it shows what it is, in little memory.
TEST_P(EndlessInputs, AreRefused) {
  const EndlessCase& c = GetParam();
  Scratch dir;
  Launch launch;
  // Together with the 30 seconds below, this bounds a program that would go on reading: it runs
  // into the memory limit or the time limit instead of burdening the machine.
  launch.MemoryLimitMiB = 1024;
  const Finished f = test::Run(c.Args(In("")), dir.Path(), launch, std::chrono::seconds(30));
  ASSERT_FALSE(f.TimedOut);
  // Signal 0 means the program ended by itself. One killed for its memory use would show a signal
  // here, even if it had printed something first.
  EXPECT_EQ(f.Signal, 0) << f.Err;
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err;
  EXPECT_EQ(Lines(f.Err), 1) << f.Err;
  // The commands that take an output name must not have created it, nor left a temporary file, by
  // the time they refuse the input.
  EXPECT_EQ(dir.Names(), std::set<std::string>{}) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndlessInputs,
    ::testing::Values(
        EndlessCase{"PictureInfoOfZeros",
                    [](const std::string&) {
                      // A character device reports a size of 0, so a check of the file's size
                      // beforehand would let it through. The limit has to be applied while the
                      // bytes are being read.
                      return std::vector<std::string>{PictureTool(), "info", "/dev/zero"};
                    },
                    "/dev/zero: longer than 16 MiB, the most a picture may hold"},
        EndlessCase{
            "PictureShowOfRandomBytes",
            [](const std::string&) {
              return std::vector<std::string>{PictureTool(), "show", "/dev/urandom", "--width=80"};
            },
            "/dev/urandom: longer than 16 MiB"},
        EndlessCase{"PicturePngOfZeros",
                    [](const std::string&) {
                      return std::vector<std::string>{PictureTool(), "png", "/dev/zero", "o.png",
                                                      "--width=80"};
                    },
                    "/dev/zero: longer than 16 MiB"},
        EndlessCase{"BootImageOfZeros",
                    [](const std::string& in) {
                      // The image writer refuses by the kind of file, where the picture tool reads
                      // up to a limit, so the expected message speaks of a device and not of a
                      // length.
                      return std::vector<std::string>{MakeBootImage(), "/dev/zero", in + "dos.sys",
                                                      in + "program.com", "out.img"};
                    },
                    "/dev/zero: a character device, not a regular file"},
        EndlessCase{"BootImageOfAFolder",
                    [](const std::string& in) {
                      // On Linux a folder can be opened for reading and the error comes with the
                      // first read, so a successful open doesn't prove that there is a file to
                      // read.
                      return std::vector<std::string>{MakeBootImage(), in + "boot.bin", "/tmp",
                                                      in + "program.com", "out.img"};
                    },
                    "/tmp: Is a directory, not a file"}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- Output files ---------------------------------------------------------------------

// A program that writes a file: its arguments for a target path, and the file
// the target holds at the start (the target of picture import is the source
// it rewrites).
struct WriterCase {
  const char* Name;
  std::function<std::vector<std::string>(const std::string& in, const std::string& target)> Args;
  const char* Starting;  // an input copied to the target first, or nullptr
  // Whether what the target holds afterwards is what the program writes.
  std::function<bool(const std::string& written, const std::string& in)> Whole;
  friend void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.Name; }
};

class Writers : public Inputs, public ::testing::WithParamInterface<WriterCase> {
 protected:
  // Runs the case's command with the case's folder as its working folder, so the tests can give
  // the target as a plain name such as "out".
  Finished Write(const Scratch& dir, const std::string& target) {
    const WriterCase& c = GetParam();
    return test::Run(c.Args(In(""), target), dir.Path());
  }
  // Puts the starting file in place for a command that needs one. For the other cases it does
  // nothing and the target doesn't exist yet, so the same test covers both creating a file and
  // replacing one.
  void Start(const fs::path& target) {
    if (GetParam().Starting) fs::copy_file(In(GetParam().Starting), target);
  }
  bool Written(const fs::path& path) { return GetParam().Whole(ReadWhole(path), In("")); }
};

// A link someone put at a name the program once wrote its temporary under is
// not followed: the file it leads to is left alone.
TEST_P(Writers, DoNotFollowLinksBesideTheTarget) {
  Scratch dir;
  // The links planted below lead here. A program that opened either of those names for writing
  // would go through the link and overwrite this text.
  dir.Write("victim", "mine\n");
  Start(dir / "out");
  for (const char* planted : {"out.tmp", "out.partial"})
    fs::create_symlink(dir / "victim", dir / planted);
  const Finished f = Write(dir, "out");
  EXPECT_EQ(f.Code, 0) << f.Err;
  EXPECT_TRUE(Written(dir / "out"));
  EXPECT_EQ(ReadWhole(dir / "victim"), "mine\n");
  // The exact set of names shows two things: the planted links are still there, and the program
  // left no temporary file of its own.
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"out", "out.partial", "out.tmp", "victim"}));
}

// A file replaced keeps its permissions.
TEST_P(Writers, KeepThePermissions) {
  Scratch dir;
  Start(dir / "out");
  // Cases without a starting file get one here, because permissions can be kept only where there
  // is a file to replace.
  if (!fs::exists(dir / "out")) dir.Write("out", "old");
  // Mode 0600 is narrower than what a new file gets under the common umask of 022, which is 0644.
  // A program that put a fresh file in place without carrying the mode over would be noticed.
  fs::permissions(dir / "out", fs::perms::owner_read | fs::perms::owner_write);
  const Finished f = Write(dir, "out");
  EXPECT_EQ(f.Code, 0) << f.Err;
  EXPECT_TRUE(Written(dir / "out"));
  // The mask leaves the nine read, write and execute bits, which are the ones set above.
  EXPECT_EQ(fs::status(dir / "out").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A link given as the target is followed; the link stays.
TEST_P(Writers, FollowALinkGivenAsTheTarget) {
  Scratch dir;
  Start(dir / "real");
  // The link's text is relative, so it is resolved from the folder the link is in. When the case
  // has no starting file the link leads to nothing yet, and the program has to create real through
  // it.
  fs::create_symlink("real", dir / "link");
  const Finished f = Write(dir, "link");
  EXPECT_EQ(f.Code, 0) << f.Err;
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(Written(dir / "real"));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"link", "real"}));
}

// A device is written, never replaced by a file.
TEST_P(Writers, WriteADeviceWithoutReplacingIt) {
  if (!test::Root()) GTEST_SKIP() << "making a device node takes root";
  // Picture import reads the file it rewrites, and the null device would give it an empty source.
  if (GetParam().Starting) GTEST_SKIP() << "the command reads its target first";
  Scratch dir;
  // A second null device, made in the case's folder with the same numbers as /dev/null, 1 and 3.
  // As the test runs as root, a program that replaced its target would otherwise destroy the
  // system's own node.
  ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  const Finished f = Write(dir, "null");
  EXPECT_EQ(f.Code, 0) << f.Err;
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link to a device left in its place would not
  // pass as the device.
  ASSERT_EQ(lstat((dir / "null").c_str(), &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode)) << "still the device";
  EXPECT_EQ(dir.Names(), std::set<std::string>{"null"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, Writers,
    ::testing::Values(
        WriterCase{
            "PictureBuild",
            [](const std::string& in, const std::string& target) {
              return std::vector<std::string>{PictureTool(), "build", in + "picture.txt", target};
            },
            nullptr,
            [](const std::string& written, const std::string& in) {
              // Building from the text source must give exactly the bytes of the picture in the
              // assets, so this case also fails when those two files are out of step.
              return written == ReadWhole(in + "picture.bin");
            }},
        WriterCase{
            "PictureImport",
            [](const std::string& in, const std::string& target) {
              return std::vector<std::string>{PictureTool(), "import", in + "picture.bin", target};
            },
            "picture.txt",
            [](const std::string& written, const std::string& in) {
              // The target starts as the source of this very picture, so importing the picture
              // must give back the same text, byte for byte.
              return written == ReadWhole(in + "picture.txt");
            }},
        WriterCase{
            "PicturePng",
            [](const std::string& in, const std::string& target) {
              return std::vector<std::string>{PictureTool(), "png", in + "picture.bin", target};
            },
            nullptr,
            [](const std::string& written, const std::string&) {
              // rfind with position 0 can match at the very start and nowhere else, so this is a
              // test for a prefix that doesn't search the whole file.
              return written.rfind("\x89PNG", 0) == 0;
            }},
        WriterCase{"MakeBootImage",
                   [](const std::string& in, const std::string& target) {
                     return std::vector<std::string>{MakeBootImage(), in + "boot.bin",
                                                     in + "dos.sys", in + "program.com", target};
                   },
                   nullptr,
                   [](const std::string& written, const std::string& in) {
                     // 1474560 is 2880 sectors of 512 bytes, the size of a 1.44 MB floppy. The
                     // first sector must differ from boot.bin, whose load table is empty, yet keep
                     // the signature at 510. The size is checked first, since compare would throw
                     // on a string shorter than its start.
                     return written.size() == 1474560 &&
                            written.compare(0, 512, ReadWhole(in + "boot.bin"), 0, 512) != 0 &&
                            written.compare(510, 2, "\x55\xAA") == 0;
                   }}),
    [](const auto& p) { return std::string(p.param.Name); });

// --- One file under two names -------------------------------------------------------

// What a folder holds: each name with its file's bytes, or a link's target.
std::map<std::string, std::string> Contents(const Scratch& dir) {
  // A map is sorted by name, so two snapshots compare equal whatever order the folder is listed
  // in.
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    // A link is recorded by its text and not followed, so a link to a missing file can be recorded
    // too. The arrow also makes a link that was replaced by a copy of its file show up as a
    // change.
    held[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                    : ReadWhole(entry.path());
  }
  return held;
}

struct SameFileCase {
  const char* Name;
  std::function<std::vector<std::string>(const std::string& in)> Args;  // run in the case's folder
  int Code;
  const char* Err;
  friend void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.Name; }
};

class SameFile : public Inputs, public ::testing::WithParamInterface<SameFileCase> {};

// An output that names an input, or another output, under any name (./A, a
// hard link, a symbolic link, a link to a name not there yet) is refused
// before anything is read or written, naming both: every file stays as it was.
TEST_P(SameFile, IsRefusedNamingBoth) {
  const SameFileCase& c = GetParam();
  Scratch dir;
  fs::copy_file(In("picture.bin"), dir / "p.bin");
  // p.bin, hard.bin and sym.bin are now three names for one file: the hard link shares its inode,
  // while the symbolic link leads to it by name. Comparing path strings would find none of these
  // matches.
  fs::create_hard_link(dir / "p.bin", dir / "hard.bin");
  fs::create_symlink("p.bin", dir / "sym.bin");
  fs::copy_file(In("picture.txt"), dir / "src.txt");
  fs::copy_file(In("esc.keys"), dir / "k.keys");
  fs::copy_file(In("program.com"), dir / "prog.com");
  // new.out doesn't exist, so there is no inode to compare for it and its link. That they are the
  // same file can be told only by following the link to the name it would create.
  fs::create_symlink("new.out", dir / "new.lnk");
  fs::copy_file(In("small.mkv"), dir / "frame-00001.png");  // a recording under a frame's name
  // Taken after the whole folder is set up and before the program runs. The comparison at the end
  // covers names, bytes and link texts, so it catches a changed input as well as a new or a
  // missing file.
  const auto before = Contents(dir);
  const Finished f = test::Run(c.Args(In("")), dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code) << f.Err;
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err;
  EXPECT_EQ(Lines(f.Err), 1) << f.Err;
  EXPECT_EQ(Contents(dir), before) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SameFile,
    ::testing::Values(
        SameFileCase{"IntroTraceOverThePictureByHardLink",
                     [](const std::string&) {
                       // The message must quote both options with the names as they were given,
                       // not the resolved path, so that the user recognises them.
                       return std::vector<std::string>{Intro(), "--display=none", "--frames=5",
                                                       "--picture=p.bin", "--trace=hard.bin"};
                     },
                     2, "--trace=hard.bin and --picture=p.bin name the same file"},
        SameFileCase{"IntroSnapshotOverThePictureByLink",
                     [](const std::string&) {
                       // The 2: before the name is part of the option's value but not of the file
                       // name, and the expected message leaves it out.
                       return std::vector<std::string>{Intro(), "--display=none", "--frames=5",
                                                       "--picture=p.bin", "--snapshot=2:sym.bin"};
                     },
                     2, "--snapshot=sym.bin and --picture=p.bin name the same file"},
        SameFileCase{"IntroRecordedKeysOverTheKeys",
                     [](const std::string&) {
                       return std::vector<std::string>{Intro(), "--display=none", "--keys=k.keys",
                                                       "--record-keys=./k.keys"};
                     },
                     2, "--record-keys=./k.keys and --keys=k.keys name the same file"},
        SameFileCase{"IntroTwoOutputsOneNewName",
                     [](const std::string&) {
                       return std::vector<std::string>{Intro(), "--display=none", "--frames=5",
                                                       "--trace=new.out", "--record-keys=new.lnk"};
                     },
                     2, "--trace=new.out and --record-keys=new.lnk name the same file"},
        SameFileCase{"PicturePngOverItsInput",
                     [](const std::string&) {
                       return std::vector<std::string>{PictureTool(), "png", "p.bin", "./p.bin"};
                     },
                     2, "png: ./p.bin and p.bin name the same file"},
        SameFileCase{"PicturePngOverItsInputByHardLink",
                     [](const std::string&) {
                       // Neither argument is p.bin itself: one is the symbolic link, the other the
                       // hard link, so both have to be resolved before they turn out to be one
                       // file.
                       return std::vector<std::string>{PictureTool(), "png", "sym.bin", "hard.bin"};
                     },
                     2, "png: hard.bin and sym.bin name the same file"},
        SameFileCase{
            "PictureBuildOverItsSource",
            [](const std::string&) {
              return std::vector<std::string>{PictureTool(), "build", "src.txt", "./src.txt"};
            },
            2, "build: ./src.txt and src.txt name the same file"},
        SameFileCase{
            "PictureImportIntoThePicture",
            [](const std::string&) {
              return std::vector<std::string>{PictureTool(), "import", "p.bin", "hard.bin"};
            },
            2, "import: hard.bin and p.bin name the same file"},
        SameFileCase{"PackComOverItsInput",
                     [](const std::string&) {
                       return std::vector<std::string>{std::string(INTRO_BINARY_DIR) + "/pack_com",
                                                       "prog.com", "./prog.com"};
                     },
                     2, "./prog.com and prog.com name the same file"},
        SameFileCase{"PackComUnpackOverItsInput",
                     [](const std::string&) {
                       return std::vector<std::string>{std::string(INTRO_BINARY_DIR) + "/pack_com",
                                                       "--unpack", "prog.com", "./prog.com"};
                     },
                     2, "./prog.com and prog.com name the same file"},
        SameFileCase{"RecordFramesOverTheRecording",
                     [](const std::string&) {
                       // The output argument is a folder, so the clash is with a name the program
                       // makes up itself: frame 1 would be written to ./frame-00001.png, which is
                       // the recording. The exit code here is 1, not the 2 that most cases in this
                       // table expect.
                       return std::vector<std::string>{RecordFrames(), "frame-00001.png", "."};
                     },
                     1, "./frame-00001.png and the recording frame-00001.png name the same file"},
        SameFileCase{"BootImageOverItsProgram",
                     [](const std::string& in) {
                       return std::vector<std::string>{MakeBootImage(), in + "boot.bin",
                                                       in + "dos.sys", "prog.com", "./prog.com"};
                     },
                     1, "./prog.com and prog.com name the same file"}),
    [](const auto& p) { return std::string(p.param.Name); });

// A signal while picture png writes its file leaves no temporary behind.
TEST_F(Inputs, PictureStoppedWhileWritingLeavesNothing) {
  Scratch dir;
  // Scaling the picture up by 8 makes the file larger and the writing longer, which gives the
  // signal time to arrive before the program is done.
  test::Child run({PictureTool(), "png", In("picture.bin"), "big.png", "--scale=8"}, dir.Path());
  // The first name to appear in the folder shows that the program has begun its output, whether
  // under a temporary name or the final one. A signal sent earlier could hit it before there was
  // anything to clean up.
  ASSERT_TRUE(test::WaitUntil([&dir] { return dir.Names().size() == 1; })) << run.Err();
  ASSERT_EQ(kill(run.Pid(), SIGINT), 0);
  const Finished f = run.Wait();
  ASSERT_FALSE(f.TimedOut);
  // The program must end by the signal itself, so that whoever started it can tell it was
  // interrupted; cleaning up and then exiting with a code doesn't pass. A run that finished before
  // the signal came fails here too.
  EXPECT_EQ(f.Signal, SIGINT) << "exit code " << f.Code << ": " << f.Err;
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

// --- record_frames ----------------------------------------------------------------------

struct FramesCase {
  const char* Name;
  std::function<std::vector<std::string>(const std::string& in)> Args;
  int Code;
  const char* Err;
  friend void PrintTo(const FramesCase& c, std::ostream* os) { *os << c.Name; }
};

class RecordFramesCommand : public Inputs, public ::testing::WithParamInterface<FramesCase> {};

// A bad command line is refused before anything is read (exit code 2), a PNG
// that cannot be written is a failure (1), and the file is a local file only:
// a URL or one of FFmpeg's other protocols is no file of that name.
TEST_P(RecordFramesCommand, SaysWhatIsWrong) {
  const FramesCase& c = GetParam();
  Scratch dir;
  // A folder stands where the second PNG should go, so opening that file for writing fails even
  // for root, whom missing write permission would not stop. The call also makes frames, the output
  // folder of the first case.
  fs::create_directories(dir / "frames" / "frame-00002.png");  // not a file to write
  const Finished f = test::Run(c.Args(In("")), dir.Path());
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, c.Code) << f.Err;
  EXPECT_NE(f.Err.find(c.Err), std::string::npos) << f.Err;
  // A refused command line (2) is answered with two lines on standard error, and a failure during
  // the work (1) with one.
  EXPECT_EQ(Lines(f.Err), c.Code == 2 ? 2 : 1) << f.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordFramesCommand,
    ::testing::Values(
        FramesCase{"PngNotWritten",
                   [](const std::string& in) {
                     return std::vector<std::string>{RecordFrames(), in + "small.mkv", "frames"};
                   },
                   1, "frames/frame-00002.png"},
        FramesCase{"FirstNotANumber",
                   [](const std::string& in) {
                     return std::vector<std::string>{RecordFrames(), in + "small.mkv", ".", "x"};
                   },
                   2, "FIRST: 'x' is not a frame number"},
        FramesCase{
            "LastNotANumber",
            [](const std::string& in) {
              // The argument starts with a valid number, so a parser that stops at the first
              // character that is no digit would take it as 2. The whole argument has to be a
              // number.
              return std::vector<std::string>{RecordFrames(), in + "small.mkv", ".", "1", "2x"};
            },
            2, "LAST: '2x' is not a frame number"},
        FramesCase{
            "LastBeforeFirst",
            [](const std::string& in) {
              return std::vector<std::string>{RecordFrames(), in + "small.mkv", ".", "5", "2"};
            },
            2, "LAST (2) comes before FIRST (5)"},
        FramesCase{"NoSuchFolder",
                   [](const std::string& in) {
                     // The output folder must already be there: the program refuses the command
                     // line instead of creating it.
                     return std::vector<std::string>{RecordFrames(), in + "small.mkv", "none"};
                   },
                   2, "none: No such file or directory"},
        FramesCase{"ConcatProtocol",
                   [](const std::string& in) {
                     // FFmpeg's concat protocol would join the two files named here, and both are
                     // good recordings. If the name were handed over as a URL the command could
                     // succeed, so the error shows that it was taken as a plain file name.
                     return std::vector<std::string>{
                         RecordFrames(), "concat:" + in + "small.mkv|" + in + "small.mkv"};
                   },
                   1, "No such file or directory"}),
    [](const auto& p) { return std::string(p.param.Name); });

// An http:// name is a file name: nothing connects to the server it names.
TEST(RecordFrames, AUrlIsAFileName) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(server, 0);
  // The port is left at 0, so bind picks a free one and test runs side by side don't collide.
  // getsockname then reads back which port it was, for use in the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Once the socket listens, the kernel completes connections and queues them without an accept,
  // so an attempt by the child would leave a trace for the poll below.
  ASSERT_EQ(listen(server, 4), 0);
  ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/recording.mkv";
  Scratch dir;
  // The server never answers, so a program that did connect could wait for a reply for a long
  // time; the limit of 20 seconds ends that.
  const Finished f = test::Run({RecordFrames(), url}, dir.Path(), {}, std::chrono::seconds(20));
  ASSERT_FALSE(f.TimedOut);
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find(url + ": No such file or directory"), std::string::npos) << f.Err;
  // A listening socket is readable when a connection is waiting in its queue. The child has ended
  // by now, so anything it opened is already queued, and a timeout of 0 is enough.
  pollfd p{server, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "a connection came";
  close(server);
}

}  // namespace

#endif  // INTRO_PICTURE_TOOL
