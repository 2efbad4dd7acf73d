// The progress line of a headless recording, on a terminal's standard error:
// "silkscroll: recording out.mp4: frame 1200 of 5000 (24 %), 15.2x real time, 4 s
// left", redrawn in place a few times a second and cleared at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class ProgressLine {
 public:
  // `total`: the frames the run is bounded to (0: not known).
  ProgressLine(std::FILE* out, std::string what, uint64_t total);

  // At each displayed frame: the frames done and the machine seconds they took.
  void Update(uint64_t frames, double machineSeconds);
  // Removes the line.
  void Clear();

  // The line as it would be drawn.
  static std::string Text(const std::string& what, uint64_t frames, uint64_t total,
                          double machineSeconds, double hostSeconds);

 private:
  std::FILE* out_;
  std::string what_;
  uint64_t total_;
  std::chrono::steady_clock::time_point start_, next_;
  bool shown_ = false;
};

}  // namespace host
