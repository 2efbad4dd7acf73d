// Pixels (0xRRGGBB) into the planes of Y, Cb and Cr the video encoders take:
// BT.601, limited range, as every player expects of H.264 and VP9.
#pragma once

#include <cstdint>

#include "platform/host/render/simd.h"

namespace record {

struct YuvPlanes {
  uint8_t* Data[3];  // Y, Cb, Cr
  int Stride[3];     // bytes from one row to the next
};

// 4:2:0: each 2 x 2 block's mean for its Cb and Cr (`height` even); the path
// of the vector code to take (render::simd::Chosen(), or one a test names).
void RgbToYuv420(const uint32_t* pixels, int width, int height, const YuvPlanes& out,
                 render::simd::Path path);
// 4:4:4: each pixel its own Cb and Cr.
void RgbToYuv444(const uint32_t* pixels, int width, int height, const YuvPlanes& out);

}  // namespace record
