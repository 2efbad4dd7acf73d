// Reading a recording back with the same libraries, for the tests and for
// looking at recordings frame by frame (tools/record_frames).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/record/frame_rate.h"
#include "platform/host/record/video_file.h"

namespace record {

struct DecodedStream {
  std::string Codec;        // libavcodec's name: "h264", "vp9", "ffv1", "gif"
  std::string PixelFormat;  // "yuv420p", "bgr0", ...
  int Width = 0, Height = 0;
  Rational TimeBase;               // of the stream's timestamps
  Rational FrameRate;              // as the container states it (average)
  int64_t Duration = 0;            // the stream's, in TimeBase units (0: not stated)
  int64_t ContainerDuration = 0;   // the file's, in microseconds (0: not stated)
  bool Bt601LimitedRange = false;  // tagged as BT.601 with limited range
};

struct DecodedFrame {
  int Width = 0, Height = 0;  // as decoded (a stream may change its size)
  int64_t Time = 0;           // in the stream's TimeBase
  int64_t Duration = 0;       // in TimeBase, where stated
  std::vector<uint32_t> Rgb;  // 0xRRGGBB, Width x Height
  // For 4:2:0 and 4:4:4 streams, the planes as decoded.
  std::vector<uint8_t> Y, Cb, Cr;
};

// Decodes every frame of `path`, calling `each` in order (stop by returning
// false). On failure returns false with a message. Only a local file is read
// (FFmpeg's file protocol, nothing else: no URL, no concat:, no playlist that
// names other sources), and only the containers intro writes (MP4, Matroska
// and WebM, GIF); frames of more than `maxPixels` pixels are refused (by
// default, more than any recording's frame: MaxFramePixels, 3840 x 2160, so
// that a crafted file cannot ask for a canvas of 8000 x 8000 at each of its
// one-pixel frames). With that the work is linear in the file: a frame takes
// 15 bytes of a GIF at the least, so at most some 550,000 pixels are decoded
// for each byte, as for a recording of an unchanged screen.
//
// `pixels`, where given, says for each frame (numbered from 1) whether its
// pixels are wanted: the others come without them (Rgb and the planes empty),
// which saves their conversion.
constexpr int64_t MaxDecodedPixels = MaxFramePixels;
using WantPixels = std::function<bool(uint64_t frame)>;
bool DecodeFile(const std::string& path, DecodedStream& stream,
                const std::function<bool(const DecodedFrame&)>& each, std::string& error,
                int64_t maxPixels = MaxDecodedPixels, const WantPixels& pixels = nullptr);

// The same for a recording's bytes in memory (`name` for messages).
bool DecodeBytes(const uint8_t* data, size_t size, const std::string& name, DecodedStream& stream,
                 const std::function<bool(const DecodedFrame&)>& each, std::string& error,
                 int64_t maxPixels = MaxDecodedPixels);

}  // namespace record
