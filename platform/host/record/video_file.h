// One video or GIF file being written: frames of 0xRRGGBB pixels in, an
// encoder and a container of Debian's FFmpeg libraries out.
//
// The format comes from the file name:
//   .mp4   H.264 (libx264), 4:2:0 (yuv420p) or 4:4:4 (yuv444p), in fragmented
//          MP4: the index ahead of the data, each fragment (two seconds) readable
//          as it is written, so that a player starts at once without range
//          requests, and a run killed half-way leaves what it wrote readable;
//   .webm  VP9 (libvpx), 4:2:0 or 4:4:4 (profile 1), in WebM;
//   .mkv   H.264 lossless RGB (libx264rgb, QP 0, bgr0 in, gbrp out), in Matroska;
//   .gif   GIF, 256 colours a frame.
// H.264 and VP9 get the picture in BT.601 limited-range YCbCr (tagged so), the
// chroma the mean of each 2 x 2 block (centre sited) at 4:2:0, each pixel's own
// at 4:4:4; the colours are exact before that step, and the step itself is the
// only loss besides the codec's, which Quality sets (its constant rate factor).
//
// GIF. The palette's first entries are the colours the settings reserve (the
// adapter's 16 colours of the first frame); the others are given, in the order
// they first appear, to every other colour the scaling makes (blends at the
// edges of the scaled pixels, at thirds only: at most 256 from 16 colours), so
// the file keeps one palette. Until all 256 are taken every colour is exact; a
// colour that comes after that (a palette changed during the run) is shown as
// the nearest one held (the 16 stay exact). The encoder sees one unchanging
// palette of stand-in entries, so that it can keep each frame to what changed
// since the last (a cropped rectangle); the real colours are written into the
// file's colour tables each time the palette grows (a temporary left by a kill
// shows its frames' colours) and once it is complete. Every frame lasts two
// hundredths, the last one too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/record/frame_rate.h"

namespace record {

enum class Format : uint8_t { Mp4, WebM, Mkv, Gif };

// The format a file name asks for, by its extension (in any case); false when
// the extension is none of the four.
bool FormatOf(const std::string& path, Format& format);
// "H.264 in MP4" and so on.
const char* Describe(Format format);
// The smallest width and height the format's encoder takes.
int MinimumSide(Format format);
// The most pixels a recording's frame may have, in any format: 3840 x 2160's,
// a 4K screen's (2880 x 2160 at 4:3). The encoders' memory grows with the
// frame (VP9's about 90 bytes a pixel, H.264's 40), so that a larger frame
// could take gigabytes: 8192 x 8192 took 5.5 GB as VP9.
constexpr int64_t MaxFramePixels = 3840 * 2160;
// Whether the format takes a quality and a chroma choice (H.264 and VP9).
bool TakesQuality(Format format);
// The constant rate factor a format has by default, and the largest it takes.
int DefaultQuality(Format format);
int MaximumQuality(Format format);

struct VideoSettings {
  Format Kind = Format::Mp4;
  int Width = 640;  // even, from 2
  int Height = 480;
  // Frames a second of the picture (the time base of video formats); GIFs
  // count in hundredths of a second whatever this is.
  Rational FrameRate{125875, 1796};
  int Threads = 1;  // encoder threads; 0: as many as the encoder chooses
  // H.264 and VP9: the constant rate factor (lower is better and larger; -1:
  // the format's default, DefaultQuality), and 4:4:4 chroma instead of 4:2:0.
  int Quality = -1;
  bool Chroma444 = false;
  // GIF: the colours the palette holds from the start, whatever comes (the
  // adapter's 16).
  std::vector<uint32_t> Reserved;
};

// Checks that this build's libraries have the format's encoder and container
// and that the encoder opens for `settings`; else false with a message.
bool CheckEncoder(const VideoSettings& settings, std::string& error);

struct VideoModule;

class VideoFile {
 public:
  VideoFile();
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Starts the file in `out`, a stream open for writing (and seeking, which
  // MP4 and GIF need for their last step) at its start. `out` stays the
  // caller's, and must stay open until Close or Abandon.
  bool Open(std::FILE* out, const VideoSettings& settings, std::string& error);

  // The unit of Add's times: one frame period for video formats, 1/100 s for
  // GIF.
  Rational TimeBase() const;

  // Adds a frame: Width x Height pixels, row after row; shown from `time` (in
  // TimeBase units, more than the last frame's) for `duration`.
  bool Add(const uint32_t* pixels, int64_t time, int64_t duration, std::string& error);

  // Encodes what is held back and ends the container. The stream is left
  // flushed, for the caller to close.
  bool Close(std::string& error);
  // Drops everything; what was written stays in the stream for the caller to
  // remove.
  void Abandon();

  int64_t Frames() const;
  // Seconds spent in the libraries' encoder and container so far (on the wall
  // clock of the thread that adds the frames): the rest of a recording's time is
  // our own (rendering, scaling, the colour conversion, the machine).
  double LibrarySeconds() const;

 private:
  // The module's file, and the module (video_module.h).
  void* file_ = nullptr;
  const VideoModule* module_ = nullptr;
};

}  // namespace record
