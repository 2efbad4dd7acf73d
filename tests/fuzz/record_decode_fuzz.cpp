// The decoder behind record_frames on any bytes (its seeds: short recordings
// of each format silkscroll writes, MP4, WebM, Matroska (lossless
// H.264 RGB, and the FFV1 of earlier versions) and GIF, for mutations to
// start from): no crash, no undefined behaviour, no leak; a refusal names the
// input; every frame decoded has the pixels and planes its size says.
#include <cstdint>
#include <string>

#include "platform/host/record/decode.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" {
#include <libavutil/log.h>
}

// FFmpeg's own warnings about broken files would fill the log.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small frames only: a large one is no different, only slower.
  constexpr int64_t MaxPixels = 1 << 16;
  record::DecodedStream stream;
  std::string error;
  int frames = 0;
  const bool read = record::DecodeBytes(
      data, size, "fuzz", stream,
      [&](const record::DecodedFrame& frame) {
        FUZZ_CHECK(frame.Width > 0 && frame.Height > 0);
        FUZZ_CHECK(static_cast<int64_t>(frame.Width) * frame.Height <= MaxPixels);
        FUZZ_CHECK(frame.Rgb.size() == static_cast<size_t>(frame.Width) * frame.Height);
        for (uint32_t pixel : frame.Rgb) FUZZ_CHECK(pixel <= 0xFFFFFF);
        if (!frame.Y.empty()) {
          // 4:2:0 (half the size, rounded up) or 4:4:4 (the whole size).
          const size_t half = static_cast<size_t>((frame.Width + 1) / 2) * ((frame.Height + 1) / 2);
          const size_t chroma = frame.Cb.size() == frame.Rgb.size() ? frame.Rgb.size() : half;
          FUZZ_CHECK(frame.Y.size() == frame.Rgb.size());
          FUZZ_CHECK(frame.Cb.size() == chroma && frame.Cr.size() == chroma);
        }
        return ++frames < 200;
      },
      error, MaxPixels);
  if (!read) FUZZ_CHECK(error.rfind("fuzz: ", 0) == 0 && error.size() > 6);
  return 0;
}
