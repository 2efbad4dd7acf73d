/*
 * Matches scroll positions seen in screenshots to frames of a recorded trace, then estimates the
 * frame rate from them. PlaceInDrift gives each position its candidate frames, and DriftFrameRate
 * picks one candidate per screenshot and fits a line through them. `times` and `places` run in
 * parallel, and screenshots without candidates are passed over.
 */
#include "tests/dos/drift.h"

#include <cmath>
#include <limits>

namespace dos_test {

// A position is start address * 8 + panning: (100, 3) gives 803. Pairings are tried when no frame
// matches exactly; frames 10 at (100, 7) and 11 at (101, 0) pair to 101 * 8 + 7 = 815, recorded as
// frame 11.
DriftPlace PlaceInDrift(int position, const Trace& trace) {
  DriftPlace place;
  for (const auto& [frame, registers] : trace)
    if (registers.first * 8 + registers.second == position) place.Frames.push_back(frame);
  if (!place.Frames.empty()) {
    place.What = DriftPlace::Kind::Frame;
    return place;
  }
  for (auto it = trace.begin(); it != trace.end(); ++it) {
    const auto next = std::next(it);
    // A gap in the trace has no true predecessor to pair with.
    if (next == trace.end() || next->first != it->first + 1) continue;
    if (next->second.first * 8 + it->second.second == position) place.Frames.push_back(next->first);
  }
  place.What = place.Frames.empty() ? DriftPlace::Kind::Nowhere : DriftPlace::Kind::Pairing;
  return place;
}

bool DriftFrameRate(const std::vector<double>& times, const std::vector<DriftPlace>& places,
                    double& rate) {
  constexpr double Guess = 70.0;
  size_t first = 0;
  while (first < places.size() && places[first].Frames.empty()) ++first;
  if (first == places.size()) return false;
  double bestError = std::numeric_limits<double>::infinity();
  bool found = false;
  for (const uint64_t anchor : places[first].Frames) {
    // One frame a screenshot, each near where the guess puts it.
    std::vector<std::pair<double, double>> points{{times[first], static_cast<double>(anchor)}};
    for (size_t i = first + 1; i < places.size(); ++i) {
      if (places[i].Frames.empty()) continue;
      // The guess runs from the last chosen point: frame 100 at 0 s expects 135 at 0.5 s, so 140
      // beats 120.
      const double expected = points.back().second + Guess * (times[i] - points.back().first);
      double nearest = static_cast<double>(places[i].Frames[0]);
      for (const uint64_t frame : places[i].Frames)
        if (std::abs(static_cast<double>(frame) - expected) < std::abs(nearest - expected))
          nearest = static_cast<double>(frame);
      points.emplace_back(times[i], nearest);
    }
    double meanT = 0, meanF = 0;
    for (const auto& [t, f] : points) meanT += t, meanF += f;
    meanT /= static_cast<double>(points.size());
    meanF /= static_cast<double>(points.size());
    double tt = 0, tf = 0;
    for (const auto& [t, f] : points)
      tt += (t - meanT) * (t - meanT), tf += (t - meanT) * (f - meanF);
    // Without two different times the slope would divide by zero.
    if (points.size() < 2 || tt == 0) continue;
    const double slope = tf / tt;
    if (slope <= 0) continue;  // the drift read backwards in time fits as well
    double error = 0;
    for (const auto& [t, f] : points) error += std::pow(f - (meanF + slope * (t - meanT)), 2);
    // Every anchor yields the same number of points, so the summed squares compare directly.
    // `rate` is written just for a better fit.
    if (error < bestError) {
      bestError = error;
      rate = slope;
      found = true;
    }
  }
  return found;
}

}  // namespace dos_test
