/*
 * Say and Mark store the current line and flags under the mutex, from any thread. Draw copies them
 * out under the same lock, compares them with what it drew last, and has Compose rebuild the image
 * only when something differs. The drawn values are read and written outside the lock, so Draw
 * belongs to one thread.
 */
#include "platform/host/frontend/overlay.h"

#include <algorithm>

namespace frontend {

namespace {

constexpr uint32_t Box = 0x101010;   // near black
constexpr uint32_t Edge = 0x808080;  // grey
constexpr uint32_t Text = 0xFFFFFF;  // white
constexpr uint32_t Red = 0xFF5555;   // the recording's mark
constexpr int Padding = 4;           // pixels around the text, before scaling
constexpr size_t LongestLine = 48;   // characters; longer lines end in "..."

// Characters from position x, y of `image` in `colour`, 8 x 16 each, `scale` times.
void Write(render::Image& image, int x, int y, const std::string& text, uint32_t colour,
           int scale) {
  const render::Font& font = render::VgaFont();
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast matters where char is signed: "\xBA" must index glyph 186, not a negative one.
    const uint8_t* glyph = font.Glyphs[static_cast<uint8_t>(text[i])];
    for (int row = 0; row < font.Height; ++row)
      for (int dot = 0; dot < 8; ++dot) {
        // The top bit is the leftmost dot; clear bits leave the box colour showing.
        if ((glyph[row] & (0x80 >> dot)) == 0) continue;
        for (int dy = 0; dy < scale; ++dy)
          for (int dx = 0; dx < scale; ++dx) {
            const int px = x + (static_cast<int>(i) * 8 + dot) * scale + dx;
            const int py = y + row * scale + dy;
            // There is no clipping here: the caller must size the image to hold the whole text.
            image.Pixels[static_cast<size_t>(py) * image.Width + px] = colour;
          }
      }
  }
}

}  // namespace

void Overlay::Say(const std::string& line, uint64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A line of 60 characters keeps its first 45 and gains three dots, 48 in all.
  line_ = line.size() > LongestLine ? line.substr(0, LongestLine - 3) + "..." : line;
  until_ = now + LineMilliseconds;
}

void Overlay::Mark(bool paused, bool recording) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
  recording_ = recording;
}

void Overlay::Compose(const std::string& line, const std::string& mark, int scale,
                      render::Image& image) {
  image = render::Image{};
  if (line.empty() && mark.empty()) return;
  scale = std::clamp(scale, 1, 4);
  // The mark first, then the line, on one row: "REC  saved as ...".
  const std::string gap = !line.empty() && !mark.empty() ? "  " : "";
  const size_t characters = mark.size() + gap.size() + line.size();
  // "REC", the gap and a line of 5 make 10 characters: 88 x 24 pixels at scale 1, 176 x 48 at
  // scale 2.
  image.Width = (static_cast<int>(characters) * 8 + 2 * Padding) * scale;
  image.Height = (16 + 2 * Padding) * scale;
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, Box);
  for (int x = 0; x < image.Width; ++x)
    for (int k = 0; k < scale; ++k) {
      image.Pixels[static_cast<size_t>(k) * image.Width + x] = Edge;
      image.Pixels[static_cast<size_t>(image.Height - 1 - k) * image.Width + x] = Edge;
    }
  for (int y = 0; y < image.Height; ++y)
    for (int k = 0; k < scale; ++k) {
      image.Pixels[static_cast<size_t>(y) * image.Width + k] = Edge;
      image.Pixels[static_cast<size_t>(y) * image.Width + image.Width - 1 - k] = Edge;
    }
  const int x = Padding * scale, y = Padding * scale;
  const bool red = mark.find("REC") != std::string::npos;
  Write(image, x, y, mark, red ? Red : Text, scale);
  Write(image, x + static_cast<int>(mark.size() + gap.size()) * 8 * scale, y, line, Text, scale);
}

bool Overlay::Draw(uint64_t now, int scale, render::Image& image) {
  std::string line, mark;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stored line is not erased when its time is up; it just stops being copied from until_
    // on.
    if (now < until_) line = line_;
    if (paused_) mark = "\xBA";  // a double bar, for pause
    if (recording_) mark = paused_ ? "\xBA REC" : "REC";
  }
  // An expired line counts as a change too, so the caller learns that the box has shrunk or gone.
  if (drawnOnce_ && line == drawnLine_ && mark == drawnMark_ && scale == drawnScale_) return false;
  drawnOnce_ = true;
  drawnLine_ = line;
  drawnMark_ = mark;
  drawnScale_ = scale;
  Compose(line, mark, scale, image);
  return true;
}

}  // namespace frontend
