// A picture put into INTRO.COM and INTRO.IMG without the toolchain (the picture
// tool's pack), and into the emulated PC's program (silkscroll --picture): the files
// it starts from checked, the picture in its recorded place and nothing else
// changed, and every bad input refused with nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "lib/boot_image/boot_image.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"
#include "picture_support.h"
#include "platform/host/render/renderer.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifdef INTRO_PICTURE_TOOL

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using picture_test::GoodFile;
using picture_test::Picture;
using picture_test::Quote;
using picture_test::ReadBytes;
using picture_test::WriteBytes;
using picture_test::WriteText;

std::string DosDir() { return std::string(INTRO_BINARY_DIR) + "/dos"; }

// The intro's picture with every row's cells in the opposite order: another
// good picture, none of whose cells blink.
Bytes Mirrored() {
  Bytes file = GoodFile();
  for (int row = 0; row < picture::IntroRows; ++row) {
    uint8_t* cells = file.data() + row * picture::IntroColumns * 2;
    for (int left = 0, right = picture::IntroColumns - 1; left < right; ++left, --right) {
      std::swap(cells[2 * left], cells[2 * right]);
      std::swap(cells[2 * left + 1], cells[2 * right + 1]);
    }
  }
  return file;
}

pack::PicturePlace Place() {
  const Bytes text = ReadBytes(DosDir() + "/picture-place.txt");
  pack::PicturePlace place;
  std::string error;
  EXPECT_TRUE(pack::ParsePicturePlace(std::string(text.begin(), text.end()), place, error))
      << error;
  return place;
}

// Run from the build tree with no --from, pack starts from the build's DOS
// files; the picture they carry gives them back byte for byte.
TEST(PicturePack, TheBuiltInPictureGivesTheBuildsFilesBack) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  const auto result =
      Picture("pack " + Quote(picture_test::SourcePath("assets/intro-picture.bin")) +
              " --com=" + Quote(dir + "/A.COM") + " --img " + Quote(dir + "/A.IMG"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  EXPECT_TRUE(ReadBytes(dir + "/A.COM") == ReadBytes(DosDir() + "/INTRO.COM"));
  EXPECT_TRUE(ReadBytes(dir + "/A.IMG") == ReadBytes(DosDir() + "/INTRO.IMG"));
}

// Another picture: INTRO.COM unpacks to the program with those cells at the
// recorded place and every other byte as it was, asking for the same memory;
// INTRO.IMG carries that INTRO.COM with the build's boot sector and DOS.
TEST(PicturePack, AnotherPictureStandsInItsPlaceAndNothingElseChanges) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/m.bin", Mirrored());
  const auto result =
      Picture("pack " + Quote(dir + "/m.bin") + " --from=" + Quote(DosDir()) +
              " --com=" + Quote(dir + "/A.COM") + " --img=" + Quote(dir + "/A.IMG"));
  ASSERT_EQ(result.ExitCode, 0) << result.Output;

  const Bytes com = ReadBytes(dir + "/A.COM");
  EXPECT_LE(com.size(), 4096u);
  pack::ComContents contents;
  std::string error;
  ASSERT_TRUE(pack::UnpackCom(com, contents, error)) << error;
  EXPECT_GE(contents.MemoryBytes, Place().MemoryBytes);
  Bytes expected = ReadBytes(DosDir() + "/INTRO-UNPACKED.COM");
  const Bytes mirrored = Mirrored();
  const size_t at = Place().PictureOffset;
  ASSERT_LE(at + picture::IntroCellBytes, expected.size());
  std::copy_n(mirrored.begin(), picture::IntroCellBytes, expected.begin() + at);
  EXPECT_TRUE(contents.Image == expected);

  Bytes boot, dos, program;
  ASSERT_TRUE(boot::ImageParts(ReadBytes(dir + "/A.IMG"), boot, dos, program, error)) << error;
  EXPECT_TRUE(program == com);
  EXPECT_TRUE(dos == ReadBytes(DosDir() + "/INTRODOS.SYS"));
  Bytes image;
  ASSERT_TRUE(boot::BuildImage(ReadBytes(DosDir() + "/BOOT.BIN"), "BOOT.BIN", dos, "DOS", com,
                               "COM", image, error))
      << error;
  EXPECT_TRUE(image == ReadBytes(dir + "/A.IMG"));
}

struct RefusalCase {
  const char* Name;
  std::string Args;  // after "pack", in the scratch folder
  int Code;
  const char* Says;
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.Name; }
};

class PicturePackRefuses : public ::testing::TestWithParam<RefusalCase> {
 protected:
  // Folders of DOS files: good, and each spoilt one way.
  void SetUp() override {
    const Bytes com = ReadBytes(DosDir() + "/INTRO.COM");
    const Bytes img = ReadBytes(DosDir() + "/INTRO.IMG");
    const Bytes place = ReadBytes(DosDir() + "/picture-place.txt");
    const auto folder = [&](const char* name, const Bytes& c, const Bytes& i, const Bytes& p) {
      fs::create_directory(dir_ + "/" + name);
      if (!c.empty()) WriteBytes(dir_ + "/" + name + "/INTRO.COM", c);
      if (!i.empty()) WriteBytes(dir_ + "/" + name + "/INTRO.IMG", i);
      if (!p.empty()) WriteBytes(dir_ + "/" + name + "/picture-place.txt", p);
    };
    folder("good", com, img, place);
    folder("noplace", com, img, {});
    Bytes changed = com;
    changed[changed.size() / 2] ^= 1;
    folder("changed", changed, img, place);
    Bytes otherDos = img;
    otherDos[33 * 512 + 7] ^= 1;  // a byte of INTRODOS.SYS, the first file
    folder("otherdos", com, otherDos, place);
    const std::string placeText(place.begin(), place.end());
    const auto edited = [&](const std::string& from, const std::string& to) {
      std::string text = placeText;
      const size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
      return Bytes(text.begin(), text.end());
    };
    folder("format2", com, img, edited("format 1", "format 2"));
    folder("offsetout", com, img, edited("picture-offset ", "picture-offset 9"));
    folder("twice", com, img, edited("format 1\n", "format 1\nformat 1\n"));

    WriteBytes(dir_ + "/m.bin", Mirrored());
    Bytes narrow = GoodFile();
    narrow[narrow.size() - 128 + 95] = 40;  // FileType: 80 columns
    WriteBytes(dir_ + "/narrow.bin", narrow);
    WriteBytes(dir_ + "/short.bin", Bytes(narrow.begin(), narrow.begin() + 11000));
    WriteText(dir_ + "/OUT.COM", "old");
  }

  test::Scratch scratch_;
  const std::string dir_ = scratch_.Path().string();
};

// Nothing is written (an existing output is left as it was) and the message
// names the file and what is wrong.
TEST_P(PicturePackRefuses, NamingWhatIsWrongAndWritingNothing) {
  const auto result = picture_test::RunCommand(
      "cd " + Quote(dir_) + " && " + Quote(INTRO_PICTURE_TOOL) + " pack " + GetParam().Args);
  EXPECT_EQ(result.ExitCode, GetParam().Code) << result.Output;
  EXPECT_NE(result.Output.find(GetParam().Says), std::string::npos) << result.Output;
  EXPECT_EQ(picture_test::ReadText(dir_ + "/OUT.COM"), "old");
  EXPECT_FALSE(fs::exists(dir_ + "/OUT.IMG"));
  for (const auto& entry : fs::directory_iterator(dir_))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PicturePackRefuses,
    ::testing::Values(
        RefusalCase{"NoOutput", "m.bin --from=good", 2, "--com=OUT.COM or --img=OUT.IMG"},
        RefusalCase{"SameOutputTwice", "m.bin --from=good --com=OUT.COM --img=OUT.COM", 2,
                    "the same file"},
        RefusalCase{"TwoPictures", "m.bin m.bin --com=OUT.COM", 2, "takes PICTURE.bin"},
        RefusalCase{"UnknownOption", "m.bin --com=OUT.COM --exe=X", 2, "unknown option '--exe'"},
        RefusalCase{"MissingPicture", "none.bin --from=good --com=OUT.COM", 1, "none.bin: No such"},
        RefusalCase{"PictureNot240Wide", "narrow.bin --from=good --com=OUT.COM", 1,
                    "narrow.bin: SAUCE FileType is 40 (80 columns)"},
        RefusalCase{"PictureCutShort", "short.bin --from=good --com=OUT.COM", 1,
                    "short.bin: 11000 bytes"},
        RefusalCase{"MissingFolder", "m.bin --from=none --com=OUT.COM", 1,
                    "none/INTRO.COM: No such"},
        RefusalCase{"NoRecord", "m.bin --from=noplace --com=OUT.COM", 1,
                    "noplace/picture-place.txt: No such"},
        RefusalCase{"RecordOfAnotherFormat", "m.bin --from=format2 --com=OUT.COM", 1,
                    "format2/picture-place.txt: format 2, not the 1"},
        RefusalCase{"RecordWithThePictureOutside", "m.bin --from=offsetout --com=OUT.COM", 1,
                    "offsetout/picture-place.txt: its sizes do not fit together"},
        RefusalCase{"RecordLineTwice", "m.bin --from=twice --com=OUT.COM", 1,
                    "twice/picture-place.txt: line 4: format is given twice"},
        RefusalCase{
            "ComNotTheRecordedOne", "m.bin --from=changed --com=OUT.COM", 1,
            "changed/INTRO.COM: not the INTRO.COM changed/picture-place.txt was written for"},
        RefusalCase{"ImageOfAnotherCom", "m.bin --from=changed --img=OUT.IMG", 1,
                    "changed/INTRO.COM: not the INTRO.COM"},
        RefusalCase{"ImageNotTheBuildsOwn", "m.bin --from=otherdos --com=OUT.COM --img=OUT.IMG", 1,
                    "otherdos/INTRO.IMG: not the boot image the build makes of"},
        RefusalCase{"OutputInAMissingFolder", "m.bin --from=good --com=none/A.COM", 1,
                    "none/A.COM"}));

// silkscroll --picture shows the picture in place of its own: its first frame is the
// picture tool's view at position 0 of the same file, pixel for pixel.
TEST(PictureOption, TheProgramShowsThePictureGiven) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/m.bin", Mirrored());
  const test::Finished run = test::RunIntro(
      {"--display=none", "--frames=1", "--picture=m.bin", "--snapshot=1:f.png"}, scratch.Path());
  ASSERT_EQ(run.Code, 3) << run.Err;
  ASSERT_EQ(
      Picture("png " + Quote(dir + "/m.bin") + " " + Quote(dir + "/v.png") + " --view=0").ExitCode,
      0);
  render::Image frame, view;
  std::string error;
  ASSERT_TRUE(render::ReadPng(dir + "/f.png", frame, error)) << error;
  ASSERT_TRUE(render::ReadPng(dir + "/v.png", view, error)) << error;
  EXPECT_EQ(frame.Width, view.Width);
  EXPECT_EQ(frame.Height, view.Height);
  EXPECT_TRUE(frame.Pixels == view.Pixels);
}

// A file that is not a 240 x 25 picture is refused before the machine starts,
// with the picture reader's message, and nothing is written.
TEST(PictureOption, ABadPictureRunsNothing) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  const Bytes good = GoodFile();
  WriteBytes(dir + "/short.bin", Bytes(good.begin(), good.begin() + 11000));
  const test::Finished run =
      test::RunIntro({"--display=none", "--frames=1", "--picture=short.bin", "--snapshot=1:f.png"},
                     scratch.Path());
  EXPECT_EQ(run.Code, 2);
  EXPECT_NE(run.Err.find("--picture: short.bin: 11000 bytes"), std::string::npos) << run.Err;
  EXPECT_FALSE(fs::exists(dir + "/f.png"));
  const test::Finished missing =
      test::RunIntro({"--display=none", "--frames=1", "--picture=none.bin"}, scratch.Path());
  EXPECT_EQ(missing.Code, 2);
  EXPECT_NE(missing.Err.find("--picture: none.bin: No such file"), std::string::npos)
      << missing.Err;
}

}  // namespace

#endif  // INTRO_PICTURE_TOOL
