/*
 * Converts packed RGB pixels into separate Y, Cb and Cr planes in integer arithmetic, with chroma
 * at half or full resolution. RgbToYuv420 picks a row-pair function once per call and feeds it two
 * rows at a time; both choices inline the same body, so they differ in instructions but not in
 * results. RgbToYuv444 goes pixel by pixel with the same weights and LumaOf. Nothing is kept
 * between calls, and the output goes straight into the caller's planes.
 */
#include "platform/host/record/yuv.h"

#include <cstddef>
#include <cstring>

namespace record {

namespace {

// BT.601, limited range, in 1/65536 steps: Y = 16 + 0.256788 R + 0.504129 G +
// 0.097906 B; Cb = 128 - 0.148223 R - 0.290993 G + 0.439216 B; Cr = 128 +
// 0.439216 R - 0.367788 G - 0.071427 B.
constexpr int32_t YR = 16829, YG = 33039, YB = 6416;
// The three weights of Cb, like those of Cr, sum to exactly 0 (-9714 - 19070 + 28784), so a grey
// pixel gets 128 whatever its brightness. A change to one weight needs a matching change to
// another.
constexpr int32_t UR = -9714, UG = -19070, UB = 28784;
constexpr int32_t VR = 28784, VG = -24103, VB = -4681;

// Two rows of pixels into two rows of Y and one of Cb and Cr (the mean of each
// 2 x 2 block), eight Y and eight Cb and Cr at a time, then the rest one by one.
// (GCC reports vector arithmetic as conversions; the values stay in range.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpsabi"  // inlined: no vector crosses a call
using Pixels8 = uint32_t __attribute__((vector_size(32)));
using Ints8 = int32_t __attribute__((vector_size(32)));
using Bytes8 = uint8_t __attribute__((vector_size(8)));
using Bytes32 = uint8_t __attribute__((vector_size(32)));

// The low byte of each lane (values 0-255).
[[gnu::always_inline]] inline Bytes8 LowBytes(Ints8 v) {
  // The cast keeps the bits; on a little-endian machine bytes 0, 4, 8 and so on are the lanes'
  // lowest. Nothing is clamped here.
  const Bytes32 b = (Bytes32)v;
  return __builtin_shufflevector(b, b, 0, 4, 8, 12, 16, 20, 24, 28);
}

// Adding 0x8000, half a step, rounds to nearest. White gives 255 * 56284 + 1048576 + 32768 =
// 15433764, which shifts down to 235; black gives 16. The pixel's top byte is ignored.
inline uint8_t LumaOf(uint32_t p) {
  return static_cast<uint8_t>((YR * static_cast<int32_t>(p >> 16 & 0xFF) +
                               YG * static_cast<int32_t>(p >> 8 & 0xFF) +
                               YB * static_cast<int32_t>(p & 0xFF) + (16 << 16) + 0x8000) >>
                              16);
}

// Must keep the same weights and rounding as LumaOf, or the columns left to the scalar loop would
// differ in shade.
[[gnu::always_inline]] inline Bytes8 Luma8(Pixels8 p) {
  const Ints8 r = (Ints8)((p >> 16) & 0xFF), g = (Ints8)((p >> 8) & 0xFF), b = (Ints8)(p & 0xFF);
  return LowBytes((YR * r + YG * g + YB * b + ((16 << 16) + 0x8000)) >> 16);
}

// Inlined by force so that the body is compiled for each caller's own target. The width must be
// even, since the scalar loop reads and writes columns x and x + 1 together.
[[gnu::always_inline]] inline void RowPairToYuvWith(const uint32_t* top, const uint32_t* bottom,
                                                    int width, uint8_t* yTop, uint8_t* yBottom,
                                                    uint8_t* u, uint8_t* v) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    Pixels8 t0, t1, b0, b1;
    // memcpy loads and stores without requiring the rows or planes to be aligned to the vector
    // size.
    std::memcpy(&t0, top + x, 32);
    std::memcpy(&t1, top + x + 8, 32);
    std::memcpy(&b0, bottom + x, 32);
    std::memcpy(&b1, bottom + x + 8, 32);
    const Bytes8 y[4] = {Luma8(t0), Luma8(t1), Luma8(b0), Luma8(b1)};
    std::memcpy(yTop + x, &y[0], 8);
    std::memcpy(yTop + x + 8, &y[1], 8);
    std::memcpy(yBottom + x, &y[2], 8);
    std::memcpy(yBottom + x + 8, &y[3], 8);
    // Splits even from odd columns, so that lane k of te, to, be and bo holds the four pixels of
    // block k.
    const Pixels8 te = __builtin_shufflevector(t0, t1, 0, 2, 4, 6, 8, 10, 12, 14);
    const Pixels8 to = __builtin_shufflevector(t0, t1, 1, 3, 5, 7, 9, 11, 13, 15);
    const Pixels8 be = __builtin_shufflevector(b0, b1, 0, 2, 4, 6, 8, 10, 12, 14);
    const Pixels8 bo = __builtin_shufflevector(b0, b1, 1, 3, 5, 7, 9, 11, 13, 15);
    const Ints8 r = (Ints8)(((te >> 16) & 0xFF) + ((to >> 16) & 0xFF) + ((be >> 16) & 0xFF) +
                            ((bo >> 16) & 0xFF));
    const Ints8 g =
        (Ints8)(((te >> 8) & 0xFF) + ((to >> 8) & 0xFF) + ((be >> 8) & 0xFF) + ((bo >> 8) & 0xFF));
    const Ints8 b = (Ints8)((te & 0xFF) + (to & 0xFF) + (be & 0xFF) + (bo & 0xFF));
    // The sums are of four pixels, so the shift is 18: 16 for the weights and 2 for the mean. The
    // extremes, 28784 * 1020 either way, give 240 and 16, which fit a byte, and the intermediate
    // values fit 32 bits.
    const Bytes8 cb = LowBytes((UR * r + UG * g + UB * b + ((128 << 18) + (1 << 17))) >> 18);
    const Bytes8 cr = LowBytes((VR * r + VG * g + VB * b + ((128 << 18) + (1 << 17))) >> 18);
    std::memcpy(u + x / 2, &cb, 8);
    std::memcpy(v + x / 2, &cr, 8);
  }
  // Takes what is left after the last full 16 columns: for width 40, columns 32-39.
  for (; x < width; x += 2) {
    const uint32_t p[4] = {top[x], top[x + 1], bottom[x], bottom[x + 1]};
    yTop[x] = LumaOf(p[0]);
    yTop[x + 1] = LumaOf(p[1]);
    yBottom[x] = LumaOf(p[2]);
    yBottom[x + 1] = LumaOf(p[3]);
    int32_t r = 0, g = 0, b = 0;
    for (uint32_t c : p) {
      r += static_cast<int32_t>(c >> 16 & 0xFF);
      g += static_cast<int32_t>(c >> 8 & 0xFF);
      b += static_cast<int32_t>(c & 0xFF);
    }
    u[x / 2] = static_cast<uint8_t>((UR * r + UG * g + UB * b + (128 << 18) + (1 << 17)) >> 18);
    v[x / 2] = static_cast<uint8_t>((VR * r + VG * g + VB * b + (128 << 18) + (1 << 17)) >> 18);
  }
}
#pragma GCC diagnostic pop

// The same, for processors with and without AVX2 (the vectors stay inside).
void RowPairToYuvPlain(const uint32_t* top, const uint32_t* bottom, int width, uint8_t* yTop,
                       uint8_t* yBottom, uint8_t* u, uint8_t* v) {
  RowPairToYuvWith(top, bottom, width, yTop, yBottom, u, v);
}
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void RowPairToYuvAvx2(const uint32_t* top, const uint32_t* bottom,
                                                      int width, uint8_t* yTop, uint8_t* yBottom,
                                                      uint8_t* u, uint8_t* v) {
  RowPairToYuvWith(top, bottom, width, yTop, yBottom, u, v);
}
#else
// Keeps the name defined on other processors, so the choice in RgbToYuv420 needs no condition of
// its own.
constexpr auto RowPairToYuvAvx2 = RowPairToYuvPlain;
#endif

}  // namespace

void RgbToYuv420(const uint32_t* pixels, int width, int height, const YuvPlanes& out,
                 render::simd::Path path) {
  const auto rowPair = path == render::simd::Path::Avx2 ? RowPairToYuvAvx2 : RowPairToYuvPlain;
  // Only whole pairs are converted: with height 5, row 4 would stay unwritten.
  for (int y = 0; y + 1 < height; y += 2) {
    // Source rows are packed `width` pixels apart, while each plane advances by its own stride in
    // bytes.
    rowPair(pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width,
            width, out.Data[0] + static_cast<ptrdiff_t>(y) * out.Stride[0],
            out.Data[0] + static_cast<ptrdiff_t>(y + 1) * out.Stride[0],
            out.Data[1] + static_cast<ptrdiff_t>(y / 2) * out.Stride[1],
            out.Data[2] + static_cast<ptrdiff_t>(y / 2) * out.Stride[2]);
  }
}

void RgbToYuv444(const uint32_t* pixels, int width, int height, const YuvPlanes& out) {
  for (int y = 0; y < height; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y) * width;
    uint8_t* luma = out.Data[0] + static_cast<ptrdiff_t>(y) * out.Stride[0];
    uint8_t* u = out.Data[1] + static_cast<ptrdiff_t>(y) * out.Stride[1];
    uint8_t* v = out.Data[2] + static_cast<ptrdiff_t>(y) * out.Stride[2];
    for (int x = 0; x < width; ++x) {
      const uint32_t p = row[x];
      const int32_t r = static_cast<int32_t>(p >> 16 & 0xFF),
                    g = static_cast<int32_t>(p >> 8 & 0xFF), b = static_cast<int32_t>(p & 0xFF);
      luma[x] = LumaOf(p);
      // One pixel rather than a sum of four, hence the shift of 16 and the rounding term 0x8000.
      u[x] = static_cast<uint8_t>((UR * r + UG * g + UB * b + (128 << 16) + 0x8000) >> 16);
      v[x] = static_cast<uint8_t>((VR * r + VG * g + VB * b + (128 << 16) + 0x8000) >> 16);
    }
  }
}

}  // namespace record
