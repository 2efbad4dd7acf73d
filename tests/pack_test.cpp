// The packer (lib/pack/pack.h): the compressor and the decoder that mirrors
// the unpacker, on awkward data and on the intro's own image; the packed .COM
// files' layout as the unpacker reads it; the built INTRO.COM.
#include "lib/pack/pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "lib/pack/com_stub.h"
#include "tests/support/process.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes Random(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

Bytes Picture() {
  Bytes bytes = ReadBytes(std::string(INTRO_SOURCE_DIR) + "/assets/intro-picture.bin");
  bytes.resize(12000);
  return bytes;
}

// ---------------------------------------------------------------- data

struct DataCase {
  const char* Name;
  Bytes (*Make)();
  friend void PrintTo(const DataCase& c, std::ostream* os) { *os << c.Name; }
};

Bytes Concatenated(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const DataCase DataCases[] = {
    {"Empty", [] { return Bytes{}; }},
    {"OneByte", [] { return Bytes{0x42}; }},
    {"TwoSameBytes",
     [] {
       return Bytes{7, 7};
     }},
    {"ThreeSameBytes",
     [] {
       return Bytes{7, 7, 7};
     }},
    {"AllOneByteLongestComImage", [] { return Bytes(pack::MaxComImage, 0xDB); }},
    {"ZerosBeyondTheLongestMatch", [] { return Bytes(3 * pack::MaxMatchLength + 5, 0); }},
    {"Incompressible", [] { return Random(20000, 1); }},
    {"IncompressibleLongestComImage", [] { return Random(pack::MaxComImage, 2); }},
    {"EveryByteValue",
     [] {
       Bytes b(256);
       std::iota(b.begin(), b.end(), 0);
       return b;
     }},
    {"ShortPeriods",
     [] {
       Bytes b;
       for (int i = 0; i < 5000; ++i) b.push_back(static_cast<uint8_t>(i % 3 == 0 ? 1 : i % 7));
       return b;
     }},
    // A block seen again from as far as an offset can reach, and from just
    // beyond, where it must be coded again.
    {"SeenAgainFromTheFarthestOffset",
     [] {
       const Bytes block = Random(300, 3);
       return Concatenated({block, Bytes(pack::MaxOffset - 300, 0x20), block});
     }},
    {"SeenAgainFromJustBeyondIt",
     [] {
       const Bytes block = Random(300, 4);
       return Concatenated({block, Bytes(pack::MaxOffset - 299, 0x20), block});
     }},
    // Matches that alternate between two offsets.
    {"AlternatingOffsets",
     [] {
       Bytes b = Random(64, 5);
       for (int i = 0; i < 200; ++i) {
         b.insert(b.end(), b.end() - 2, b.end());
         b.push_back(static_cast<uint8_t>(i));
         b.insert(b.end(), b.end() - 41, b.end() - 30);
       }
       return b;
     }},
    {"ThePicture", [] { return Picture(); }},
};

class RoundTrip : public ::testing::TestWithParam<DataCase> {};

// What Compress makes, Decompress gives back exactly; the bits it says each
// byte cost add up to the stream.
TEST_P(RoundTrip, DecompressGivesTheDataBack) {
  const Bytes data = GetParam().Make();
  const pack::Compressed compressed = pack::Compress(data);
  Bytes out;
  std::string error;
  ASSERT_TRUE(pack::Decompress(compressed.Stream, data.size(), out, error)) << error;
  EXPECT_TRUE(out == data) << "the data differs";

  ASSERT_EQ(compressed.BitsPerByte.size(), data.size());
  const double bits =
      std::accumulate(compressed.BitsPerByte.begin(), compressed.BitsPerByte.end(), 0.0);
  EXPECT_NEAR(bits / 8, static_cast<double>(compressed.Stream.size()), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Table, RoundTrip, ::testing::ValuesIn(DataCases));

// How small the awkward cases come out: runs almost vanish, and what cannot be
// compressed grows by little.
TEST(Compress, RunsAlmostVanishAndNoiseGrowsByLittle) {
  EXPECT_LT(pack::Compress(Bytes(pack::MaxComImage, 0)).Stream.size(), 40u);
  const Bytes noise = Random(20000, 7);
  const size_t packed = pack::Compress(noise).Stream.size();
  EXPECT_GT(packed, noise.size());
  EXPECT_LT(packed, noise.size() + noise.size() * 3 / 100);
}

// ---------------------------------------------------------------- the decoder refuses

TEST(Decompress, RefusesAStreamThatEndsEarly) {
  const Bytes data = Random(3000, 8);
  const Bytes stream = pack::Compress(data).Stream;
  Bytes out;
  std::string error;
  for (size_t cut : {size_t{0}, size_t{1}, stream.size() / 2, stream.size() - 1}) {
    const Bytes shorter(stream.begin(), stream.begin() + static_cast<long>(cut));
    EXPECT_FALSE(pack::Decompress(shorter, data.size(), out, error)) << "cut at " << cut;
    EXPECT_NE(error.find("ends"), std::string::npos) << error;
  }
}

struct BadStream {
  const char* Name;
  std::vector<pack::Step> Steps;
  size_t Size;
  const char* Says;
  friend void PrintTo(const BadStream& c, std::ostream* os) { *os << c.Name; }
};

class BadStreams : public ::testing::TestWithParam<BadStream> {};

// Streams of steps that do not fit the data: each is refused with what it
// asks for, never let to reach outside the data.
TEST_P(BadStreams, AreRefusedSayingWhy) {
  const Bytes data(GetParam().Size, 0x41);
  const Bytes stream = pack::EncodeSteps(GetParam().Steps, data);
  Bytes out;
  std::string error;
  EXPECT_FALSE(pack::Decompress(stream, GetParam().Size, out, error));
  EXPECT_NE(error.find(GetParam().Says), std::string::npos) << error;
  EXPECT_LE(out.size(), GetParam().Size);
}

const pack::Step Literal{};

INSTANTIATE_TEST_SUITE_P(
    Table, BadStreams,
    ::testing::Values(
        BadStream{"MatchAtTheStart", {{2, 1}}, 10, "reaches back before the start"},
        BadStream{
            "MatchBeforeTheStart", {Literal, Literal, {5, 3}}, 10, "reaches back before the start"},
        BadStream{"FarthestMatchBeforeTheStart",
                  {Literal, {2, 65535}},
                  10,
                  "reaches back before the start"},
        BadStream{"MatchPastTheEnd", {Literal, {10, 1}}, 5, "runs past the end"},
        BadStream{"LongestMatchPastTheEnd", {Literal, {65535, 1}}, 65535, "runs past the end"}));

// Random streams: refused or decoded, within bounds, never more than asked.
TEST(Decompress, RandomStreamsStayWithinTheirSize) {
  std::mt19937 random(9);
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const Bytes stream = Random(1 + random() % 64, static_cast<uint32_t>(random()));
    Bytes out;
    std::string error;
    if (!pack::Decompress(stream, 500, out, error)) {
      ++refused;
      EXPECT_FALSE(error.empty());
    } else {
      EXPECT_EQ(out.size(), 500u);
    }
  }
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------- packed .COM files

TEST(PackCom, TheFileIsTheUnpackerThenTheStreamAndReadsBack) {
  const Bytes image = Picture();
  pack::PackedCom packed;
  std::string error;
  ASSERT_TRUE(pack::PackCom(image, 0, packed, error)) << error;
  EXPECT_EQ(packed.StubBytes, pack::StubHead().size() + pack::StubTail().size());
  EXPECT_EQ(packed.File.size(), packed.StubBytes + packed.StreamBytes);
  EXPECT_EQ(packed.StreamBytes, pack::Compress(image).Stream.size());
  EXPECT_EQ(packed.MemoryBytes % 16, 0u);

  pack::ComContents contents;
  ASSERT_TRUE(pack::UnpackCom(packed.File, contents, error)) << error;
  EXPECT_TRUE(contents.Image == image);
  EXPECT_EQ(contents.MemoryBytes, packed.MemoryBytes);
  EXPECT_EQ(contents.StreamBytes, packed.StreamBytes);
}

// The memory asked for covers the image, the unpacker's work above it, the
// moved tail and stream and the stack's reserve; and what the program says it
// uses, when that is more.
TEST(PackCom, AsksForTheMemoryOfTheUnpackingAndOfTheProgram) {
  const Bytes image = Random(5000, 10);
  pack::PackedCom packed;
  std::string error;
  ASSERT_TRUE(pack::PackCom(image, 0, packed, error)) << error;
  const uint32_t least = 0x100 + static_cast<uint32_t>(image.size()) + pack::Stub.WorkBytes +
                         static_cast<uint32_t>(pack::StubTail().size() + packed.StreamBytes) +
                         pack::StackReserve;
  EXPECT_GE(packed.MemoryBytes, least);
  EXPECT_LT(packed.MemoryBytes, least + 16 + 2);

  pack::PackedCom bigger;
  ASSERT_TRUE(pack::PackCom(image, 40001, bigger, error)) << error;
  EXPECT_EQ(bigger.MemoryBytes, 40016u);
  pack::ComContents contents;
  ASSERT_TRUE(pack::UnpackCom(bigger.File, contents, error)) << error;
  EXPECT_EQ(contents.MemoryBytes, 40016u);
}

struct BadImage {
  const char* Name;
  Bytes (*Make)();
  uint32_t ProgramBytes;
  const char* Says;
  friend void PrintTo(const BadImage& c, std::ostream* os) { *os << c.Name; }
};

class BadImages : public ::testing::TestWithParam<BadImage> {};

TEST_P(BadImages, AreRefusedSayingWhy) {
  pack::PackedCom packed;
  std::string error;
  EXPECT_FALSE(pack::PackCom(GetParam().Make(), GetParam().ProgramBytes, packed, error));
  EXPECT_NE(error.find(GetParam().Says), std::string::npos) << error;
  EXPECT_TRUE(packed.File.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadImages,
    ::testing::Values(
        BadImage{"Empty", [] { return Bytes{}; }, 0, "empty"},
        BadImage{"LongerThanACom", [] { return Bytes(pack::MaxComImage + 1, 0); }, 0, "65280"},
        // Incompressible: the image and its stream side by side overflow the
        // segment.
        BadImage{"TooLargeToUnpack", [] { return Random(33000, 11); }, 0, "more than its 65536"},
        BadImage{"ProgramNeedsMoreThanTheSegment", [] { return Bytes(100, 1); }, 65537,
                 "more than its 65536"}));

// The largest images that fit in the segment with the unpacker's work are
// packed and read back; one byte more is refused.
TEST(PackCom, PacksTheLargestImagesThatFitAndNoMore) {
  struct Kind {
    const char* Name;
    Bytes (*Make)(size_t);
  };
  const Kind kinds[] = {{"a run", [](size_t n) { return Bytes(n, 0x41); }},
                        {"noise", [](size_t n) { return Random(n, 12); }}};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    // Around the size that the room above 100h leaves for the image and its
    // stream, at the ratio they come out in, the last that fits.
    const Bytes probe = kind.Make(30000);
    const double ratio = static_cast<double>(pack::Compress(probe).Stream.size()) /
                         static_cast<double>(probe.size());
    const size_t room =
        0x10000 - 0x100 - pack::Stub.WorkBytes - pack::StubTail().size() - pack::StackReserve;
    const size_t guess = static_cast<size_t>(static_cast<double>(room) / (1 + ratio));
    pack::PackedCom packed;
    std::string error;
    auto fits = [&](size_t n) { return pack::PackCom(kind.Make(n), 0, packed, error); };
    size_t low = guess - 64;   // fits
    size_t high = guess + 64;  // does not
    ASSERT_TRUE(fits(low)) << error;
    ASSERT_FALSE(fits(high));
    EXPECT_NE(error.find("more than its 65536"), std::string::npos) << error;
    while (high - low > 1) {
      const size_t middle = (low + high) / 2;
      (fits(middle) ? low : high) = middle;
    }
    const size_t n = low;
    ASSERT_TRUE(fits(n)) << error;
    EXPECT_LE(packed.MemoryBytes, 0x10000u);
    pack::ComContents contents;
    ASSERT_TRUE(pack::UnpackCom(packed.File, contents, error)) << error;
    EXPECT_TRUE(contents.Image == kind.Make(n));
  }
}

// A file that is not packed, or whose fields were changed, is not read as one.
TEST(UnpackCom, RefusesWhatThisPackerDidNotMake) {
  pack::PackedCom packed;
  std::string error;
  ASSERT_TRUE(pack::PackCom(Picture(), 0, packed, error)) << error;
  pack::ComContents contents;

  EXPECT_FALSE(
      pack::UnpackCom(Bytes(packed.File.begin(), packed.File.begin() + 100), contents, error));
  EXPECT_NE(error.find("shorter"), std::string::npos) << error;

  Bytes other = packed.File;
  other[1] ^= 0x01;  // the head's code
  EXPECT_FALSE(pack::UnpackCom(other, contents, error));
  EXPECT_NE(error.find("unpacker"), std::string::npos) << error;

  Bytes longer = packed.File;
  longer.push_back(0);  // more than the head moves
  EXPECT_FALSE(pack::UnpackCom(longer, contents, error));
  EXPECT_NE(error.find("moves"), std::string::npos) << error;

  Bytes lessMemory = packed.File;
  lessMemory[pack::Stub.NeedField] -= 1;
  EXPECT_FALSE(pack::UnpackCom(lessMemory, contents, error));
  EXPECT_NE(error.find("not where"), std::string::npos) << error;
}

// ---------------------------------------------------------------- pack_com

namespace fs = std::filesystem;

std::string ToolPath() { return std::string(INTRO_BINARY_DIR) + "/pack_com"; }

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

class PackTool : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  test::Finished Run(std::vector<std::string> args) {
    args.insert(args.begin(), ToolPath());
    return test::Child(args, dir_).Wait();
  }

  test::Scratch scratch_;
  const fs::path& dir_ = scratch_.Path();
};

// Packed and unpacked again by the tool, the image comes back; it says how
// large each part is, the picture's share too.
TEST_F(PackTool, PacksAndUnpacksSayingTheSizes) {
  Bytes image = Random(500, 13);
  const Bytes picture = Picture();
  image.insert(image.end(), picture.begin(), picture.end());
  WriteFile(dir_ / "IN.COM", image);
  const test::Finished packed = Run(
      {"--memory=20000", "--picture=" + std::string(INTRO_SOURCE_DIR) + "/assets/intro-picture.bin",
       "--picture-at=500", "IN.COM", "OUT.COM"});
  ASSERT_EQ(packed.Code, 0) << packed.Err;
  EXPECT_NE(packed.Out.find("OUT.COM: "), std::string::npos) << packed.Out;
  EXPECT_NE(packed.Out.find("the picture's 12000 bytes in about"), std::string::npos) << packed.Out;
  EXPECT_NE(packed.Out.find("the other 500 in about"), std::string::npos) << packed.Out;
  EXPECT_NE(packed.Out.find("it needs 20000 bytes of memory"), std::string::npos) << packed.Out;

  const test::Finished unpacked = Run({"--unpack", "OUT.COM", "BACK.COM"});
  ASSERT_EQ(unpacked.Code, 0) << unpacked.Err;
  EXPECT_TRUE(ReadBytes((dir_ / "BACK.COM").string()) == image);
}

// The lines that say what was written show the paths as the messages do:
// a name with control bytes in it does not drive the terminal.
TEST_F(PackTool, SuccessLinesShowPathsEscaped) {
  WriteFile(dir_ / "IN.COM", Random(700, 17));
  const std::string packedName = "p\x1b]0;x\x07.COM", backName = "b\x1b[2J.COM";
  const test::Finished packed = Run({"IN.COM", packedName});
  ASSERT_EQ(packed.Code, 0) << packed.Err;
  EXPECT_EQ(packed.Out.find_first_of("\x1b\x07"), std::string::npos) << packed.Out;
  EXPECT_EQ(packed.Out.rfind("p\\x1b]0;x\\x07.COM: ", 0), 0u) << packed.Out;
  const test::Finished unpacked = Run({"--unpack", packedName, backName});
  ASSERT_EQ(unpacked.Code, 0) << unpacked.Err;
  EXPECT_EQ(unpacked.Out.find('\x1b'), std::string::npos) << unpacked.Out;
  EXPECT_EQ(unpacked.Out.rfind("b\\x1b[2J.COM: 700 bytes, unpacked from p\\x1b]0;x\\x07.COM", 0),
            0u)
      << unpacked.Out;
  EXPECT_TRUE(ReadBytes((dir_ / backName).string()) == ReadBytes((dir_ / "IN.COM").string()));
}

// What it says must reach standard output; when it cannot, it says so.
TEST_F(PackTool, FailsWhenStandardOutputCannotBeWritten) {
  WriteFile(dir_ / "IN.COM", Random(100, 16));
  const test::Finished f =
      test::Child({"/bin/sh", "-c", "exec \"$0\" IN.COM OUT.COM >/dev/full", ToolPath()}, dir_)
          .Wait();
  EXPECT_EQ(f.Code, 1);
  EXPECT_NE(f.Err.find("standard output"), std::string::npos) << f.Err;
}

struct ToolCase {
  const char* Name;
  std::vector<std::string> Args;
  int Code;
  const char* Says;
  friend void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.Name; }
};

class PackToolRefuses : public PackTool, public ::testing::WithParamInterface<ToolCase> {};

// Each bad command line or input is refused with a message naming it, and no
// output is written (an existing one is left as it was).
TEST_P(PackToolRefuses, SayingWhatIsWrongAndWritingNothing) {
  WriteFile(dir_ / "IN.COM", Random(3000, 14));
  WriteFile(dir_ / "EMPTY.COM", {});
  WriteFile(dir_ / "BIG.COM", Bytes(pack::MaxComImage + 1, 0));
  WriteFile(dir_ / "NOISE.COM", Random(33000, 15));
  WriteFile(dir_ / "OUT.COM", {'o', 'l', 'd'});
  fs::create_directory(dir_ / "folder");
  const test::Finished f = Run(GetParam().Args);
  EXPECT_EQ(f.Code, GetParam().Code) << f.Err;
  EXPECT_NE(f.Err.find(GetParam().Says), std::string::npos) << f.Err;
  EXPECT_TRUE(ReadBytes((dir_ / "OUT.COM").string()) == Bytes({'o', 'l', 'd'}));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackToolRefuses,
    ::testing::Values(
        ToolCase{"NoArguments", {}, 2, "usage"}, ToolCase{"OneArgument", {"IN.COM"}, 2, "usage"},
        ToolCase{"UnknownOption", {"--fast", "IN.COM", "OUT.COM"}, 2, "unknown option '--fast'"},
        ToolCase{"MemoryNotANumber", {"--memory=lots", "IN.COM", "OUT.COM"}, 2, "lots"},
        ToolCase{"MemoryBeyondTheSegment", {"--memory=65537", "IN.COM", "OUT.COM"}, 2, "65537"},
        ToolCase{"LimitZero", {"--limit=0", "IN.COM", "OUT.COM"}, 2, "--limit"},
        ToolCase{"UnpackWithOptions", {"--unpack", "--limit=9", "IN.COM", "OUT.COM"}, 2, "usage"},
        ToolCase{"MissingInput", {"NONE.COM", "OUT.COM"}, 1, "NONE.COM: No such file"},
        ToolCase{"FolderAsInput", {"folder", "OUT.COM"}, 1, "folder: Is a directory, not a file"},
        ToolCase{"EmptyInput", {"EMPTY.COM", "OUT.COM"}, 1, "EMPTY.COM: the image is empty"},
        ToolCase{"InputTooLong", {"BIG.COM", "OUT.COM"}, 1, "BIG.COM: longer than 65,280 bytes"},
        ToolCase{
            "OverTheLimit", {"--limit=1000", "IN.COM", "OUT.COM"}, 1, "over the limit of 1000 by"},
        ToolCase{
            "TooLargeToUnpack", {"NOISE.COM", "OUT.COM"}, 1, "NOISE.COM: the image of 33000 bytes"},
        ToolCase{"OutputInAMissingFolder", {"IN.COM", "none/OUT.COM"}, 1, "none/OUT.COM"},
        ToolCase{"PictureNotInTheImage",
                 {"--picture=" + std::string(INTRO_SOURCE_DIR) + "/assets/intro-picture.bin",
                  "--picture-at=0", "IN.COM", "OUT.COM"},
                 1,
                 "its cells are not in the image at 0"},
        ToolCase{"PictureWithoutItsPlace",
                 {"--picture=" + std::string(INTRO_SOURCE_DIR) + "/assets/intro-picture.bin",
                  "IN.COM", "OUT.COM"},
                 2,
                 "usage"},
        ToolCase{"RecordWithoutThePicture", {"--record=P.txt", "IN.COM", "OUT.COM"}, 2, "usage"},
        ToolCase{"UnpackingWhatIsNotPacked",
                 {"--unpack", "IN.COM", "OUT.COM"},
                 1,
                 "IN.COM: it does not begin with this packer's unpacker"}));

// ---------------------------------------------------------------- the built INTRO.COM

// The DOS build's INTRO.COM (made inside this build) decodes here to its
// INTRO-UNPACKED.COM byte for byte, and keeps within the 4 KB.
TEST(IntroCom, UnpacksToTheUnpackedProgram) {
  const std::string dir = std::string(INTRO_BINARY_DIR) + "/dos/";
  const Bytes packed = ReadBytes(dir + "INTRO.COM");
  const Bytes unpacked = ReadBytes(dir + "INTRO-UNPACKED.COM");
  ASSERT_FALSE(unpacked.empty());
  EXPECT_LE(packed.size(), 4096u);
  pack::ComContents contents;
  std::string error;
  ASSERT_TRUE(pack::UnpackCom(packed, contents, error)) << error;
  EXPECT_TRUE(contents.Image == unpacked) << "the image differs";
  EXPECT_GE(contents.MemoryBytes, 0x100 + unpacked.size());
}

}  // namespace
