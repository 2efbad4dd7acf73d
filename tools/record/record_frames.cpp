// Looks into a recording: what its stream says (codec, size, frame rate,
// duration), every frame's time, and, given a folder, each frame as a PNG.
//
//   record_frames FILE [FOLDER [FIRST [LAST]]]
//
// Frames are numbered from 1 in the order they are decoded; FIRST and LAST
// bound the PNGs written (all by default). FILE is a local file (never a URL);
// the PNGs go through host::OutputFile. Exit code 0, 1 when the recording
// cannot be read (a file cut short too, in every format: the frames before the
// cut are listed, and written) or a PNG or standard output cannot be written,
// 2 for a bad command line.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/same_file.h"
#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"
#include "platform/host/record/decode.h"
#include "platform/host/render/renderer.h"

namespace {

constexpr const char* Usage = "usage: record_frames FILE [FOLDER [FIRST [LAST]]]\n";
constexpr uint64_t MaxFrame = 1'000'000'000;  // as intro's frame numbers

int BadCommandLine(const std::string& message) {
  host::Report(stderr, "record_frames: %s", message.c_str());
  host::Report(stderr, "Try 'record_frames --help'.");
  return 2;
}

// A frame number: decimal digits only, 1 to MaxFrame.
bool ParseFrame(const char* text, uint64_t& frame) {
  uint64_t value = 0;
  if (*text == 0) return false;
  for (const char* c = text; *c != 0; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > MaxFrame) return false;
  }
  frame = value;
  return value >= 1;
}

int Run(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(Usage, stdout);
    return 0;
  }
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-')
      return BadCommandLine(std::string("unknown option '") + host::Excerpt(argv[i]) + "'");
  if (argc < 2 || argc > 5)
    return BadCommandLine(std::string("expected FILE [FOLDER [FIRST [LAST]]], got ") +
                          std::to_string(argc - 1) + " arguments");
  const std::string path = argv[1];
  const std::string folder = argc > 2 ? argv[2] : "";
  uint64_t first = 1, last = MaxFrame;
  if (argc > 3 && !ParseFrame(argv[3], first))
    return BadCommandLine("FIRST: '" + host::Excerpt(argv[3]) + "' is not a frame number (1 to " +
                          std::to_string(MaxFrame) + ")");
  if (argc > 4 && !ParseFrame(argv[4], last))
    return BadCommandLine("LAST: '" + host::Excerpt(argv[4]) + "' is not a frame number (1 to " +
                          std::to_string(MaxFrame) + ")");
  if (last < first)
    return BadCommandLine("LAST (" + std::to_string(last) + ") comes before FIRST (" +
                          std::to_string(first) + ")");
  if (!folder.empty()) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0)
      return BadCommandLine(folder + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return BadCommandLine(folder + ": not a folder");
    std::string error;
    if (!host::OutputFile::Check(folder + "/frame-00001.png", error)) return BadCommandLine(error);
  }

  record::DecodedStream stream;
  uint64_t number = 0;
  std::string error, failure;
  const bool ok = record::DecodeFile(
      path, stream,
      [&](const record::DecodedFrame& frame) {
        ++number;
        if (number == 1) {
          // The stream's duration where it says one, else the container's
          // (Matroska states only the file's), in time base units and seconds.
          const double tb =
              static_cast<double>(stream.TimeBase.Num) / static_cast<double>(stream.TimeBase.Den);
          const double seconds = stream.Duration != 0
                                     ? static_cast<double>(stream.Duration) * tb
                                     : static_cast<double>(stream.ContainerDuration) / 1e6;
          const long long units = stream.Duration != 0 ? static_cast<long long>(stream.Duration)
                                                       : std::llround(seconds / tb);
          std::printf(
              "%s %s %dx%d, time base %lld/%lld, frame rate %lld/%lld, duration %lld (%.3f s)\n",
              stream.Codec.c_str(), stream.PixelFormat.c_str(), stream.Width, stream.Height,
              static_cast<long long>(stream.TimeBase.Num),
              static_cast<long long>(stream.TimeBase.Den),
              static_cast<long long>(stream.FrameRate.Num),
              static_cast<long long>(stream.FrameRate.Den), units, seconds);
        }
        std::printf("frame %llu time %lld duration %lld\n", static_cast<unsigned long long>(number),
                    static_cast<long long>(frame.Time), static_cast<long long>(frame.Duration));
        if (!folder.empty() && number >= first && number <= last) {
          render::Image image;
          image.Width = frame.Width;
          image.Height = frame.Height;
          image.Pixels = frame.Rgb;
          char name[32];
          std::snprintf(name, sizeof name, "/frame-%05llu.png",
                        static_cast<unsigned long long>(number));
          // Never over the recording itself (a GIF under a PNG's name).
          const std::string png = folder + name;
          std::vector<host::NamedPath> output(1), input(1);
          output[0].Label = output[0].Path = png;
          input[0].Label = "the recording " + path;
          input[0].Path = path;
          if (!host::CheckOutputPaths(output, input, failure) ||
              !render::WritePng(image, png, failure))
            return false;
        }
        // Past LAST nothing more is written; the times are all listed.
        return true;
      },
      error, record::MaxDecodedPixels,
      // The pixels of the frames written only: the others are listed.
      [&](uint64_t n) { return !folder.empty() && n >= first && n <= last; });
  if (!failure.empty()) {
    host::Report(stderr, "record_frames: %s", failure.c_str());
    return 1;
  }
  if (!ok) {
    // Damaged input, however far it decoded: what was read is listed above.
    host::Report(stderr, "record_frames: %s (%llu frames read)", error.c_str(),
                 static_cast<unsigned long long>(number));
    return 1;
  }
  std::printf("%llu frames\n", static_cast<unsigned long long>(number));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::OpenStandardStreams("record_frames");
  host::signals::Install();
  int code = Run(argc, argv);
  if (!host::CloseStandardOutput("record_frames")) code = 1;
  return code;
}
