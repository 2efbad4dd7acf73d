#include "platform/host/record/mp4_duration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace record {

namespace {

// Durations rescaled without overflow (a 64-bit end times a 32-bit timescale).
__extension__ typedef __int128 Wide;

constexpr uint32_t Type(const char (&name)[5]) {
  return static_cast<uint32_t>(name[0]) << 24 | static_cast<uint32_t>(name[1]) << 16 |
         static_cast<uint32_t>(name[2]) << 8 | static_cast<uint32_t>(name[3]);
}

struct Box {
  uint32_t Type;
  off_t At;    // its header
  off_t Size;  // header included
  off_t Body() const { return At + 8; }
  off_t End() const { return At + Size; }
};

class Mp4File {
 public:
  Mp4File(int fd, int64_t end, int numerator, int denominator)
      : fd_(fd), end_(end), numerator_(numerator), denominator_(denominator) {}

  // The boxes in [from, to), up to the first that cannot be read.
  std::vector<Box> Boxes(off_t from, off_t to) const {
    std::vector<Box> boxes;
    for (off_t at = from; at + 8 <= to;) {
      uint32_t size = 0, type = 0;
      if (!Read32(at, size) || !Read32(at + 4, type) || size < 8) break;
      boxes.push_back({type, at, static_cast<off_t>(size)});
      at += size;
    }
    return boxes;
  }

  // A full box's version 1 (64-bit times); nullopt-like false when unreadable.
  bool Version(const Box& box, bool& wide) const {
    uint32_t head = 0;
    if (!Read32(box.At + 8, head)) return false;
    wide = (head >> 24) == 1;
    return true;
  }

  bool Read32(off_t at, uint32_t& value) const {
    uint8_t b[4];
    if (pread(fd_, b, 4, at) != 4) return false;
    value = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
            static_cast<uint32_t>(b[2]) << 8 | b[3];
    return true;
  }

  // The duration at `timescale` into the field at `at` (32 bits unless `wide`).
  bool PutDuration(off_t at, bool wide, uint32_t timescale, std::string& error) const {
    if (timescale == 0) return true;
    // end * numerator / denominator seconds at `timescale`, rounded to nearest.
    const Wide scaled = static_cast<Wide>(end_) * numerator_ * timescale;
    const Wide value = (scaled + denominator_ / 2) / denominator_;
    if (!wide && value > UINT32_MAX) return true;
    uint8_t b[8];
    const int bytes = wide ? 8 : 4;
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<uint8_t>(value >> (8 * (bytes - 1 - i)));
    if (pwrite(fd_, b, static_cast<size_t>(bytes), at) == bytes) return true;
    error = "write failed: " + std::string(std::strerror(errno != 0 ? errno : EIO));
    return false;
  }

 private:
  int fd_;
  int64_t end_;
  int numerator_, denominator_;
};

// A movie or media header (mvhd, mdhd): its timescale, then its duration.
bool PutHeader(const Mp4File& file, const Box& box, uint32_t& scale, std::string& error) {
  bool wide = false;
  if (!file.Version(box, wide) || !file.Read32(box.At + (wide ? 28 : 20), scale)) return true;
  return file.PutDuration(box.At + (wide ? 32 : 24), wide, scale, error);
}

// A track: its header at the movie's timescale, its media's at their own.
bool PutTrack(const Mp4File& file, const Box& track, uint32_t movieScale, std::string& error) {
  for (const Box& part : file.Boxes(track.Body(), track.End())) {
    if (part.Type == Type("tkhd")) {
      bool wide = false;
      if (file.Version(part, wide) &&
          !file.PutDuration(part.At + (wide ? 36 : 28), wide, movieScale, error))
        return false;
    } else if (part.Type == Type("mdia")) {
      for (const Box& media : file.Boxes(part.Body(), part.End())) {
        uint32_t scale = 0;
        if (media.Type == Type("mdhd") && !PutHeader(file, media, scale, error)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool WriteMp4Duration(int fd, int64_t end, int unitNumerator, int unitDenominator,
                      std::string& error) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || unitDenominator <= 0) return true;
  const Mp4File file(fd, end, unitNumerator, unitDenominator);
  for (const Box& movie : file.Boxes(0, info.st_size)) {
    if (movie.Type != Type("moov")) continue;
    uint32_t movieScale = 0;  // from mvhd, which comes before the tracks
    for (const Box& box : file.Boxes(movie.Body(), movie.End())) {
      if (box.Type == Type("mvhd") && !PutHeader(file, box, movieScale, error)) return false;
      if (box.Type == Type("trak") && !PutTrack(file, box, movieScale, error)) return false;
    }
  }
  return true;
}

}  // namespace record
