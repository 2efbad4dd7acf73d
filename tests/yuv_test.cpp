// The recordings' colour conversion: BT.601 limited range, 4:2:0 chroma the
// mean of each 2 x 2 block, the same to the bit on both vector paths.
#include "platform/host/record/yuv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using render::simd::Path;

// Owns the three planes of one 4:2:0 picture, with rows packed without padding. Width and height
// must be even, since U and V hold a quarter as many bytes as Y. The fill 0xEE (238) lies above
// the largest luma, 235, so a Y byte left unwritten misses the formula by at least 3 and fails the
// tolerance of 1.
struct Planes {
  int Width, Height;
  std::vector<uint8_t> Y, U, V;
  Planes(int width, int height)
      : Width(width),
        Height(height),
        Y(static_cast<size_t>(width) * height, 0xEE),
        U(static_cast<size_t>(width) * height / 4, 0xEE),
        V(static_cast<size_t>(width) * height / 4, 0xEE) {}
  // The pointers lead into the vectors, so the view is good only while this object lives and its
  // vectors keep their size.
  record::YuvPlanes View() {
    return {{Y.data(), U.data(), V.data()}, {Width, Width / 2, Width / 2}};
  }
};

// The formulas in floating point, rounded.
int Luma(uint32_t p) {
  // Shifts bind tighter than the mask. Red 0xFF0000 gives r = 255 and 16 + 65.48 = 81.48, so 81.
  const double r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
  return static_cast<int>(std::lround(16 + 0.256788 * r + 0.504129 * g + 0.097906 * b));
}
// Takes doubles because the mean of four pixels can end in a quarter, which must not be rounded
// before the formula.
int Cb(double r, double g, double b) {
  return static_cast<int>(std::lround(128 - 0.148223 * r - 0.290993 * g + 0.439216 * b));
}
int Cr(double r, double g, double b) {
  return static_cast<int>(std::lround(128 + 0.439216 * r - 0.367788 * g - 0.071427 * b));
}

std::vector<uint32_t> Noise(int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  uint32_t seed = 99;
  for (uint32_t& p : pixels) {
    // The fixed seed and the wrap modulo 2^32 give the same pixels on every run. The shift below
    // drops the low 8 bits, which repeat soonest in such a generator.
    seed = seed * 1103515245u + 12345u;
    p = seed >> 8 & 0xFFFFFF;
  }
  return pixels;
}

// Widths with and without a tail past the 16-pixel vector steps.
TEST(Yuv, FourTwoZeroFollowsTheFormulasOnEveryVectorPath) {
  // 2 is all tail, 16 is one whole step, 40 is two steps and 8 pixels over.
  for (const int width : {2, 16, 40, 640}) {
    const int height = 6;
    const std::vector<uint32_t> pixels = Noise(width, height);
    Planes plain(width, height);
    record::RgbToYuv420(pixels.data(), width, height, plain.View(), Path::Plain);
    // The largest error over all three planes.
    int off = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        off = std::max(off, std::abs(plain.Y[static_cast<size_t>(y) * width + x] - Luma(p)));
      }
    for (int y = 0; y < height; y += 2)
      for (int x = 0; x < width; x += 2) {
        double r = 0, g = 0, b = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) {
            const uint32_t p = pixels[static_cast<size_t>(y + dy) * width + x + dx];
            r += (p >> 16 & 0xFF) / 4.0;
            g += (p >> 8 & 0xFF) / 4.0;
            b += (p & 0xFF) / 4.0;
          }
        // At width 40, the block at x = 38, y = 4 has index 2 * 20 + 19 = 59, the last of 60.
        const size_t at = static_cast<size_t>(y / 2) * (width / 2) + x / 2;
        off = std::max(
            {off, std::abs(plain.U[at] - Cb(r, g, b)), std::abs(plain.V[at] - Cr(r, g, b))});
      }
    EXPECT_LE(off, 1) << "width " << width << ": within one step of the exact value";

    const render::simd::ForcePath forced(Path::Avx2);
    if (!forced.Forced()) continue;  // no AVX2 here
    Planes avx2(width, height);
    record::RgbToYuv420(pixels.data(), width, height, avx2.View(), Path::Avx2);
    // Equality here carries the plain path's error bound over to AVX2.
    EXPECT_EQ(avx2.Y, plain.Y) << "width " << width;
    EXPECT_EQ(avx2.U, plain.U) << "width " << width;
    EXPECT_EQ(avx2.V, plain.V) << "width " << width;
  }
}

TEST(Yuv, BlackWhiteAndThePaletteAtTheRangesEnds) {
  struct Case {
    uint32_t Pixel;
    int Y, U, V;
  };
  // Greys have neutral chroma, 128; red takes V and blue takes U to the upper end, 240.
  for (const Case& c : {Case{0x000000, 16, 128, 128}, Case{0xFFFFFF, 235, 128, 128},
                        Case{0xFF0000, 81, 90, 240}, Case{0x0000FF, 41, 240, 110}}) {
    for (const Path path : {Path::Plain, Path::Avx2}) {
      if (path == Path::Avx2 && !render::simd::HasAvx2()) continue;
      const std::vector<uint32_t> pixels(32 * 2, c.Pixel);
      Planes four20(32, 2), four44(32, 2);
      record::RgbToYuv420(pixels.data(), 32, 2, four20.View(), path);
      // The last pixel of the first row, in the second 16-pixel step; these values must match
      // exactly.
      EXPECT_EQ(four20.Y[31], c.Y) << std::hex << c.Pixel;
      EXPECT_EQ(four20.U[15], c.U) << std::hex << c.Pixel;
      EXPECT_EQ(four20.V[15], c.V) << std::hex << c.Pixel;
      std::vector<uint8_t> y(64), u(64), v(64);
      record::RgbToYuv444(pixels.data(), 32, 2, {{y.data(), u.data(), v.data()}, {32, 32, 32}});
      EXPECT_EQ(y[63], c.Y);
      EXPECT_EQ(u[63], c.U);
      EXPECT_EQ(v[63], c.V);
    }
  }
}

}  // namespace
