// Looks into a recording: what its stream says (codec, size, frame rate,
// duration), every frame's time, and, given a folder, each frame as a PNG.
//
//   record_frames FILE [FOLDER [FIRST [LAST]]]
//
// Frames are numbered from 1 in the order they are decoded; FIRST and LAST
// bound the PNGs written (all by default).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/record/decode.h"
#include "platform/host/render/renderer.h"

int main(int argc, char** argv) {
  const char* usage = "usage: record_frames FILE [FOLDER [FIRST [LAST]]]\n";
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc < 2 || argc > 5 || argv[1][0] == '-') {
    if (argc >= 2 && argv[1][0] == '-')
      std::fprintf(stderr, "record_frames: unknown option '%s'\n", argv[1]);
    std::fputs(usage, stderr);
    return 2;
  }
  const std::string folder = argc > 2 ? argv[2] : "";
  const long first = argc > 3 ? std::atol(argv[3]) : 1;
  const long last = argc > 4 ? std::atol(argv[4]) : -1;
  record::DecodedStream stream;
  long number = 0;
  std::string error;
  const bool ok = record::DecodeFile(
      argv[1], stream,
      [&](const record::DecodedFrame& frame) {
        ++number;
        if (number == 1) {
          std::printf("%s %s %dx%d, time base %lld/%lld, frame rate %lld/%lld, duration %lld\n",
                      stream.Codec.c_str(), stream.PixelFormat.c_str(), stream.Width, stream.Height,
                      static_cast<long long>(stream.TimeBase.Num),
                      static_cast<long long>(stream.TimeBase.Den),
                      static_cast<long long>(stream.FrameRate.Num),
                      static_cast<long long>(stream.FrameRate.Den),
                      static_cast<long long>(stream.Duration));
        }
        std::printf("frame %ld time %lld duration %lld\n", number,
                    static_cast<long long>(frame.Time), static_cast<long long>(frame.Duration));
        if (!folder.empty() && number >= first && (last < 0 || number <= last)) {
          render::Image image;
          image.Width = stream.Width;
          image.Height = stream.Height;
          image.Pixels = frame.Rgb;
          char name[32];
          std::snprintf(name, sizeof name, "/frame-%05ld.png", number);
          std::string why;
          if (!render::WritePng(image, folder + name, why)) {
            std::fprintf(stderr, "record_frames: %s\n", why.c_str());
            return false;
          }
        }
        return true;
      },
      error);
  if (!ok) {
    std::fprintf(stderr, "record_frames: %s\n", error.c_str());
    return 1;
  }
  std::printf("%ld frames\n", number);
  return 0;
}
