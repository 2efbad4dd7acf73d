/*
 * Redraws one terminal line in place: construction starts the clock, Update draws at most once per
 * Period, and Clear erases only what was drawn.
 */
#include "platform/host/session/progress.h"

#include <algorithm>
#include <cmath>

#include "lib/files/message_text.h"

namespace host {

namespace {
constexpr auto Period = std::chrono::milliseconds(250);
}

ProgressLine::ProgressLine(std::FILE* out, std::string what, uint64_t total)
    : out_(out), what_(Printable(what)), total_(total) {
  start_ = std::chrono::steady_clock::now();
  // The first draw waits a full Period, so a shorter run shows nothing.
  next_ = start_ + Period;
}

std::string ProgressLine::Text(const std::string& what, uint64_t frames, uint64_t total,
                               double machineSeconds, double hostSeconds) {
  std::string line = "silkscroll: " + what + ": frame " + std::to_string(frames);
  if (total != 0) {
    // Integer division rounds down (1999 of 5000 gives 39); the cap holds when frames pass the
    // total.
    line += " of " + std::to_string(total) + " (" +
            std::to_string(std::min<uint64_t>(100, frames * 100 / total)) + " %)";
  }
  if (hostSeconds > 0 && machineSeconds > 0) {
    const double speed = machineSeconds / hostSeconds;
    char text[64];
    std::snprintf(text, sizeof text, ", %.1fx real time", speed);
    line += text;
    // Keeps the unsigned subtraction from wrapping and the divisor above zero.
    if (total > frames && frames > 0) {
      // Assumes the average pace so far: 10 s for 1200 of 5000 gives 31.7, shown as 32.
      const double left =
          hostSeconds * static_cast<double>(total - frames) / static_cast<double>(frames);
      std::snprintf(text, sizeof text, ", %.0f s left", std::ceil(left));
      line += text;
    }
  }
  return line;
}

void ProgressLine::Update(uint64_t frames, double machineSeconds) {
  const auto now = std::chrono::steady_clock::now();
  if (now < next_) return;
  // Counted from now, so a late call causes no burst of redraws.
  next_ = now + Period;
  const double host = std::chrono::duration<double>(now - start_).count();
  std::fprintf(out_, "\r%s\x1b[K", Text(what_, frames, total_, machineSeconds, host).c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace host
