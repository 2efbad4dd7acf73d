// Brings a rendered frame to the size it is shown at: in the window, in
// recordings, wherever a frame is shown larger than it is.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/render/renderer.h"

namespace render {

enum class Filter {
  // Each pixel first made a block of the largest whole size that fits (per
  // axis), then the whole scaled smoothly (bilinear, pixel centres aligned) to
  // the final size: edges stay crisp, every pixel keeps its share of the
  // picture, and an exact whole multiple is the blocks alone.
  Sharp,
  // As Sharp, each blend weight rounded to the nearest third (0, 1/3, 2/3, 1):
  // colours a and b only ever make a + (b - a) / 3 and a + 2 (b - a) / 3 (the
  // blend of a with b at 1/3 is that of b with a at 2/3), so a picture of 16
  // colours blended along one axis makes at most 16 + 2 x 120 = 256: what one
  // GIF palette holds, exactly.
  SharpThirds,
  // Each output pixel is the source pixel under its centre.
  Nearest,
};

// Maps one image size onto another. Set up once per pair of sizes (the taps are
// worked out then), then used for every frame of that size.
class Scaler {
 public:
  // Sizes are at least 1 x 1.
  void Configure(int sourceWidth, int sourceHeight, int width, int height, Filter filter);

  int SourceWidth() const { return sourceWidth_; }
  int SourceHeight() const { return sourceHeight_; }
  int Width() const { return static_cast<int>(columns_.size()); }
  int Height() const { return static_cast<int>(rows_.size()); }

  // The source rows output row y is made from (equal when it comes from one).
  int FirstSourceRow(int y) const { return rows_[static_cast<size_t>(y)].First; }
  int LastSourceRow(int y) const { return rows_[static_cast<size_t>(y)].Second; }

  // Writes output rows first..last-1: source[r] points at source row r (0xRRGGBB,
  // SourceWidth() pixels), target[y] at room for Width() pixels of output row y.
  void ScaleRows(const uint32_t* const* source, uint32_t* const* target, int first, int last);

  // The whole image; `out` becomes Width() x Height().
  void Scale(const Image& source, Image& out);

 private:
  // One output pixel along an axis: source pixels First and Second, Second
  // weighing Weight / 256.
  struct Tap {
    int First = 0;
    int Second = 0;
    uint32_t Weight = 0;
  };
  static std::vector<Tap> Taps(int sourceLength, int length, Filter filter);

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  bool plainColumns_ = false;  // output column x is source column x
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
  std::vector<uint32_t> blended_;  // one source row blended from two
};

}  // namespace render
