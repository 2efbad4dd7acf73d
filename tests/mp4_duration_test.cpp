// A finished MP4's index is given its length in place: the movie header and the
// track header at the movie's timescale, the media header at its own, 32-bit
// (version 0) and 64-bit (version 1) fields alike; nothing else is touched.
#include "platform/host/record/mp4_duration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/scratch.h"

namespace {

// Big-endian bytes.
std::string Be(uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  return out;
}
std::string Box(const char* type, const std::string& body) {
  return Be(8 + body.size(), 4) + type + body;
}
// A movie or media header: version, flags, times, timescale, duration 0.
std::string Header(const char* type, bool wide, uint32_t timescale) {
  const int time = wide ? 8 : 4;
  return Box(type, Be(wide ? 0x01000000u : 0, 4) + Be(0, time) + Be(0, time) + Be(timescale, 4) +
                       Be(0, time) + std::string(8, 'x'));
}
std::string TrackHeader(bool wide) {
  const int time = wide ? 8 : 4;
  return Box("tkhd", Be(wide ? 0x01000000u : 0, 4) + Be(0, time) + Be(0, time) + Be(1, 4) +
                         Be(0, 4) + Be(0, time) + std::string(8, 'x'));
}

struct Mp4 : testing::Test {
  test::Scratch scratch;
  std::string path = (scratch / "a.mp4").string();

  std::string Patched(const std::string& bytes, int64_t end, int numerator, int denominator,
                      bool& written) {
    { std::ofstream(path, std::ios::binary) << bytes; }
    const int fd = open(path.c_str(), O_RDWR);
    std::string error;
    written = record::WriteMp4Duration(fd, end, numerator, denominator, error);
    close(fd);
    EXPECT_TRUE(error.empty()) << error;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(Mp4, TheHeadersGetTheDurationAtTheirTimescales) {
  const std::string fragment = Box("moof", std::string(16, 'f'));
  const std::string file =
      Box("ftyp", "isom") +
      Box("moov", Header("mvhd", false, 1000) +
                      Box("trak", TrackHeader(false) + Box("mdia", Header("mdhd", true, 90000)))) +
      fragment;
  bool written = false;
  // 140 frames of 1/70 s: 2 seconds.
  const std::string out = Patched(file, 140, 1, 70, written);
  ASSERT_TRUE(written);
  ASSERT_EQ(out.size(), file.size()) << "nothing added";
  const size_t mvhd = file.find("mvhd") - 4, tkhd = file.find("tkhd") - 4,
               mdhd = file.find("mdhd") - 4;
  EXPECT_EQ(out.substr(mvhd + 24, 4), Be(2000, 4)) << "the movie at 1000 a second";
  EXPECT_EQ(out.substr(tkhd + 28, 4), Be(2000, 4)) << "the track at the movie's timescale";
  EXPECT_EQ(out.substr(mdhd + 32, 8), Be(180000, 8)) << "the media at its own, 64-bit";
  std::string rest = out, expected = file;
  for (std::string* s : {&rest, &expected}) {
    s->replace(mdhd + 32, 8, 8, '-');
    s->replace(tkhd + 28, 4, 4, '-');
    s->replace(mvhd + 24, 4, 4, '-');
  }
  EXPECT_EQ(rest, expected) << "only the three fields change";
}

TEST_F(Mp4, ADurationPastThirtyTwoBitsStaysZeroAndForeignFilesAreLeftAlone) {
  const std::string movie = Box("moov", Header("mvhd", false, 1'000'000'000));
  bool written = false;
  // 10 seconds at 10^9 a second does not fit 32 bits: left 0.
  EXPECT_EQ(Patched(movie, 10, 1, 1, written), movie);
  EXPECT_TRUE(written);
  // No moov, a file cut inside the movie header, a zero-sized box: nothing
  // written.
  for (const std::string& odd :
       {Box("mdat", "data"), movie.substr(0, 30), Be(0, 4) + "moov" + std::string(40, 0)}) {
    EXPECT_EQ(Patched(odd, 140, 1, 70, written), odd);
    EXPECT_TRUE(written);
  }
}

}  // namespace
