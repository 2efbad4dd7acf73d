#include "platform/host/render/scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/host/render/simd.h"

namespace render {

namespace {

// a + (b - a) * weight / 256 per colour component, rounded.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t weight) {
  const uint32_t keep = 256 - weight;
  const uint32_t redBlue =
      (((a & 0xFF00FFu) * keep + (b & 0xFF00FFu) * weight + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t green =
      (((a & 0x00FF00u) * keep + (b & 0x00FF00u) * weight + 0x008000u) >> 8) & 0x00FF00u;
  return redBlue | green;
}

// The same for a run of pixels, a vector at a time: each component is a 16-bit
// lane (blue and red from the pixel, green and the empty top byte from the pixel
// shifted down a byte), where component x weight stays below 65,536.
// (GCC reports 16-bit vector arithmetic as int conversions; lanes wrap by design
// and the values here never reach the wrap.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
// (The vector types are named outside the template: GCC drops a vector_size
// that depends on a template parameter.)
using Pixels4 = uint32_t __attribute__((vector_size(16)));
using Lanes8 = uint16_t __attribute__((vector_size(16)));
using Pixels8 = uint32_t __attribute__((vector_size(32)));
using Lanes16 = uint16_t __attribute__((vector_size(32)));
template <typename Pixels, typename Lanes>
[[gnu::always_inline]] inline void BlendRunWith(const uint32_t* a, const uint32_t* b,
                                                uint32_t weight, uint32_t* out, int count) {
  static_assert(sizeof(Pixels) == sizeof(Lanes) && sizeof(Pixels) >= 16);
  constexpr int PerVector = static_cast<int>(sizeof(Pixels) / 4);
  const Lanes keep = Lanes{} + static_cast<uint16_t>(256 - weight);
  const Lanes take = Lanes{} + static_cast<uint16_t>(weight);
  const Lanes half = Lanes{} + static_cast<uint16_t>(0x80);
  int x = 0;
  for (; x + PerVector <= count; x += PerVector) {
    Pixels first, second;
    std::memcpy(&first, a + x, sizeof first);
    std::memcpy(&second, b + x, sizeof second);
    const Lanes low = (Lanes)(first & 0xFF00FFu) * keep + (Lanes)(second & 0xFF00FFu) * take + half;
    const Lanes high =
        (Lanes)((first >> 8) & 0xFF00FFu) * keep + (Lanes)((second >> 8) & 0xFF00FFu) * take + half;
    const Pixels blended = (Pixels)(low >> 8) | ((Pixels)(high >> 8) << 8);
    std::memcpy(out + x, &blended, sizeof blended);
  }
  for (; x < count; ++x) out[x] = Blend(a[x], b[x], weight);
}
#pragma GCC diagnostic pop

void BlendRun(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, int count) {
  BlendRunWith<Pixels4, Lanes8>(a, b, weight, out, count);
}
using BlendRunFunction = void (*)(const uint32_t*, const uint32_t*, uint32_t, uint32_t*, int);
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void BlendRunAvx2(const uint32_t* a, const uint32_t* b,
                                                  uint32_t weight, uint32_t* out, int count) {
  BlendRunWith<Pixels8, Lanes16>(a, b, weight, out, count);
}

#else
// Elsewhere (the web page's WebAssembly) the plain vectors.
constexpr BlendRunFunction BlendRunAvx2 = BlendRun;
#endif

BlendRunFunction RowBlender() {
  return simd::Chosen() == simd::Path::Avx2 ? BlendRunAvx2 : BlendRun;
}

}  // namespace

std::vector<Scaler::Tap> Scaler::Taps(int sourceLength, int length, Filter filter) {
  std::vector<Tap> taps(static_cast<size_t>(length));
  const int64_t n = sourceLength, m = length;
  if (filter == Filter::Nearest) {
    for (int64_t i = 0; i < m; ++i) {
      const int s = static_cast<int>((2 * i + 1) * n / (2 * m));
      taps[static_cast<size_t>(i)] = {s, s, 0};
    }
    return taps;
  }
  // Blocks of k pixels make a line of k x n; output pixel i samples it at
  // (i + 1/2) k n / m - 1/2, kept as a fraction over 2m.
  const int64_t k = std::max<int64_t>(1, m / n);
  const int64_t blocks = k * n;
  for (int64_t i = 0; i < m; ++i) {
    const int64_t position = (2 * i + 1) * blocks - m;
    Tap tap;
    if (position <= 0) {
      tap = {0, 0, 0};
    } else {
      const int64_t whole = position / (2 * m);
      const int64_t fraction = position % (2 * m);
      const int64_t next = std::min(whole + 1, blocks - 1);
      auto weight = static_cast<uint32_t>((fraction * 256 + m) / (2 * m));
      if (filter == Filter::SharpThirds) {
        // The nearest of 0, 85, 171 and 256 (85 + 171 = 256: see scaler.h).
        const int64_t thirds = (fraction * 3 + m) / (2 * m);
        weight = thirds == 0 ? 0 : thirds == 1 ? 85 : thirds == 2 ? 171 : 256;
      }
      tap = {static_cast<int>(whole / k), static_cast<int>(next / k), weight};
      if (tap.Weight == 256) tap = {tap.Second, tap.Second, 0};
    }
    if (tap.First == tap.Second || tap.Weight == 0) tap = {tap.First, tap.First, 0};
    taps[static_cast<size_t>(i)] = tap;
  }
  return taps;
}

void Scaler::Configure(int sourceWidth, int sourceHeight, int width, int height, Filter filter) {
  sourceWidth_ = std::max(1, sourceWidth);
  sourceHeight_ = std::max(1, sourceHeight);
  columns_ = Taps(sourceWidth_, std::max(1, width), filter);
  rows_ = Taps(sourceHeight_, std::max(1, height), filter);
  plainColumns_ = Width() == sourceWidth_;
  for (int x = 0; plainColumns_ && x < Width(); ++x)
    plainColumns_ =
        columns_[static_cast<size_t>(x)].First == x && columns_[static_cast<size_t>(x)].Weight == 0;
  blended_.assign(static_cast<size_t>(sourceWidth_), 0);
}

void Scaler::ScaleRows(const uint32_t* const* source, uint32_t* const* target, int first,
                       int last) {
  const auto width = static_cast<size_t>(Width());
  const BlendRunFunction blendRun = RowBlender();
  for (int y = first; y < last; ++y) {
    const Tap& row = rows_[static_cast<size_t>(y)];
    if (y > first) {
      const Tap& above = rows_[static_cast<size_t>(y - 1)];
      if (above.First == row.First && above.Second == row.Second && above.Weight == row.Weight) {
        std::memcpy(target[y], target[y - 1], width * sizeof(uint32_t));
        continue;
      }
    }
    uint32_t* out = target[y];
    const uint32_t* line = source[row.First];
    if (row.Weight != 0) {
      // Straight into the output row when the columns need no work of their own.
      uint32_t* into = plainColumns_ ? out : blended_.data();
      blendRun(line, source[row.Second], row.Weight, into, sourceWidth_);
      if (plainColumns_) continue;
      line = into;
    } else if (plainColumns_) {
      std::memcpy(out, line, width * sizeof(uint32_t));
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      const Tap& column = columns_[x];
      out[x] = column.Weight == 0 ? line[column.First]
                                  : Blend(line[column.First], line[column.Second], column.Weight);
    }
  }
}

void Scaler::Scale(const Image& source, Image& out) {
  out.Width = Width();
  out.Height = Height();
  out.Pixels.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height));
  std::vector<const uint32_t*> from(static_cast<size_t>(source.Height));
  for (int y = 0; y < source.Height; ++y)
    from[static_cast<size_t>(y)] = &source.Pixels[static_cast<size_t>(y) * source.Width];
  std::vector<uint32_t*> to(static_cast<size_t>(out.Height));
  for (int y = 0; y < out.Height; ++y)
    to[static_cast<size_t>(y)] = &out.Pixels[static_cast<size_t>(y) * out.Width];
  ScaleRows(from.data(), to.data(), 0, out.Height);
}

}  // namespace render
