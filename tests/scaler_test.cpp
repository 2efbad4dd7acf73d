// The scaler against its definition, worked out the long way: the source made
// into blocks of the whole size that fits, then sampled bilinearly at each output
// pixel's centre (sharp), or the source pixel under each centre (nearest).
#include "platform/host/render/scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/host/render/simd.h"

namespace {

// A seed gives the same image on every run, so a failing pixel can be reproduced. The unsigned
// arithmetic wraps by definition, and the top byte of each pixel stays zero.
render::Image Noise(int width, int height, uint32_t seed) {
  render::Image image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(static_cast<size_t>(width) * height);
  for (uint32_t& pixel : image.Pixels) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a few steps, so they are shifted away.
    pixel = (seed >> 8) & 0xFFFFFFu;
  }
  return image;
}

double Component(uint32_t pixel, int shift) { return (pixel >> shift) & 0xFF; }

// The sharp scale by its definition, in floating point.
render::Image SharpReference(const render::Image& source, int width, int height) {
  // Integer division finds the largest whole block that fits: 640 x 400 to 1440 x 1080 gives 2 by
  // 2, blocks of 1280 x 800. Shrinking 64 to 50 divides to 0, which the maximum lifts to 1.
  const int kx = std::max(1, width / source.Width), ky = std::max(1, height / source.Height);
  render::Image blocks;
  blocks.Width = source.Width * kx;
  blocks.Height = source.Height * ky;
  for (int y = 0; y < blocks.Height; ++y)
    for (int x = 0; x < blocks.Width; ++x) blocks.Pixels.push_back(source.At(x / kx, y / ky));
  render::Image out;
  out.Width = width;
  out.Height = height;
  for (int y = 0; y < height; ++y) {
    // Maps an output centre to block coordinates, where whole numbers are pixel centres. With 800
    // block rows over 960, row 0 lands at -0.083 and row 959 at 799.083; the clamp holds both on
    // the edge rows.
    const double v = std::clamp((y + 0.5) * blocks.Height / height - 0.5, 0.0,
                                static_cast<double>(blocks.Height - 1));
    for (int x = 0; x < width; ++x) {
      const double u = std::clamp((x + 0.5) * blocks.Width / width - 0.5, 0.0,
                                  static_cast<double>(blocks.Width - 1));
      const int x0 = static_cast<int>(u), y0 = static_cast<int>(v);
      // On the last column or row the second sample falls back on the first, so nothing is read
      // past the edge.
      const int x1 = std::min(x0 + 1, blocks.Width - 1), y1 = std::min(y0 + 1, blocks.Height - 1);
      const double fx = u - x0, fy = v - y0;
      uint32_t pixel = 0;
      for (int shift : {0, 8, 16}) {
        const double top = Component(blocks.At(x0, y0), shift) * (1 - fx) +
                           Component(blocks.At(x1, y0), shift) * fx;
        const double bottom = Component(blocks.At(x0, y1), shift) * (1 - fx) +
                              Component(blocks.At(x1, y1), shift) * fx;
        // The weights sum to one, so a rounded component stays within 0 to 255 and cannot spill
        // into its neighbour's bits.
        pixel |= static_cast<uint32_t>(std::lround(top * (1 - fy) + bottom * fy)) << shift;
      }
      out.Pixels.push_back(pixel);
    }
  }
  return out;
}

// Largest difference of any colour component.
int MaxDifference(const render::Image& a, const render::Image& b) {
  // The loop runs over the pixels of a, so b must have at least as many. Callers settle the sizes
  // first.
  int worst = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(static_cast<int>((a.Pixels[i] >> shift) & 0xFF) -
                                       static_cast<int>((b.Pixels[i] >> shift) & 0xFF)));
  return worst;
}

struct SizeCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* Name;
  int SourceWidth, SourceHeight, Width, Height;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.SourceWidth << "x" << c.SourceHeight << " to " << c.Width << "x" << c.Height;
}

class SharpScale : public testing::TestWithParam<SizeCase> {};

TEST_P(SharpScale, MatchesTheBlocksSampledBilinearly) {
  const SizeCase& c = GetParam();
  const render::Image source = Noise(c.SourceWidth, c.SourceHeight, 7);
  render::Image first;
  // On both vector paths, whichever the processor would choose: the same pixels.
  for (const auto path : {render::simd::Path::Plain, render::simd::Path::Avx2}) {
    // Made before the scaler, so that Configure and Scale both run with the path in place.
    const render::simd::ForcePath forced(path);
    if (!forced.Forced()) continue;  // no AVX2 here
    SCOPED_TRACE(path == render::simd::Path::Plain ? "plain vectors" : "AVX2");
    render::Scaler scaler;
    scaler.Configure(c.SourceWidth, c.SourceHeight, c.Width, c.Height, render::Filter::Sharp);
    render::Image out;
    scaler.Scale(source, out);
    // A wrong size ends the test here, before the comparison indexes both images by one count.
    ASSERT_EQ(out.Width, c.Width);
    ASSERT_EQ(out.Height, c.Height);
    // Weights are kept in 256ths: within two steps of the exact value.
    EXPECT_LE(MaxDifference(out, SharpReference(source, c.Width, c.Height)), 2);
    if (path == render::simd::Path::Plain) {
      // The plain path comes first in the list because the AVX2 pass is compared with this image.
      first = out;
    } else {
      EXPECT_EQ(MaxDifference(out, first), 0) << "the paths agree to the bit";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharpScale,
                         testing::Values(SizeCase{"vga_4_3_at_640x480", 640, 400, 640, 480},
                                         SizeCase{"vga_4_3_at_1280x960", 640, 400, 1280, 960},
                                         SizeCase{"vga_4_3_at_1440x1080", 640, 400, 1440, 1080},
                                         SizeCase{"ega_4_3_at_800x600", 640, 350, 800, 600},
                                         SizeCase{"nine_dot_at_1000x750", 720, 400, 1000, 750},
                                         SizeCase{"smaller_than_the_source", 64, 40, 50, 30}),
                         [](const testing::TestParamInfo<SizeCase>& row) {
                           return std::string(row.param.Name);
                         });

// At a whole multiple the blocks are exactly the output's size, so each centre falls on a block
// pixel with no fraction and equality can be exact. With k 3, column 7 shows source column 2.
TEST(SharpScale, AWholeMultipleIsBlocksOnly) {
  const render::Image source = Noise(40, 25, 3);
  for (int k : {1, 2, 3}) {
    render::Scaler scaler;
    scaler.Configure(40, 25, 40 * k, 25 * k, render::Filter::Sharp);
    render::Image out;
    scaler.Scale(source, out);
    for (int y = 0; y < out.Height; ++y)
      for (int x = 0; x < out.Width; ++x)
        ASSERT_EQ(out.At(x, y), source.At(x / k, y / k)) << "k " << k << " at " << x << "," << y;
  }
}

TEST(SharpScale, KeepsEdgesInsideBlocksCrisp) {
  // Stripes a source pixel wide at 640 x 400 -> 1280 x 960: the width is an
  // exact double, so no column mixes its neighbours; an output row from one
  // source row is pure black and white, one between two rows an even grey.
  render::Image source;
  source.Width = 640;
  source.Height = 400;
  // Adding y shifts the pattern by one pixel on each row, so vertical neighbours differ too and a
  // blend of two rows always mixes black with white.
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) source.Pixels.push_back((x + y) % 2 ? 0xFFFFFFu : 0u);
  render::Scaler scaler;
  scaler.Configure(640, 400, 1280, 960, render::Filter::Sharp);
  render::Image out;
  scaler.Scale(source, out);
  int blended = 0;
  for (int y = 0; y < out.Height; ++y) {
    // Row 1 samples at block row 0.75, between blocks 0 and 1, both from source row 0. Row 2
    // samples at 1.583, between blocks 1 and 2, so it mixes source rows 0 and 1.
    const int from = scaler.FirstSourceRow(y);
    const bool oneRow = from == scaler.LastSourceRow(y);
    blended += oneRow ? 0 : 1;
    for (int x = 0; x < out.Width; ++x) {
      if (oneRow) {
        ASSERT_EQ(out.At(x, y), source.At(x / 2, from)) << x << "," << y;
      } else {
        // Flipping the lowest bit of x gives the other column of the same two-wide block, such as
        // 6 and 7.
        ASSERT_EQ(out.At(x, y), out.At(x ^ 1, y)) << x << "," << y;
        ASSERT_NE(out.At(x, y), 0u);
        ASSERT_NE(out.At(x, y), 0xFFFFFFu);
      }
    }
  }
  // 960 rows over 800 rows of blocks, two a source row: the rows whose centre
  // falls between blocks of two source rows blend, about half of them.
  EXPECT_GT(blended, 960 * 2 / 5);
  EXPECT_LT(blended, 960 * 3 / 5);
}

TEST(NearestScale, TakesThePixelUnderEachCentre) {
  const render::Image source = Noise(640, 400, 11);
  render::Scaler scaler;
  scaler.Configure(640, 400, 800, 600, render::Filter::Nearest);
  render::Image out;
  scaler.Scale(source, out);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x) {
      // Multiplying before dividing keeps centres on a boundary exact: x 2 gives 2.0 and takes
      // pixel 2, as does x 3 at 2.8.
      const int sx = static_cast<int>(std::floor((x + 0.5) * 640 / 800));
      const int sy = static_cast<int>(std::floor((y + 0.5) * 400 / 600));
      ASSERT_EQ(out.At(x, y), source.At(sx, sy)) << x << "," << y;
    }
}

TEST(Scaler, RowsCanBeDrawnInPiecesAndNameTheirSources) {
  const render::Image source = Noise(640, 400, 5);
  render::Scaler scaler;
  scaler.Configure(640, 400, 640, 480, render::Filter::Sharp);
  render::Image whole;
  scaler.Scale(source, whole);
  std::vector<const uint32_t*> from;
  // These pointers reach into the pixel storage, so neither source nor pieces may be resized while
  // they are in use.
  for (int y = 0; y < 400; ++y) from.push_back(&source.Pixels[static_cast<size_t>(y) * 640]);
  std::vector<uint32_t> pieces(640 * 480);
  std::vector<uint32_t*> to;
  for (int y = 0; y < 480; ++y) to.push_back(&pieces[static_cast<size_t>(y) * 640]);
  // The end row is exclusive and both tables are passed whole, with rows counted from the image's
  // top. As 37 does not divide 480, the last piece is shorter, rows 444 to 479.
  for (int first = 0; first < 480; first += 37)
    scaler.ScaleRows(from.data(), to.data(), first, std::min(480, first + 37));
  EXPECT_EQ(pieces, whole.Pixels);
  for (int y = 0; y < 480; ++y) {
    EXPECT_LE(scaler.FirstSourceRow(y), scaler.LastSourceRow(y));
    EXPECT_LE(scaler.LastSourceRow(y) - scaler.FirstSourceRow(y), 1);
    // Blocks are one row high here, so this is already in source rows: y 3 gives 2.417, between
    // rows 2 and 3. The bounds below allow for centres beyond the edges and for floating-point
    // rounding.
    const double centre = (y + 0.5) * 400 / 480 - 0.5;
    EXPECT_LE(scaler.FirstSourceRow(y), std::max(0.0, centre) + 1e-9);
    EXPECT_GE(scaler.LastSourceRow(y), std::min(399.0, centre) - 1e-9);
  }
}

}  // namespace
