// A picture put into INTRO.COM and INTRO.IMG without the toolchain (the picture
// tool's pack), and into the emulated PC's program (silkscroll --picture): the files
// it starts from checked, the picture in its recorded place and nothing else
// changed, and every bad input refused with nothing written.
#include "lib/picture_pack/picture_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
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
using picture_test::ReadText;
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

// A picture of random cells, which packs into far more than 4 KB.
Bytes Random() {
  Bytes file = GoodFile();
  uint32_t state = 29;
  for (size_t i = 0; i < picture::IntroCellBytes; ++i) {
    state = state * 1103515245u + 12345u;
    file[i] = static_cast<uint8_t>(state >> 16);
  }
  return file;
}

// The record with the value of its line `name` replaced.
Bytes WithLine(const Bytes& record, const std::string& name, const std::string& value) {
  std::string text(record.begin(), record.end());
  const size_t at = text.find("\n" + name + " ");
  EXPECT_NE(at, std::string::npos) << name;
  const size_t from = at + name.size() + 2;
  text.replace(from, text.find('\n', from) - from, value);
  return Bytes(text.begin(), text.end());
}

// What a folder holds, every file and link under it: its bytes, or where a
// link leads.
std::map<std::string, std::string> Contents(const fs::path& dir) {
  std::map<std::string, std::string> held;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(entry.path(), dir).string();
    if (entry.is_symlink()) {
      held[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const Bytes bytes = ReadBytes(entry.path().string());
      held[name] = std::string(bytes.begin(), bytes.end());
    } else {
      held[name] = "(not a file)";
    }
  }
  return held;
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
    folder("format4", com, img, edited("format 3", "format 4"));
    folder("offsetout", com, img, edited("picture-offset ", "picture-offset 9"));
    folder("twice", com, img, edited("format 3\n", "format 3\nformat 3\n"));
    folder("offset0", com, img, WithLine(place, "picture-offset", "0"));
    folder("memory0", com, img, WithLine(place, "memory-bytes", "0"));
    folder("memoryedited", com, img,
           WithLine(place, "memory-bytes", std::to_string(Place().MemoryBytes - 16)));
    // INTRO.IMG's boot sector with an endless loop where its code begins
    // (after the load table), and with two words of its INTRODOS.SYS swapped
    // (its additive checksum the same).
    Bytes bootCode = img;
    ASSERT_FALSE(bootCode[0x4A] == 0xEB && bootCode[0x4B] == 0xFE);
    bootCode[0x4A] = 0xEB;
    bootCode[0x4B] = 0xFE;
    folder("bootcode", com, bootCode, place);
    Bytes swapped = img;
    const size_t word = 33 * 512 + 200;
    ASSERT_FALSE(swapped[word] == swapped[word + 2] && swapped[word + 1] == swapped[word + 3]);
    std::swap(swapped[word], swapped[word + 2]);
    std::swap(swapped[word + 1], swapped[word + 3]);
    folder("dosswap", com, swapped, place);
    Bytes fat = img;
    fat[512 + 100] ^= 0x40;  // a byte of its file allocation table
    folder("otherfat", com, fat, place);
    // A FIFO in the place of each DOS file, which nobody writes to.
    for (const auto& [name, in] :
         {std::pair{"INTRO.COM", "fifocom"}, std::pair{"INTRO.IMG", "fifoimg"},
          std::pair{"picture-place.txt", "fifoplace"}}) {
      folder(in, com, img, place);
      const std::string at = dir_ + "/" + in + "/" + name;
      fs::remove(at);
      ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
    }
    WriteBytes(dir_ + "/random.bin", Random());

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
        RefusalCase{"RecordOfAnotherFormat", "m.bin --from=format4 --com=OUT.COM", 1,
                    "format4/picture-place.txt: format 4, not the 3"},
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
                    "otherdos/INTRO.IMG: its INTRODOS.SYS is not the one"},
        RefusalCase{"ImageLaidOutOtherwise", "m.bin --from=otherfat --img=OUT.IMG", 1,
                    "otherfat/INTRO.IMG: not the boot image the build makes of"},
        RefusalCase{"BootSectorCodeChanged", "m.bin --from=bootcode --com=OUT.COM --img=OUT.IMG", 1,
                    "bootcode/INTRO.IMG: its boot sector is not the one bootcode/picture-place.txt "
                    "was written for"},
        RefusalCase{"DosWordsSwapped", "m.bin --from=dosswap --img=OUT.IMG", 1,
                    "dosswap/INTRO.IMG: its INTRODOS.SYS is not the one dosswap/picture-place.txt "
                    "was written for"},
        RefusalCase{"RecordPictureOffsetZero", "m.bin --from=offset0 --com=OUT.COM", 1,
                    "offset0/picture-place.txt: picture-offset 0 is not where offset0/INTRO.COM "
                    "carries the intro's own picture"},
        RefusalCase{"RecordMemoryZero", "m.bin --from=memory0 --com=OUT.COM", 1,
                    "memory0/picture-place.txt: its sizes do not fit together"},
        RefusalCase{"RecordMemoryEdited", "m.bin --from=memoryedited --com=OUT.COM", 1,
                    "memoryedited/picture-place.txt: edited since the build wrote it"},
        RefusalCase{"FifoForTheCom", "m.bin --from=fifocom --com=OUT.COM", 1,
                    "fifocom/INTRO.COM: a FIFO, not a regular file"},
        RefusalCase{"FifoForTheImage", "m.bin --from=fifoimg --img=OUT.IMG", 1,
                    "fifoimg/INTRO.IMG: a FIFO, not a regular file"},
        RefusalCase{"FifoForTheRecord", "m.bin --from=fifoplace --com=OUT.COM", 1,
                    "fifoplace/picture-place.txt: a FIFO, not a regular file"},
        RefusalCase{"NoFourKIntro", "random.bin --from=good --com=OUT.COM --img=OUT.IMG", 2,
                    "random.bin does not make a 4K intro: INTRO.COM would be "},
        RefusalCase{"OutputInAMissingFolder", "m.bin --from=good --com=none/A.COM", 1,
                    "none/A.COM"}));

// --allow-large writes the INTRO.COM that is no 4K intro: the picture in its
// place all the same, the size what pack said it would be.
TEST(PicturePack, AllowLargeWritesWhatIsNoFourKIntro) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/random.bin", Random());
  const auto refused =
      picture_test::RunCommand("cd " + Quote(dir) + " && " + Quote(INTRO_PICTURE_TOOL) +
                               " pack random.bin --from=" + Quote(DosDir()) + " --com=A.COM");
  ASSERT_EQ(refused.ExitCode, 2) << refused.Output;
  const auto result = picture_test::RunCommand(
      "cd " + Quote(dir) + " && " + Quote(INTRO_PICTURE_TOOL) +
      " pack random.bin --from=" + Quote(DosDir()) + " --com=A.COM --allow-large");
  ASSERT_EQ(result.ExitCode, 0) << result.Output;
  const Bytes com = ReadBytes(dir + "/A.COM");
  EXPECT_GT(com.size(), 4096u);
  EXPECT_NE(refused.Output.find(picture::TooLargeText(com.size())), std::string::npos)
      << refused.Output;
  pack::ComContents contents;
  std::string error;
  ASSERT_TRUE(pack::UnpackCom(com, contents, error)) << error;
  const Bytes cells = Random();
  EXPECT_TRUE(std::equal(cells.begin(), cells.begin() + picture::IntroCellBytes,
                         contents.Image.begin() + Place().PictureOffset));
}

// pack's two outputs are a pair: when the disk fills (or the file size limit
// is reached) on INTRO.IMG, INTRO.COM is not written either; both old files stay.
TEST(PicturePack, AFullDiskOnTheImageLeavesBothOldFiles) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/m.bin", Mirrored());
  struct Place {
    const char* Name;
    std::string Folder;
    std::string Limit;  // a shell command before pack
  };
  std::vector<Place> places = {
      {"a file size limit (ulimit -f)", dir + "/limited", "ulimit -f 400"}};
  // A small file system of its own, where one can be mounted (as root).
  const std::string small = dir + "/small";
  fs::create_directory(small);
  const bool mounted =
      picture_test::RunCommand("mount -t tmpfs -o size=256k tmpfs " + Quote(small) + " 2>/dev/null")
          .ExitCode == 0;
  if (mounted) places.push_back({"a full 256 KB disk", small, "true"});
  for (const Place& place : places) {
    SCOPED_TRACE(place.Name);
    fs::create_directories(place.Folder);
    WriteText(place.Folder + "/OUT.COM", "old COM");
    WriteText(place.Folder + "/OUT.IMG", "old IMG");
    const auto result =
        picture_test::RunCommand("cd " + Quote(place.Folder) + " && " + place.Limit + " && " +
                                 Quote(INTRO_PICTURE_TOOL) + " pack " + Quote(dir + "/m.bin") +
                                 " --from=" + Quote(DosDir()) + " --com=OUT.COM --img=OUT.IMG");
    EXPECT_EQ(result.ExitCode, 1) << result.Output;
    EXPECT_NE(result.Output.find("OUT.IMG: "), std::string::npos) << result.Output;
    EXPECT_EQ(picture_test::ReadText(place.Folder + "/OUT.COM"), "old COM");
    EXPECT_EQ(picture_test::ReadText(place.Folder + "/OUT.IMG"), "old IMG");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(place.Folder))
      names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"OUT.COM", "OUT.IMG"}));
  }
  // Without root only the file size limit is tried.
  if (mounted) picture_test::RunCommand("umount " + Quote(small));
}

struct SameFileCase {
  const char* Name;
  std::string Args;  // after "pack", in the scratch folder
  const char* Says;
  friend void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.Name; }
};

class PicturePackSameFile : public ::testing::TestWithParam<SameFileCase> {
 protected:
  // The DOS files (D), a picture, an output A with a hard link H and a
  // symbolic link S to it, a link L to a name N not there yet, links to the
  // DOS folder and to its INTRO.IMG.
  void SetUp() override {
    fs::create_directory(dir_ + "/D");
    for (const char* name : {"INTRO.COM", "INTRO.IMG", "picture-place.txt"})
      fs::copy_file(DosDir() + "/" + name, dir_ + "/D/" + name);
    WriteBytes(dir_ + "/m.bin", Mirrored());
    WriteText(dir_ + "/A", "old A");
    fs::create_hard_link(dir_ + "/A", dir_ + "/H");
    fs::create_symlink("A", dir_ + "/S");
    fs::create_symlink("N", dir_ + "/L");
    fs::create_symlink("D", dir_ + "/DL");
    fs::create_symlink("D/INTRO.IMG", dir_ + "/DI");
  }

  test::Scratch scratch_;
  const std::string dir_ = scratch_.Path().string();
};

// Whatever name it goes by, an output that is the other output, the picture,
// one of the DOS files or a file in their folder is refused (exit code 2),
// naming both, and nothing is written anywhere.
TEST_P(PicturePackSameFile, IsRefusedAndNothingIsWritten) {
  const auto before = Contents(dir_);
  const auto result = picture_test::RunCommand(
      "cd " + Quote(dir_) + " && " + Quote(INTRO_PICTURE_TOOL) + " pack " + GetParam().Args);
  EXPECT_EQ(result.ExitCode, 2) << result.Output;
  EXPECT_NE(result.Output.find(GetParam().Says), std::string::npos) << result.Output;
  EXPECT_EQ(Contents(dir_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PicturePackSameFile,
    ::testing::Values(
        SameFileCase{"DotSlash", "m.bin --from=D --com=A --img=./A",
                     "--com=A and --img=./A name the same file; one would be lost"},
        SameFileCase{"HardLink", "m.bin --from=D --com=A --img=H",
                     "--com=A and --img=H name the same file"},
        SameFileCase{"SymbolicLink", "m.bin --from=D --com=S --img=A",
                     "--com=S and --img=A name the same file"},
        SameFileCase{"NewNameThroughALink", "m.bin --from=D --com=N --img=L",
                     "--com=N and --img=L name the same file"},
        SameFileCase{"OutputIsThePicture", "m.bin --from=D --com=./m.bin",
                     "--com=./m.bin and the picture m.bin name the same file"},
        SameFileCase{"OutputIsTheComRead", "m.bin --from=D --com=D/INTRO.COM",
                     "--com=D/INTRO.COM and the DOS file D/INTRO.COM name the same file"},
        SameFileCase{"OutputIsTheImageReadThroughALink", "m.bin --from=D --img=DI",
                     "--img=DI and the DOS file D/INTRO.IMG name the same file"},
        SameFileCase{"OutputIsTheRecord", "m.bin --from=D --com=D/picture-place.txt",
                     "--com=D/picture-place.txt and the DOS file D/picture-place.txt"},
        SameFileCase{"OutputInsideFrom", "m.bin --from=D --img=D/NEW.IMG",
                     "--img=D/NEW.IMG is in --from's folder D"},
        SameFileCase{"OutputInsideFromThroughALink", "m.bin --from=D --com=DL/NEW.COM",
                     "--com=DL/NEW.COM is in --from's folder D"}),
    [](const auto& p) { return std::string(p.param.Name); });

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

// The intro's picture with bit 7 set in every attribute over a red background,
// its SAUCE flags saying iCE colours or not.
Bytes WithBit7(bool ice) {
  Bytes file = GoodFile();
  for (size_t i = 1; i < picture::IntroCellBytes; i += 2)
    file[i] = static_cast<uint8_t>(0xC0 | (file[i] & 0x0F));
  uint8_t& flags = file[picture::IntroCellBytes + 1 + 105];
  flags = static_cast<uint8_t>(ice ? flags | 1 : flags & ~1);
  return file;
}

// A picture whose SAUCE record says iCE colours is shown with bright
// backgrounds and nothing blinking, on the VGA and the EGA: frame 30 (in the
// blink cycle's "off" half) is frame 1, and both are the picture tool's iCE
// view of it. The same cells without the flag blink: frame 30 differs.
TEST(PictureOption, AnIcePictureHasBrightBackgroundsAndNothingBlinks) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/ice.bin", WithBit7(true));
  WriteBytes(dir + "/blink.bin", WithBit7(false));
  ASSERT_EQ(Picture("png " + Quote(dir + "/ice.bin") + " " + Quote(dir + "/v.png") + " --view=0")
                .ExitCode,
            0);
  render::Image view;
  std::string error;
  ASSERT_TRUE(render::ReadPng(dir + "/v.png", view, error)) << error;
  const auto frames = [&](const std::string& pic, const std::string& adapter) {
    const test::Finished run =
        test::RunIntro({"--display=none", "--adapter=" + adapter, "--frames=30", "--picture=" + pic,
                        "--snapshot=1:f1.png", "--snapshot=30:f30.png"},
                       scratch.Path());
    EXPECT_EQ(run.Code, 3) << run.Err;
    std::pair<render::Image, render::Image> both;
    EXPECT_TRUE(render::ReadPng(dir + "/f1.png", both.first, error)) << error;
    EXPECT_TRUE(render::ReadPng(dir + "/f30.png", both.second, error)) << error;
    return std::pair{both, run.Err};
  };
  for (const std::string adapter : {"vga", "ega"}) {
    SCOPED_TRACE(adapter);
    const auto [ice, said] = frames("ice.bin", adapter);
    EXPECT_NE(said.find("ice.bin: iCE colours: sixteen background colours, nothing blinks"),
              std::string::npos)
        << said;
    EXPECT_TRUE(ice.first.Pixels == ice.second.Pixels);
    if (adapter == "vga") {
      EXPECT_TRUE(ice.first.Pixels == view.Pixels);
    }
    const auto [blink, blinkSaid] = frames("blink.bin", adapter);
    EXPECT_TRUE(blink.first.Pixels != blink.second.Pixels);
    EXPECT_TRUE(blink.first.Pixels != ice.first.Pixels);
  }
}

// A bare picture (the 12,000 bytes of cells alone, as many editors save a .bin)
// is a 240 x 25 picture on every path that takes one, and gives what the same
// cells with their SAUCE record give; each path says it took it so.
TEST(BarePicture, EveryPathTakesItAsTheSameCellsWithTheirRecord) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  const Bytes full = Mirrored();
  WriteBytes(dir + "/m.bin", full);
  WriteBytes(dir + "/bare.bin", Bytes(full.begin(), full.begin() + picture::IntroCellBytes));
  const std::string source = ReadText(picture_test::GoodSourcePath());
  struct Path {
    const char* Name;
    std::function<std::string(const std::string& picture, const std::string& out)> Run;
  };
  const Path paths[] = {
      {"pack",
       [&](const std::string& pic, const std::string& out) {
         const auto r = Picture("pack " + Quote(dir + "/" + pic) + " --from=" + Quote(DosDir()) +
                                " --com=" + Quote(out));
         EXPECT_EQ(r.ExitCode, 0) << r.Output;
         return r.Output;
       }},
      {"import",
       [&](const std::string& pic, const std::string& out) {
         WriteText(out, source);
         const auto r = Picture("import " + Quote(dir + "/" + pic) + " " + Quote(out));
         EXPECT_EQ(r.ExitCode, 0) << r.Output;
         return r.Output;
       }},
      {"--picture",
       [&](const std::string& pic, const std::string& out) {
         const test::Finished run = test::RunIntro(
             {"--display=none", "--frames=1", "--picture=" + pic, "--snapshot=1:" + out},
             scratch.Path());
         EXPECT_EQ(run.Code, 3) << run.Err;
         return run.Err;
       }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.Name);
    const std::string withRecord = path.Run("m.bin", dir + "/with.out");
    const std::string bare = path.Run("bare.bin", dir + "/bare.out");
    EXPECT_TRUE(ReadBytes(dir + "/with.out") == ReadBytes(dir + "/bare.out"));
    if (std::string(path.Name) != "import") {
      EXPECT_NE(bare.find("bare.bin: no SAUCE record, taken as 240 x 25; attribute bit 7 blinks"),
                std::string::npos)
          << bare;
      EXPECT_NE(withRecord.find("m.bin: attribute bit 7 blinks"), std::string::npos) << withRecord;
    }
  }
}

// The artist's credit lines: pack puts them in their recorded place (each line
// zero-terminated in its half of the block) and changes nothing else; the
// emulated PC's --credits prints the same lines; and a credits file that is
// not one or two lines of at most 80 characters of text is refused on both
// paths, naming what is wrong, with nothing written.
TEST(CreditLines, PackAndTheProgramPrintTheArtistsLinesAndRefuseBadOnes) {
  const test::Scratch scratch;
  const std::string dir = scratch.Path().string();
  WriteBytes(dir + "/m.bin", Mirrored());
  const std::string eighty(80, 'x');
  WriteText(dir + "/c.txt", "My own intro\r\n" + eighty + "\n");
  const auto packed =
      Picture("pack " + Quote(dir + "/m.bin") + " --from=" + Quote(DosDir()) +
              " --credits=" + Quote(dir + "/c.txt") + " --com=" + Quote(dir + "/A.COM"));
  ASSERT_EQ(packed.ExitCode, 0) << packed.Output;
  pack::ComContents contents;
  std::string error;
  ASSERT_TRUE(pack::UnpackCom(ReadBytes(dir + "/A.COM"), contents, error)) << error;
  const pack::PicturePlace place = Place();
  ASSERT_EQ(place.CreditsBytes, 162u);
  Bytes expected = ReadBytes(DosDir() + "/INTRO-UNPACKED.COM");
  const Bytes mirrored = Mirrored();
  std::copy_n(mirrored.begin(), picture::IntroCellBytes, expected.begin() + place.PictureOffset);
  std::fill_n(expected.begin() + place.CreditsOffset, 162, 0);
  const std::string first = "My own intro";
  std::copy(first.begin(), first.end(), expected.begin() + place.CreditsOffset);
  std::copy(eighty.begin(), eighty.end(), expected.begin() + place.CreditsOffset + 81);
  EXPECT_TRUE(contents.Image == expected);

  WriteText(dir + "/esc.keys", "@70 esc tap\n");
  const test::Finished run =
      test::RunIntro({"--display=none", "--credits=c.txt", "--keys=esc.keys"}, scratch.Path());
  EXPECT_EQ(run.Code, 0) << run.Err;
  EXPECT_EQ(run.Out, first + "\n" + eighty + "\n");

  struct Bad {
    const char* Name;
    std::string Text;
    const char* Message;
  };
  const Bad bad[] = {
      {"three", "a\nb\nc\n", "more than two lines"},
      {"long", std::string(81, 'y') + "\n", "line 1 is 81 characters; a credit line is at most 80"},
      {"tab", "ok\na\tb\n", "line 2, column 2: the control byte 0x09"},
      {"nul", std::string("a\0b", 3), "line 1, column 2: the control byte 0x00"},
      {"empty", "", "no credit line"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.Name);
    const std::string file = std::string(b.Name) + ".txt";
    WriteText(dir + "/" + file, b.Text);
    const auto refused =
        Picture("pack " + Quote(dir + "/m.bin") + " --from=" + Quote(DosDir()) +
                " --credits=" + Quote(dir + "/" + file) + " --com=" + Quote(dir + "/B.COM"));
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Output.find(file + ": " + b.Message), std::string::npos) << refused.Output;
    EXPECT_FALSE(fs::exists(dir + "/B.COM"));
    const test::Finished intro = test::RunIntro(
        {"--display=none", "--credits=" + file, "--keys=esc.keys", "--snapshot=1:f.png"},
        scratch.Path());
    EXPECT_EQ(intro.Code, 2);
    EXPECT_NE(intro.Err.find("--credits: " + file + ": " + b.Message), std::string::npos)
        << intro.Err;
    EXPECT_FALSE(fs::exists(dir + "/f.png"));
  }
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
