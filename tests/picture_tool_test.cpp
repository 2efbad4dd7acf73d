// The picture tool as its users run it: its command line, what it says about bad
// files (the same as the build step), the SAUCE record it shows, the images it
// renders of pictures of any width, and what it prints to a terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "assets/intro_picture.h"
#include "lib/binary_text/binary_text.h"
#include "picture_support.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/terminal_colour.h"
#include "tests/support/process.h"
#include "tools/picture/picture_source.h"

#ifdef INTRO_PICTURE_TOOL

namespace {

using picture_test::CommandResult;
using picture_test::Exists;
using picture_test::GoodFile;
using picture_test::GoodSourcePath;
using picture_test::LineIn;
using picture_test::Picture;
using picture_test::Quote;
using picture_test::ReadBytes;
using picture_test::ReadPng;
using picture_test::ReadText;
using picture_test::SourcePath;
using picture_test::WriteBytes;
using picture_test::WriteText;
using test::Scratch;

// The width of the committed picture, used to turn a row and column into a byte offset. Each cell
// takes two bytes, the character and then its attribute, so cell (row, column) starts at (row *
// 240 + column) * 2 and the 25 rows make 12000 bytes.
constexpr int Columns = 240;

// The path of the committed .bin itself. Tests pass it only as an input, and those that need
// damaged bytes change a copy from GoodFile() and write that to a scratch directory.
std::string GoodBin() { return SourcePath("assets/intro-picture.bin"); }

// ---------------------------------------------------------------- fixtures

struct CellAt {
  // Both count from 0 and must lie inside the picture being made, because MakeBinaryText turns
  // them into an offset without checking them.
  int Row, Column;
  uint8_t Char, Attr;
};

// A BinaryText picture: `columns` x `rows` blank cells (light grey on black) but
// for `cells`, then, if `record`, the end-of-file byte and a SAUCE record with
// FileType columns / 2 and TFlags `flags`.
std::vector<uint8_t> MakeBinaryText(int columns, int rows, const std::vector<CellAt>& cells,
                                    bool record, uint8_t flags = 0x02) {
  // The cast comes first so that the product is computed as size_t. The largest fixture here, 4096
  // x 500 cells, takes 4,096,000 bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(columns) * rows * 2);
  for (size_t i = 0; i < bytes.size(); i += 2) {
    bytes[i] = ' ';
    bytes[i + 1] = 0x07;
  }
  for (const CellAt& c : cells) {
    // In a 300-column picture, the cell at row 35, column 280 starts at (35 * 300 + 280) * 2 =
    // 21560, with its attribute at 21561. If two entries name the same cell, the later one wins.
    bytes[(static_cast<size_t>(c.Row) * columns + c.Column) * 2] = c.Char;
    bytes[(static_cast<size_t>(c.Row) * columns + c.Column) * 2 + 1] = c.Attr;
  }
  if (record) {
    picture::SauceRecord r;
    r.Title = "fixture";
    r.Date = "20240101";
    // The size is taken before the end-of-file byte is added, because FileSize counts the cells
    // alone.
    r.FileSize = static_cast<uint32_t>(bytes.size());
    r.DataType = picture::BinaryTextType;
    // The record holds the width halved in one byte, so a fixture with a record needs an even
    // width of at most 510 columns: 300 columns become 150. Odd or wider fixtures are made without
    // a record and read with --width.
    r.FileType = static_cast<uint8_t>(columns / 2);
    r.Flags = flags;
    r.FontName = "IBM VGA";
    bytes.push_back(picture::EndOfFileByte);
    const std::vector<uint8_t> sauce = picture::EncodeSauceRecord(r);
    bytes.insert(bytes.end(), sauce.begin(), sauce.end());
  }
  return bytes;
}

// The committed picture with a comment block of `lines` inserted before its
// record, announced in the record.
std::vector<uint8_t> WithComments(const std::vector<std::string>& lines) {
  std::vector<uint8_t> bytes = GoodFile();
  std::vector<uint8_t> block = {'C', 'O', 'M', 'N', 'T'};
  for (const std::string& line : lines) {
    std::string padded = line;
    // A comment line takes exactly 64 bytes with no terminator, so shorter text is padded with
    // spaces and longer text would be cut.
    padded.resize(64, ' ');
    block.insert(block.end(), padded.begin(), padded.end());
  }
  // The 12000 bytes of cells and the end-of-file byte put the record at offset 12001, and its
  // comment count is 104 bytes into it. The count has to be set before the insertion below, which
  // moves the record by 5 + 64 * lines bytes: two lines move it by 133.
  bytes[12001 + 104] = static_cast<uint8_t>(lines.size());
  bytes.insert(bytes.begin() + 12001, block.begin(), block.end());
  return bytes;
}

// Reads back an image the tool wrote. A failed read is recorded with EXPECT, since ASSERT cannot
// be used in a function that returns a value. The caller then goes on with whatever the image
// holds, so tests check its size before looking at many pixels.
render::Image Png(const std::string& path) {
  render::Image image;
  std::string error;
  EXPECT_TRUE(ReadPng(path, image, error)) << error;
  return image;
}

// The colour of palette entry `index` of the default palette.
uint32_t Colour(int index) { return render::PaletteColour(render::DefaultPalette[index]); }

// ---------------------------------------------------------------- the command line

TEST(PictureTool, HelpGoesToStandardOutputWithALinePerCommand) {
  // The help text captured here is also the reference for the other spellings below, which must
  // give exactly the same output.
  const CommandResult help = Picture("--help", false);
  EXPECT_EQ(help.ExitCode, 0);
  for (const char* line : {"  build SOURCE.txt OUT.bin", "  check SOURCE.txt PICTURE.bin",
                           "  import PICTURE.bin SOURCE.txt", "  png INPUT OUT.png", "  show INPUT",
                           "  info INPUT", "--scale=N", "--font=8|9", "--ice", "--width=COLUMNS",
                           "--columns=FIRST-LAST", "--view=POSITION", "--version"}) {
    EXPECT_NE(help.Output.find(line), std::string::npos) << line;
  }
  // Asking for help wins over the other checks of the command line: png lacks its operands here
  // and show has one too many, yet both print the help and exit with 0.
  for (const char* args : {"-h", "png --help", "show a b -h"}) {
    const CommandResult r = Picture(args, false);
    EXPECT_EQ(r.ExitCode, 0) << args;
    EXPECT_EQ(r.Output, help.Output) << args;
  }
  // The shell discards standard output here, so text left in Output could only have come from
  // standard error.
  EXPECT_EQ(Picture("--help >/dev/null").Output, "") << "nothing on standard error";
}

TEST(PictureTool, VersionIsTheProjectsOne) {
  const CommandResult r = Picture("--version");
  EXPECT_EQ(r.ExitCode, 0);
  // The whole output is compared, so an extra line or a missing newline fails too. INTRO_VERSION
  // comes from the build.
  EXPECT_EQ(r.Output, std::string("silkscroll-picture ") + INTRO_VERSION + "\n");
}

TEST(PictureTool, CommandLineErrorsAreOneLineAndExitTwo) {
  // A real picture is needed because some limits depend on its width: 240 columns give the range
  // 0-239 for --columns and 0 to 1279 for --view. The cases try the first value past a limit, such
  // as 240 or 1280.
  const std::string bin = Quote(GoodBin());
  const struct {
    std::string Args;
    const char* Message;
  } cases[] = {
      {"", "a command is needed"},
      {"frobnicate", "unknown command 'frobnicate'"},
      {"--bogus", "unknown option '--bogus'"},
      {"png " + bin + " x.png --bogus", "png: unknown option '--bogus'"},
      {"png " + bin, "png takes INPUT OUT.png, not 1 argument"},
      {"info", "info takes INPUT, not 0 arguments"},
      {"png " + bin + " x.png --scale", "png: --scale needs a value"},
      {"png " + bin + " x.png --scale=0", "--scale takes a whole number from 1 to 8"},
      {"png " + bin + " x.png --scale=9", "--scale takes a whole number from 1 to 8"},
      {"png " + bin + " x.png --font=10", "--font takes 8 or 9, not '10'"},
      {"png " + bin + " x.png --ice=1", "--ice takes no value"},
      {"png " + bin + " x.png --width=0", "--width takes a number of columns from 1"},
      {"png " + bin + " x.png --view 1280", "--view takes a scroll position from 0 to 1279"},
      {"png " + bin + " x.png --view -1", "--view takes a scroll position"},
      {"png " + bin + " x.png --scale=2 --scale=3", "--scale is given twice"},
      {"show " + bin + " --columns 80-79", "--columns takes FIRST-LAST within 0-239"},
      {"show " + bin + " --columns=0-240", "--columns takes FIRST-LAST within 0-239"},
      {"build " + bin + " out.bin --ice", "build: unknown option '--ice'"},
  };
  for (const auto& c : cases) {
    // The order of the redirections matters. Standard error is first pointed at the captured
    // stream, and only then is standard output thrown away, so Output holds the error message
    // alone.
    const CommandResult r = Picture(c.Args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.ExitCode, 2) << c.Args;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.Args << ": " << r.Output;
    // With 0 as its starting position, rfind can only match at the very start, which makes this a
    // test of the prefix.
    EXPECT_EQ(r.Output.rfind("silkscroll-picture: ", 0), 0u) << r.Output;
    const std::string end = "; see silkscroll-picture --help\n";
    // The size is compared first so that the subtraction cannot wrap below zero. The first newline
    // being the last character proves that the message is a single line.
    EXPECT_TRUE(r.Output.size() > end.size() &&
                r.Output.compare(r.Output.size() - end.size(), end.size(), end) == 0 &&
                r.Output.find('\n') == r.Output.size() - 1)
        << c.Args << ": one line ending in 'see silkscroll-picture --help', not " << r.Output;
  }
}

TEST(PictureTool, RefusesABrokenSourceAndLeavesTheOutputAlone) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  std::string text = ReadText(GoodSourcePath());
  // Removes the first symbol after the bar of attribute row 12. The row is left with 239 symbols
  // instead of 240, which is the count the message must give.
  text.erase(text.find('|', LineIn(text, "attributes", "12|")) + 1, 1);
  WriteText(dir + "/broken.txt", text);
  const CommandResult r =
      Picture("build " + Quote(dir + "/broken.txt") + " " + Quote(dir + "/out.bin"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("row 12 has 239 symbols"), std::string::npos) << r.Output;
  // Neither the output nor a temporary file beside it may remain after a refusal.
  EXPECT_FALSE(Exists(dir + "/out.bin"));
  EXPECT_FALSE(Exists(dir + "/out.bin.tmp"));
}

TEST(PictureTool, CheckFindsTheCellWhereTheFileDrifted) {
  const Scratch scratch;
  std::vector<uint8_t> bytes = GoodFile();
  // The offset is (20 * 240 + 100) * 2 + 1 = 9801. It is odd, so it falls on the attribute of row
  // 20, column 100. Flipping a bit instead of storing a value guarantees that the byte differs
  // whatever the picture holds there.
  bytes[(20 * Columns + 100) * 2 + 1] ^= 0x01;
  WriteBytes(scratch.Path().string() + "/drifted.bin", bytes);
  // The undamaged pair is checked first. Without that, a source and .bin that already disagreed
  // could make the second check fail for another reason than the flipped bit.
  const CommandResult ok = Picture("check " + Quote(GoodSourcePath()) + " " + Quote(GoodBin()));
  EXPECT_EQ(ok.ExitCode, 0) << ok.Output;
  const CommandResult r = Picture("check " + Quote(GoodSourcePath()) + " " +
                                  Quote(scratch.Path().string() + "/drifted.bin"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("at row 20 column 100 (attribute)"), std::string::npos) << r.Output;
}

// ---------------------------------------------------------------- bad files

// A row label too big for an integer is an ordinary mistake in the source, in
// every command that reads one.
TEST(PictureTool, RefusesARowLabelTooBigForAnIntegerInEveryCommand) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  std::string text = ReadText(GoodSourcePath());
  // Replaces the two-character label of the first row in the characters section. The number needs
  // more than 32 bits, so the message can only repeat it in full if the label is not cut down to
  // an int on the way.
  text.replace(LineIn(text, "characters", " 0|"), 2, "99999999999");
  const std::string source = dir + "/big.txt";
  WriteText(source, text);
  // The import case names the broken source as its output. It must fail like the others, so import
  // has to read the source already standing there before it replaces it.
  const std::string commands[] = {
      "png " + Quote(source) + " " + Quote(dir + "/out.png"),
      "build " + Quote(source) + " " + Quote(dir + "/out.bin"),
      "check " + Quote(source) + " " + Quote(GoodBin()),
      "import " + Quote(GoodBin()) + " " + Quote(source),
  };
  for (const std::string& command : commands) {
    const CommandResult r = Picture(command);
    EXPECT_EQ(r.ExitCode, 1) << command << ": " << r.Output;
    EXPECT_NE(r.Output.find("big.txt:"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("row 99999999999 where row 0 was expected"), std::string::npos)
        << command << ": " << r.Output;
  }
  EXPECT_FALSE(Exists(dir + "/out.png"));
  EXPECT_FALSE(Exists(dir + "/out.bin"));
  // The refused import must leave the existing source exactly as it was.
  EXPECT_EQ(ReadText(source), text);
}

TEST(PictureTool, ADirectoryIsNotAPicture) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  // The directories carry the extensions of real inputs, so that they are refused for being
  // directories and not for their names.
  ASSERT_EQ(mkdir((dir + "/folder.bin").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/folder.txt").c_str(), 0755), 0);
  const std::string bin = Quote(dir + "/folder.bin"), txt = Quote(dir + "/folder.txt");
  for (const std::string& args :
       {"png " + bin + " " + Quote(dir + "/out.png"), "show " + bin, "info " + bin,
        "import " + bin + " " + Quote(GoodSourcePath()),
        "build " + txt + " " + Quote(dir + "/o.bin"), "import " + Quote(GoodBin()) + " " + txt}) {
    const CommandResult r = Picture(args);
    EXPECT_EQ(r.ExitCode, 1) << args;
    EXPECT_NE(r.Output.find("Is a directory, not a file"), std::string::npos)
        << args << ": " << r.Output;
    // On Linux a directory can be opened for reading although reading it fails. Code that missed
    // the failed read would take it for an empty file and complain of 0 bytes, which would mislead
    // the user.
    EXPECT_EQ(r.Output.find("0 bytes"), std::string::npos) << args << ": " << r.Output;
  }
  // The build step is run on the same directory. It has its own wording for this refusal, so it is
  // checked apart from the tool's commands.
  const CommandResult step = picture_test::RunCommand(Quote(INTRO_EMBED_PICTURE) + " " + bin + " " +
                                                      Quote(dir + "/out.cpp"));
  EXPECT_EQ(step.ExitCode, 1);
  EXPECT_NE(step.Output.find("not a regular file"), std::string::npos) << step.Output;
  EXPECT_FALSE(Exists(dir + "/out.png"));
  EXPECT_FALSE(Exists(dir + "/o.bin"));
}

// Every command that reads a .bin takes its comment block and record apart as
// the build step does, and refuses what the build step refuses.
TEST(PictureTool, EveryCommandRefusesTheCommentBlocksTheBuildStepRefuses) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  // This file announces one comment line and has the right amount of room for it, 5 + 64 = 69
  // bytes, but the room holds spaces where the block's COMNT mark belongs. Only the missing mark
  // can be the reason for refusal.
  std::vector<uint8_t> noComnt = GoodFile();
  noComnt[12001 + 104] = 1;
  noComnt.insert(noComnt.begin() + 12001, 69, ' ');
  std::vector<uint8_t> tooMany = GoodFile();
  // 255 announced lines would need 5 + 255 * 64 = 16325 bytes, more than the 12001 that stand
  // before the record. A reader that stepped back by that amount without checking would land
  // before the start of the file.
  tooMany[12001 + 104] = 255;
  const struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* Message;
  } files[] = {
      {"no-comnt.bin", noComnt, "SAUCE announces 1 comment lines but there is no COMNT block"},
      {"too-many.bin", tooMany,
       "SAUCE announces 255 comment lines (16325 bytes) but only 12001 bytes stand before the "
       "record"},
  };
  // Import gets a scratch copy as its target, so a command that wrongly succeeded would overwrite
  // the copy and not the committed source. The last check of the test compares the two.
  const std::string source = dir + "/source.txt";
  WriteText(source, ReadText(GoodSourcePath()));
  for (const auto& f : files) {
    const std::string path = dir + "/" + f.Name;
    WriteBytes(path, f.Bytes);
    const std::string commands[] = {
        Quote(INTRO_EMBED_PICTURE) + " " + Quote(path) + " " + Quote(dir + "/out.cpp"),
        Quote(INTRO_PICTURE_TOOL) + " png " + Quote(path) + " " + Quote(dir + "/out.png"),
        Quote(INTRO_PICTURE_TOOL) + " show " + Quote(path),
        Quote(INTRO_PICTURE_TOOL) + " info " + Quote(path),
        Quote(INTRO_PICTURE_TOOL) + " import " + Quote(path) + " " + Quote(source),
    };
    for (const std::string& command : commands) {
      const CommandResult r = picture_test::RunCommand(command);
      EXPECT_EQ(r.ExitCode, 1) << command;
      // The same text, path included, is demanded of the build step and of the tool's commands, so
      // a change to the wording in one of them alone fails here.
      EXPECT_NE(r.Output.find(path + ": " + f.Message), std::string::npos)
          << command << ": " << r.Output;
    }
  }
  EXPECT_FALSE(Exists(dir + "/out.cpp"));
  EXPECT_FALSE(Exists(dir + "/out.png"));
  EXPECT_EQ(ReadText(source), ReadText(GoodSourcePath()));
}

// ---------------------------------------------------------------- info

TEST(PictureTool, InfoShowsTheSauceRecord) {
  picture::Picture source;
  std::string error;
  // The title, author, group and date expected below are taken from the source file, so editing
  // them there does not break this test. What it pins down is the layout of the output.
  ASSERT_TRUE(picture::ParseSource(ReadText(GoodSourcePath()), "s", source, error)) << error;
  const picture::SauceInfo& s = source.Sauce;
  // The date is stored as eight digits and shown a second time with dashes: 20240101 would become
  // 20240101 (2024-01-01).
  const std::string date = s.Date + " (" + s.Date.substr(0, 4) + "-" + s.Date.substr(4, 2) + "-" +
                           s.Date.substr(6, 2) + ")";
  const std::string common = "title:    " + s.Title + "\nauthor:   " + s.Author +
                             "\ngroup:    " + s.Group + "\ndate:     " + date + "\n";
  // These lines are the same for the .bin and for the text source, because the record made from
  // the source has to match the committed one. FileType counts pairs of columns, so 120 stands for
  // 240.
  const std::string record =
      "type:     BinaryText (DataType 5), FileType 120 (240 columns)\n"
      "flags:    02h: blink (bit 7 blinks), 8-pixel letter spacing, no aspect ratio given\n"
      "font:     IBM VGA\n";

  const CommandResult bin = Picture("info " + Quote(GoodBin()));
  EXPECT_EQ(bin.ExitCode, 0) << bin.Output;
  EXPECT_EQ(bin.Output, "file:     " + GoodBin() + "\n" + common +
                            "size:     FileSize 12000; 12000 bytes of data, end-of-file byte: 25 "
                            "rows\n" +
                            record + "comments: none\n");

  // A text source has no stored cells to measure, so its size line says where the record comes
  // from instead of counting bytes and rows.
  const CommandResult txt = Picture("info " + Quote(GoodSourcePath()));
  EXPECT_EQ(txt.ExitCode, 0) << txt.Output;
  EXPECT_EQ(txt.Output, "file:     " + GoodSourcePath() + "\n" + common +
                            "size:     FileSize 12000; the record the source makes\n" + record +
                            "comments: none\n");

  const Scratch scratch;
  WriteBytes(scratch.Path().string() + "/c.bin",
             WithComments({"Drawn for the intro.", "Second line"}));
  const CommandResult commented = Picture("info " + Quote(scratch.Path().string() + "/c.bin"));
  EXPECT_EQ(commented.ExitCode, 0) << commented.Output;
  // Each line is padded to 64 bytes in the file, but the newline expected directly after its text
  // shows that info drops the padding.
  EXPECT_NE(commented.Output.find("\ncomments: 2 lines\n  Drawn for the intro.\n  Second line\n"),
            std::string::npos)
      << commented.Output;

  // The first 12000 bytes are the cells alone, without the end-of-file byte and the record. Info
  // then has nothing to show and must fail.
  const std::vector<uint8_t> good = GoodFile();
  WriteBytes(scratch.Path().string() + "/raw.bin",
             std::vector<uint8_t>(good.begin(), good.begin() + 12000));
  const CommandResult raw = Picture("info " + Quote(scratch.Path().string() + "/raw.bin"));
  EXPECT_EQ(raw.ExitCode, 1);
  EXPECT_NE(raw.Output.find("raw.bin: no SAUCE record (12000 bytes"), std::string::npos)
      << raw.Output;
}

// The record's texts are the file's bytes: a title, author or comment that
// would drive the terminal is shown escaped, as the messages show a path.
TEST(PictureTool, InfoShowsControlBytesEscaped) {
  const Scratch scratch;
  std::vector<uint8_t> bytes = WithComments({"\x1b[2Jcleared", "ok"});
  // The record is the last 128 bytes of the file. Counting back from the end is needed because the
  // comment block has moved it away from offset 12001.
  const size_t record = bytes.size() - 128;
  // Title, author and group, each padded with spaces to its field's width.
  const std::pair<std::string, size_t> fields[] = {{"\x1b]0;pwned\x07", 35},
                                                   {"a\x9b"
                                                    "1m",
                                                    20},
                                                   {"g\rx", 20}};
  // The title comes after the 5-byte SAUCE mark and the 2-byte version. With widths of 35, 20 and
  // 20 the three fields start 7, 42 and 62 bytes into the record.
  size_t at = record + 7;
  // The binding copies each pair, so the text can be padded here although the array is const.
  for (auto [text, width] : fields) {
    text.resize(width, ' ');
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<ptrdiff_t>(at));
    at += width;
  }
  // The file's own name carries an escape sequence too, since info prints the path on its first
  // line.
  const std::string path = scratch.Path().string() + "/t\x1b[1m.bin";
  WriteBytes(path, bytes);
  const CommandResult info = Picture("info " + Quote(path));
  EXPECT_EQ(info.ExitCode, 0) << info.Output;
  // Newline is left out of the set because the output needs it. The other control bytes planted
  // above may not appear raw anywhere, and the loop below checks the escaped form that replaces
  // them.
  EXPECT_EQ(info.Output.find_first_of("\x1b\x07\r\x9b"), std::string::npos) << info.Output;
  for (const char* shown :
       {"t\\x1b[1m.bin\n", "title:    \\x1b]0;pwned\\x07\n", "author:   a\\x9b1m\n",
        "group:    g\\x0dx\n", "comments: 2 lines\n  \\x1b[2Jcleared\n  ok\n"}) {
    EXPECT_NE(info.Output.find(shown), std::string::npos) << shown << "\n" << info.Output;
  }
}

// ---------------------------------------------------------------- png

TEST(PictureTool, PngOfTheIntroPictureIsWhatTheIntroShows) {
  const Scratch scratch;
  const std::string out = scratch.Path().string() + "/p.png";
  ASSERT_EQ(Picture("png " + Quote(GoodBin()) + " " + Quote(out)).ExitCode, 0);
  render::Image expected;
  // The expected pixels come from the picture embedded in the program, drawn by the renderer
  // directly. The comparison therefore covers the tool's reading of the .bin and its writing of
  // the PNG as well as the drawing: 240 * 8 = 1920 by 25 * 16 = 400 pixels.
  render::RenderPicture(IntroPicture, expected);
  const render::Image image = Png(out);
  EXPECT_EQ(image.Width, 1920);
  EXPECT_EQ(image.Height, 400);
  EXPECT_TRUE(image.Pixels == expected.Pixels);

  // A view at a scroll position, twice the size: every pixel 2 x 2.
  const std::string view = scratch.Path().string() + "/v.png";
  // The two options are given in the two accepted forms, with an equals sign and as a separate
  // argument.
  ASSERT_EQ(
      Picture("png " + Quote(GoodBin()) + " " + Quote(view) + " --view=1000 --scale 2").ExitCode,
      0);
  const render::Image scaled = Png(view);
  ASSERT_EQ(scaled.Width, 1280);
  ASSERT_EQ(scaled.Height, 800);
  for (int y = 0; y < scaled.Height; ++y) {
    for (int x = 0; x < scaled.Width; ++x) {
      // Halving the coordinates maps each 2 x 2 block back to one source pixel. The rightmost, x =
      // 1279, comes from 1000 + 639 = 1639, still inside the 1920 pixels of the whole image.
      ASSERT_EQ(scaled.At(x, y), expected.At(1000 + x / 2, y / 2)) << x << "," << y;
    }
  }
}

// Cells of a 80-column picture whose look depends on the options.
const std::vector<CellAt>& LookCells() {
  static const std::vector<CellAt> cells = {
      {0, 0, 0xC4, 0x1F},  // a line-drawing character: its 9th dot column repeats the 8th
      {0, 1, 'A', 0x1F},   // a letter: its 9th column is background
      {1, 0, ' ', 0x9F},   // bit 7: blinking white on blue, or white on light blue (iCE)
  };
  return cells;
}

// Pictures narrower than the 640-pixel view (under 80 columns) render whole.
TEST(PictureTool, PngOfPicturesNarrowerThanTheView) {
  const Scratch scratch;
  // 79 and 80 columns lie on either side of the 640-pixel limit, and 1 is the smallest width
  // allowed. The odd widths could not be stated by a record, whose FileType counts pairs, so
  // --width gives them.
  for (const int columns : {1, 4, 79, 80}) {
    const std::string bin = scratch.Path().string() + "/narrow.bin",
                      out = scratch.Path().string() + "/n.png";
    // A full block in the last column shows whether a row is cut short or shifted, which the
    // image's size alone would not reveal.
    const std::vector<CellAt> cells = {{1, columns - 1, 0xDB, 0x0C}};
    WriteBytes(bin, MakeBinaryText(columns, 3, cells, false));
    const CommandResult r =
        Picture("png " + Quote(bin) + " " + Quote(out) + " --width=" + std::to_string(columns));
    ASSERT_EQ(r.ExitCode, 0) << columns << " columns: " << r.Output;
    const render::Image image = Png(out);
    EXPECT_EQ(image.Width, 8 * columns);
    EXPECT_EQ(image.Height, 48);
    EXPECT_EQ(image.At(8 * columns - 4, 20), Colour(12)) << "the last column's cell";
  }
}

// A view renders only what it shows: a wide and tall picture's view takes
// little memory, and is the same as that part of the whole image, with 8-
// and 9-dot characters alike.
TEST(PictureTool, PngOfAViewRendersOnlyTheView) {
  const Scratch scratch;
  const std::string big = scratch.Path().string() + "/big.bin",
                    view = scratch.Path().string() + "/view.png";
  // The only coloured cell is in the last row, so the view has to reach the bottom of the picture
  // to show it.
  WriteBytes(big, MakeBinaryText(4096, 500, {{499, 100, 0xDB, 0x0E}}, false));
  test::Launch launch;
  launch.MemoryLimitMiB = 400;  // the whole picture's pixels would be 1 GB
  // The tool is started through test::Run because that takes the launch settings carrying the
  // memory limit.
  const test::Finished f =
      test::Run({INTRO_PICTURE_TOOL, "png", big, view, "--width=4096", "--view=500"},
                scratch.Path().string(), launch);
  ASSERT_EQ(f.Code, 0) << f.Err;
  const render::Image shown = Png(view);
  ASSERT_EQ(shown.Width, 640);
  ASSERT_EQ(shown.Height, 8000);
  EXPECT_EQ(shown.At(100 * 8 - 500 + 3, 499 * 16 + 8), Colour(14));

  const std::string bin = scratch.Path().string() + "/look.bin",
                    whole = scratch.Path().string() + "/whole.png";
  WriteBytes(bin, MakeBinaryText(200, 2, LookCells(), true));
  // Position 13 is a multiple of neither 8 nor 9, so the view begins inside a character with both
  // fonts: 5 dots into the second cell with 8-dot characters, 4 dots with 9-dot ones.
  for (const char* font : {"--font=8", "--font=9"}) {
    ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(whole) + " " + font).ExitCode, 0);
    ASSERT_EQ(
        Picture("png " + Quote(bin) + " " + Quote(view) + " --view=13 --scale=2 " + font).ExitCode,
        0);
    const render::Image all = Png(whole), part = Png(view);
    // The view stays 640 pixels wide with either font, so at scale 2 it is 1280.
    ASSERT_EQ(part.Width, 1280);
    for (int y = 0; y < part.Height; ++y)
      for (int x = 0; x < part.Width; ++x)
        ASSERT_EQ(part.At(x, y), all.At(13 + x / 2, y / 2)) << font << " " << x << "," << y;
  }
}

TEST(PictureTool, PngTakesTheFontAndTheIceColours) {
  const Scratch scratch;
  const std::string bin = scratch.Path().string() + "/look.bin";
  WriteBytes(bin, MakeBinaryText(80, 2, LookCells(), true));
  const int line = 7;  // the glyph row on which the VGA font draws the line of C4h
  const uint32_t white = Colour(15), blue = Colour(1), lightBlue = Colour(9);

  const std::string eight = scratch.Path().string() + "/8.png",
                    nine = scratch.Path().string() + "/9.png",
                    ice = scratch.Path().string() + "/ice.png";
  ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(eight)).ExitCode, 0);
  ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(nine) + " --font=9").ExitCode, 0);
  ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(ice) + " --ice").ExitCode, 0);
  const render::Image e = Png(eight), n = Png(nine), i = Png(ice);
  EXPECT_EQ(e.Width, 640);
  EXPECT_EQ(n.Width, 720);
  ASSERT_EQ(e.Height, 32);
  ASSERT_EQ(n.Height, 32);
  // This is the premise of the 9-dot checks: if the glyph's line did not reach the 8th column,
  // there would be nothing to repeat in the 9th. Hence the ASSERT.
  ASSERT_EQ(e.At(7, line), white) << "the line reaches the cell's 8th column";
  EXPECT_EQ(n.At(7, line), white);
  EXPECT_EQ(n.At(8, line), white) << "9-dot: C4h repeats its 8th column";
  for (int y = 0; y < 16; ++y)
    EXPECT_EQ(n.At(17, y), blue) << "9-dot: 'A' has a background 9th column";
  // The point is in row 1, where the cell is a space, so only the background shows. Attribute 9Fh
  // has 1 in bits 4-6, blue; counting bit 7 as well gives 9, light blue.
  EXPECT_EQ(e.At(4, 20), blue) << "blink: the background is bits 4-6";
  EXPECT_EQ(i.At(4, 20), lightBlue) << "iCE: bit 7 brightens the background";
}

TEST(PictureTool, PngFollowsTheRecordsLetterSpacingAndIceFlag) {
  const Scratch scratch;
  const std::string bin = scratch.Path().string() + "/flags.bin",
                    out = scratch.Path().string() + "/f.png";
  // In binary the flags are 101: bit 0 selects the iCE colours, and bits 1-2 hold 2, the 9-pixel
  // spacing. The default 02h has bit 0 clear and holds 1 there, for 8 pixels. No option is given
  // in the first run, so the look can only come from the record.
  WriteBytes(bin, MakeBinaryText(80, 2, LookCells(), true, 0x05));  // 9-pixel spacing, iCE
  ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(out)).ExitCode, 0);
  const render::Image image = Png(out);
  EXPECT_EQ(image.Width, 720);
  EXPECT_EQ(image.At(4, 20), Colour(9));
  ASSERT_EQ(Picture("png " + Quote(bin) + " " + Quote(out) + " --font=8").ExitCode, 0);
  EXPECT_EQ(Png(out).Width, 640) << "--font overrides the record";
}

// Widths other than 240, beyond 256 columns and 30 rows (what one adapter frame
// holds), from the record or from --width; the intro's own checks stay strict.
TEST(PictureTool, PngReadsAnyWidthTheRecordStatesOrWidthGives) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  // The second cell lies beyond column 255 and row 29, and the third is the very last of the 300 x
  // 40 picture. A column kept in one byte would put 280 at 24.
  const std::vector<CellAt> cells = {
      {0, 0, 0xDB, 0x0C}, {35, 280, 0xDB, 0x0A}, {39, 299, 0xDB, 0x0E}};
  WriteBytes(dir + "/wide.bin", MakeBinaryText(300, 40, cells, true));
  WriteBytes(dir + "/raw.bin", MakeBinaryText(300, 40, cells, false));
  ASSERT_EQ(Picture("png " + Quote(dir + "/wide.bin") + " " + Quote(dir + "/wide.png")).ExitCode,
            0);
  const CommandResult raw =
      Picture("png " + Quote(dir + "/raw.bin") + " " + Quote(dir + "/raw.png") + " --width=300");
  ASSERT_EQ(raw.ExitCode, 0) << raw.Output;
  const render::Image wide = Png(dir + "/wide.png");
  ASSERT_EQ(wide.Width, 2400);
  ASSERT_EQ(wide.Height, 640);
  // The same cells must give the same image whether the width comes from the record or from the
  // command line.
  EXPECT_TRUE(Png(dir + "/raw.png").Pixels == wide.Pixels);
  for (const CellAt& c : cells) {
    // A full block covers its cell completely, so all 8 x 16 pixels show the foreground, the low
    // four bits of the attribute.
    const uint32_t colour = Colour(c.Attr & 0x0F);
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 8; ++x) {
        ASSERT_EQ(wide.At(c.Column * 8 + x, c.Row * 16 + y), colour) << c.Row << "," << c.Column;
      }
    }
  }
  EXPECT_EQ(wide.At(281 * 8, 35 * 16), 0u) << "the cell after a full block is blank";

  // The raw file holds 300 * 40 * 2 = 24000 bytes. Rows of 7 columns take 14 bytes, and 24000 is
  // not a multiple of 14. Import accepts only 240 columns, although png reads the same wide file.
  const struct {
    std::string Args;
    const char* Message;
  } refused[] = {
      {"png " + Quote(dir + "/raw.bin") + " " + Quote(dir + "/x.png"),
       "raw.bin: no SAUCE record at its end to give its width"},
      {"png " + Quote(dir + "/raw.bin") + " " + Quote(dir + "/x.png") + " --width=7",
       "raw.bin: 24000 bytes of cells are not whole rows of 7 columns (14 bytes a row)"},
      {"import " + Quote(dir + "/wide.bin") + " " + Quote(GoodSourcePath()),
       "wide.bin: SAUCE FileType is 150 (300 columns); the picture must be 240 columns wide"},
  };
  for (const auto& r : refused) {
    const CommandResult result = Picture(r.Args);
    EXPECT_EQ(result.ExitCode, 1) << r.Args;
    EXPECT_NE(result.Output.find(r.Message), std::string::npos) << r.Args << ": " << result.Output;
  }
  // The build step holds to 240 columns as well, so a picture that png can draw may still be
  // refused for embedding.
  const CommandResult step = picture_test::RunCommand(
      Quote(INTRO_EMBED_PICTURE) + " " + Quote(dir + "/wide.bin") + " " + Quote(dir + "/out.cpp"));
  EXPECT_EQ(step.ExitCode, 1);
  EXPECT_NE(step.Output.find("SAUCE FileType is 150 (300 columns)"), std::string::npos)
      << step.Output;
  EXPECT_FALSE(Exists(dir + "/x.png"));
}

// ---------------------------------------------------------------- show

struct TerminalRun {
  // Stays -1 when the terminal or pipe cannot be made, when the time runs out and when a signal
  // ends the program, so a check for 0 fails in each case.
  int ExitCode = -1;
  std::string Screen;  // what the program wrote to the terminal, line ends as "\n"
  std::string Errors;  // its standard error
};

// Runs the tool with standard output on a pseudo-terminal `columns` wide,
// COLORTERM set to `colorterm` (nullptr: unset), bounded to 30 seconds.
TerminalRun RunInTerminal(const std::vector<std::string>& args, int columns,
                          const char* colorterm) {
  TerminalRun run;
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = 30;
  // The terminal gets its size as it is created, before the tool starts, so the tool finds the
  // wanted width from its first query on.
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  int errors[2];
  if (pipe(errors) != 0) return run;
  std::vector<std::string> argv = {INTRO_PICTURE_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  test::Launch launch;
  // Only standard output goes to the terminal. Errors have a pipe of their own, which keeps
  // notices out of the picture's lines.
  launch.OutFd = slave;
  launch.ErrFd = errors[1];
  launch.NullInput = false;
  if (colorterm) {
    launch.Env = {std::string("COLORTERM=") + colorterm};
  } else {
    launch.Unset = {"COLORTERM"};
  }
  const pid_t pid = test::Spawn(argv, "", launch);
  // The child has its own copies of these two ends. If the parent kept its copies open, the reads
  // below would never see the end of either stream and each run would last the full 30 seconds.
  close(slave);
  close(errors[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Both streams are watched together, since draining one to its end first could leave the tool
  // blocked on the other once that one's buffer filled. The entries of fds and into correspond by
  // index.
  pollfd fds[2] = {{master, POLLIN, 0}, {errors[0], POLLIN, 0}};
  std::string* into[2] = {&run.Screen, &run.Errors};
  int open = 2;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    // The short timeout lets the loop look at the deadline again even when the tool writes
    // nothing.
    if (poll(fds, 2, 100) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed stream is marked with descriptor -1, which poll skips. Any event leads to a read,
      // a hang-up included, so output still buffered when the tool exits is collected before the
      // end is noticed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[8192];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);  // end of file, or EIO once the terminal's other side is closed
        fds[i].fd = -1;
        --open;
      }
    }
  }
  // Only streams still open when the deadline passed are left to close here.
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  int status = 0;
  // If a stream is still open, the time ran out and the tool may still be running. It has to be
  // killed first, or waitpid could wait for ever.
  if (open > 0) kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  run.ExitCode = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string screen;
  // The terminal turns each newline into a carriage return and a newline. Dropping the carriage
  // returns lets the same Lines() serve terminal and piped output.
  for (char c : run.Screen) {
    if (c != '\r') screen += c;
  }
  run.Screen = screen;
  return run;
}

// A line of terminal output taken apart: its characters and its colour escapes.
struct ShownLine {
  std::u32string Text;
  std::vector<std::string> Escapes;  // the parameters of each ESC [ ... m
};

// Splits output into lines, keeping the decoded characters apart from the colour settings. It
// expects valid UTF-8 and no ESC [ sequence other than colour ones ending in m, since it looks for
// that letter to find the end.
std::vector<ShownLine> Lines(const std::string& screen) {
  std::vector<ShownLine> lines(1);
  for (size_t i = 0; i < screen.size();) {
    const auto c = static_cast<unsigned char>(screen[i]);
    if (c == '\n') {
      lines.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < screen.size() && screen[i + 1] == '[') {
      const size_t end = screen.find('m', i);
      // Keeps what stands between the bracket and the m: ESC [ 38;5;14 m is stored as 38;5;14.
      lines.back().Escapes.push_back(screen.substr(i + 2, end - i - 2));
      i = end + 1;
    } else {
      // The first byte tells how many more follow, and the mask keeps its payload bits. The full
      // block is E2 96 88: two more bytes, E2h & 0Fh = 2, then 2 << 6 | 16h = 96h, then 96h << 6 |
      // 08h = 2588h.
      const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
      char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
      for (int k = 1; k <= extra; ++k) cp = cp << 6 | (screen[i + k] & 0x3F);
      lines.back().Text += cp;
      i += 1 + extra;
    }
  }
  // A final newline opens one line too many, which is dropped so that 25 rows count as 25 lines. A
  // last line holding only escapes is kept.
  if (lines.back().Text.empty() && lines.back().Escapes.empty()) lines.pop_back();
  return lines;
}

// The expected text of a row from column first to column last, both included. It comes from the
// embedded picture, not from the .bin the tool reads, and uses the even bytes, which hold the
// characters.
std::u32string PictureRow(int row, int first, int last) {
  std::u32string text;
  for (int c = first; c <= last; ++c) {
    text += render::Cp437ToUnicode(IntroPicture[(row * Columns + c) * 2]);
  }
  return text;
}

TEST(PictureTool, ShowFitsTheTerminalWidth) {
  const TerminalRun run = RunInTerminal({"show", GoodBin()}, 100, "truecolor");
  ASSERT_EQ(run.ExitCode, 0) << run.Errors;
  // The cut to the terminal's width is announced on standard error, so it does not become a 26th
  // line on the screen.
  EXPECT_NE(run.Errors.find("showing columns 0-99 of 240"), std::string::npos) << run.Errors;
  const std::vector<ShownLine> lines = Lines(run.Screen);
  ASSERT_EQ(lines.size(), 25u);
  for (int r = 0; r < 25; ++r) EXPECT_TRUE(lines[r].Text == PictureRow(r, 0, 99)) << "row " << r;

  const TerminalRun slice =
      RunInTerminal({"show", GoodBin(), "--columns=150-169"}, 100, "truecolor");
  ASSERT_EQ(slice.ExitCode, 0) << slice.Errors;
  // Columns chosen by the user that fit the terminal give no notice.
  EXPECT_EQ(slice.Errors, "");
  const std::vector<ShownLine> sliced = Lines(slice.Screen);
  ASSERT_EQ(sliced.size(), 25u);
  for (int r = 0; r < 25; ++r)
    EXPECT_TRUE(sliced[r].Text == PictureRow(r, 150, 169)) << "row " << r;

  // Not on a terminal: every column.
  const CommandResult piped = Picture("show " + Quote(GoodBin()), false);
  ASSERT_EQ(piped.ExitCode, 0);
  const std::vector<ShownLine> all = Lines(piped.Output);
  ASSERT_EQ(all.size(), 25u);
  EXPECT_TRUE(all[12].Text == PictureRow(12, 0, 239));
}

TEST(PictureTool, ShowUses256ColoursUnlessColortermSaysTruecolor) {
  // Row 0 begins with light cyan on cyan.
  const uint8_t attr = IntroPicture[1];
  // The background takes only bits 4-6 of the attribute, because bit 7 means blinking in this
  // picture.
  const uint32_t fg = Colour(attr & 0x0F), bg = Colour((attr >> 4) & 7);
  // An empty COLORTERM must count the same as one that is not set, so both are tried.
  const struct {
    const char* Colorterm;
    render::ColourDepth Depth;
  } cases[] = {{nullptr, render::ColourDepth::Palette256},
               {"", render::ColourDepth::Palette256},
               {"24bit", render::ColourDepth::TrueColour},
               {"truecolor", render::ColourDepth::TrueColour}};
  for (const auto& c : cases) {
    const std::string name = c.Colorterm ? c.Colorterm : "(unset)";
    const TerminalRun run = RunInTerminal({"show", GoodBin()}, 80, c.Colorterm);
    ASSERT_EQ(run.ExitCode, 0) << name;
    const std::vector<ShownLine> lines = Lines(run.Screen);
    ASSERT_FALSE(lines.empty() || lines[0].Escapes.empty()) << name;
    std::string expected;
    render::AppendSgrColour(expected, true, fg, c.Depth);
    expected += ';';
    render::AppendSgrColour(expected, false, bg, c.Depth);
    // The first escape of the first row sets both colours at once, the foreground before the
    // background, joined by a semicolon.
    EXPECT_EQ(lines[0].Escapes[0], expected) << name;
    // Each pattern matches the foreground and the background form alike: 8;5; is found in both
    // 38;5; and 48;5;. The whole screen is searched, so one colour written in the wrong depth is
    // enough to fail.
    const char* other = c.Depth == render::ColourDepth::TrueColour ? "8;5;" : "8;2;";
    EXPECT_EQ(run.Screen.find(other), std::string::npos) << name << ": no " << other;
  }
}

// ---------------------------------------------------------------- the build's check

// The build warns, saying which step to run, when the source makes another
// picture than the .bin it embeds; it is silent when they agree.
TEST(PictureSourceCheck, WarnsWhenTheSourceAndTheBinDiffer) {
  const Scratch scratch;
  const std::string dir = scratch.Path().string();
  std::string source = ReadText(GoodSourcePath());
  WriteText(dir + "/same.txt", source);
  const size_t row = source.find("\n23|");  // [characters] comes first
  ASSERT_NE(row, std::string::npos);
  // The match begins at the newline, with 2, 3 and the bar after it, so the first symbol of the
  // row is 4 further on. That is why the warning must name row 23, column 0.
  source[row + 4] = 'X';
  WriteText(dir + "/edited.txt", source);
  const auto check = [&](const std::string& name) {
    // Runs the check script with CMake alone, without configuring a project. The -D definitions
    // must stand before -P for the script to see them.
    return picture_test::RunCommand(
        Quote(INTRO_CMAKE_COMMAND) + " -DTOOL=" + Quote(INTRO_PICTURE_TOOL) +
        " -DSOURCE=" + Quote(dir + "/" + name) + " -DBIN=" + Quote(GoodBin()) + " -DSTAMP=" +
        Quote(dir + "/stamp") + " -P " + Quote(SourcePath("tools/picture/check_source.cmake")));
  };
  const CommandResult same = check("same.txt");
  EXPECT_EQ(same.ExitCode, 0);
  EXPECT_EQ(same.Output, "");
  const CommandResult edited = check("edited.txt");
  // A difference is only a warning: the script still ends with 0, so it does not stop a build.
  EXPECT_EQ(edited.ExitCode, 0) << edited.Output;
  // CMake wraps the warning's lines: the words, one space apart.
  std::string words;
  for (const char c : edited.Output) {
    const bool blank = c == ' ' || c == '\n';
    // Joins the wrapped lines again by turning each run of blanks into one space and dropping
    // blanks at the start. The phrases searched for below could otherwise be split by a line break
    // and its indentation.
    if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
  }
  EXPECT_NE(words.find("Warning"), std::string::npos) << words;
  EXPECT_NE(words.find("differs from " + dir + "/edited.txt at row 23 column 0"), std::string::npos)
      << words;
  EXPECT_NE(words.find("edited.txt was edited after"), std::string::npos) << words;
  EXPECT_NE(words.find("--target picture-bin"), std::string::npos) << words;
  EXPECT_TRUE(Exists(dir + "/stamp"));
}

}  // namespace

#endif  // INTRO_PICTURE_TOOL
