// Screenshots of an emulator placed in the intro's drift: which displayed
// frames of the host's trace each one can be, and the frame rate they show.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace dos_test {

// The host intro's trace: displayed frame -> (start address, panning).
using Trace = std::map<uint64_t, std::pair<int, int>>;

// A screenshot's scroll position in the drift: the frames that show it, or
// else the frames F whose start address with the panning of frame F - 1 gives
// it. That pairing is what Bochs shows between the program's start address
// write (in the display's active phase) and its panning write (in the next
// vertical retrace), as it draws with the registers it finds; a real VGA
// latches the start address at the retrace and never shows it.
struct DriftPlace {
  enum class Kind : uint8_t { Frame, Pairing, Nowhere };
  Kind What = Kind::Nowhere;
  std::vector<uint64_t> Frames;
};
DriftPlace PlaceInDrift(int position, const Trace& trace);

// The frame rate that screenshots taken at `times` (seconds) at those places
// show: the frames chosen one a screenshot, each next the one nearest to where
// 70 frames a second from the one before would be, from the first
// screenshot's frame that makes the line fit best (frames going forwards in
// time); then the slope of the least-squares line through (time, frame). False
// with fewer than two placed screenshots, or all at one time.
bool DriftFrameRate(const std::vector<double>& times, const std::vector<DriftPlace>& places,
                    double& rate);

// The VGA's frame rate in the intro's 8-dot mode: 25.175 MHz over 800 dots a
// line and 449 lines.
constexpr double VgaFrameRate = 25'175'000.0 / (800 * 449);

}  // namespace dos_test
