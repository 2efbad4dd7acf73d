// What video_file.h's encoding half, a module of its own (libsilkscroll_video.so,
// with Debian's FFmpeg libraries), gives the half in the program: one table of
// functions, through the one symbol it exports. The program loads the module
// the first time a recording is asked for (or an encoder checked), so that a
// run that records nothing does not load the libraries, nor the hundred others
// they bring, at its start. The two halves are built together: the table's
// version only guards against a module from another build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/host/record/video_file.h"

namespace record {

struct VideoModule {
  static constexpr int Version = 2;
  int TableVersion;
  bool (*CheckEncoder)(const VideoSettings& settings, std::string& error);
  // The file started in `out` (see VideoFile::Open); null with a message.
  void* (*Open)(std::FILE* out, const VideoSettings& settings, std::string& error);
  Rational (*TimeBase)(const void* file);
  bool (*Add)(void* file, const uint32_t* pixels, int64_t time, int64_t duration,
              std::string& error);
  bool (*Close)(void* file, std::string& error);
  void (*Free)(void* file);  // also what Abandon does
  int64_t (*Frames)(const void* file);
  // Nanoseconds spent in the libraries' encoder and container, on the wall
  // clock of the thread that calls Add and Close.
  int64_t (*LibraryNanoseconds)(const void* file);
};

// The module's file name, and the name of the function that gives its table.
constexpr const char* VideoModuleFile = "libsilkscroll_video.so";
constexpr const char* VideoModuleSymbol = "intro_video_module";

// What each format is to the libraries and to a person.
struct FormatInfo {
  const char* Extension;
  const char* Muxer;
  const char* Encoder;
  const char* Description;
  int MinimumSide;     // of a frame (even sizes from this on)
  int DefaultQuality;  // the constant rate factor (-1: none taken)
  int MaximumQuality;
};

inline constexpr FormatInfo Formats[] = {
    {".mp4", "mp4", "libx264", "H.264 in MP4", 2, 18, 51},
    {".webm", "webm", "libvpx-vp9", "VP9 in WebM", 2, 25, 63},
    {".mkv", "matroska", "libx264rgb", "H.264 lossless RGB in Matroska", 2, -1, -1},
    {".gif", "gif", "gif", "GIF", 2, -1, -1},
};

inline const FormatInfo& Info(Format format) { return Formats[static_cast<int>(format)]; }

}  // namespace record
