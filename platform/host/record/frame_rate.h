// The frame rate of the emulated adapter as an exact fraction.
#pragma once

#include <cstdint>
#include <numeric>

#include "platform/host/machine/video_adapter.h"

namespace record {

// Num / Den, in lowest terms.
struct Rational {
  int64_t Num = 0;
  int64_t Den = 1;

  bool operator==(const Rational&) const = default;
};

constexpr Rational Reduced(int64_t num, int64_t den) {
  const int64_t g = std::gcd(num, den);
  return g == 0 ? Rational{num, den} : Rational{num / g, den / g};
}

// Frames a second as the adapter's timing makes them: the dot clock over the
// dots of one frame (character width x horizontal total x vertical total), as
// the emulated adapter itself times its frames. Mode 03h on the VGA with 8-dot
// characters at 25.175 MHz: 25,175,000 / (8 x 100 x 449) = 125,875 / 1,796,
// about 70.086 Hz; with 9-dot characters at 28.322 MHz 283,220 / 4,041; on the
// EGA, 16,257,000 / (8 x 93 x 366) = 677,375 / 11,346, about 59.70 Hz.
constexpr Rational FrameRate(const pc::VideoAdapter::Geometry& g) {
  return Reduced(static_cast<int64_t>(g.DotClock),
                 static_cast<int64_t>(g.CharWidth) * g.HTotal * g.VTotal);
}

}  // namespace record
