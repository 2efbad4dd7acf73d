// The intro as a person sees it: in a real window under Xvfb, keys typed with
// xdotool, the window's pixels read back from the X server; in a terminal
// under tmux, keys sent with send-keys, the cells read with capture-pane; and
// in the terminal emulators people use (xterm, kitty, alacritty) under Xvfb,
// keys held and let go with xdotool, their windows' pixels read back.
//
// Each run keeps showing one displayed frame (--hold-frame) while the machine
// runs on, so that what is on the screen can be compared with the snapshot and
// the trace of that same frame. These tests skip, saying why, where Xvfb,
// xdotool, tmux or the terminal emulator is missing.
//
// What those tests share: running programs and waiting for them, the X server
// they run on, the pictures and traces they compare, the colours a terminal is
// given. The window's tests are in window_test.cpp, the terminal's in
// terminal_test.cpp, the emulators' in emulator_test.cpp.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/host/record/decode.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"
#include "tests/support/process.h"
#include "tests/ui/x_display.h"

namespace uitest {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Generous: the host-asan build runs these too.
inline constexpr auto Patience = std::chrono::seconds(60);

inline bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

// A fixture that skips its test, saying why, where a program it needs is
// missing: `Missing()` says which, with the packages to install ("" when none).
template <typename Base = ::testing::Test>
class NeedsPrograms : public Base {
 protected:
  void SetUp() override {
    const std::string why = Missing();
    if (!why.empty()) GTEST_SKIP() << why;
  }
  virtual std::string Missing() const = 0;
};

// The first of `programs` not on the PATH, said with the packages that have
// them; "" when all are there.
inline std::string FirstMissing(const std::vector<std::string>& programs,
                                const std::string& packages) {
  for (const std::string& program : programs)
    if (!OnPath(program)) return program + " is not installed (apt-get install " + packages + ")";
  return "";
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto until = Clock::now() + Patience;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

// Starts a program; standard output and error go to files (or are inherited).
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                   const std::string& cwd = "", const std::string& out = "",
                   const std::string& err = "", int keepFd = -1) {
  test::Launch launch;
  launch.Env = env;
  launch.Out = out;
  launch.Err = err;
  launch.KeepFd = keepFd;
  return test::Spawn(args, cwd, launch);
}

// Waits for a child: its exit code, 128 + signal, or -1 if it did not end in time.
inline int WaitExit(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(60)) {
  const auto until = Clock::now() + patience;
  int status = 0;
  while (Clock::now() < until) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Runs a command to its end; returns its standard output.
inline std::string Capture(const std::vector<std::string>& args, int* code = nullptr,
                           const std::vector<std::string>& env = {}) {
  char name[] = "/tmp/intro-ui-out-XXXXXX";
  const int fd = mkstemp(name);
  close(fd);
  const int status = WaitExit(Spawn(args, env, "", name, "/dev/null"));
  if (code) *code = status;
  std::string text = ReadText(name);
  unlink(name);
  return text;
}

using Rgb = render::Image;

inline bool ReadPng(const fs::path& path, Rgb& out) {
  std::string error;
  return render::ReadPng(path.string(), out, error);
}

// The trace: frame -> scroll position.
inline std::map<uint64_t, std::pair<unsigned, unsigned>> ReadTrace(const fs::path& path) {
  std::map<uint64_t, std::pair<unsigned, unsigned>> frames;  // start address, position
  std::istringstream in(ReadText(path));
  uint64_t frame;
  unsigned start, panning, position;
  while (in >> frame >> start >> panning >> position) frames[frame] = {start, position};
  return frames;
}

// The largest step the view made from one frame to the next up to `last`: the
// drift alone moves 3 pixels a frame, a held arrow up to 20.
inline unsigned LargestStep(const std::map<uint64_t, std::pair<unsigned, unsigned>>& trace,
                            uint64_t last) {
  unsigned largest = 0;
  for (auto it = trace.begin(); it != trace.end() && std::next(it) != trace.end(); ++it) {
    const auto next = std::next(it);
    if (next->first > last) break;
    const int step = static_cast<int>(next->second.second) - static_cast<int>(it->second.second);
    largest = std::max(largest, static_cast<unsigned>(std::abs(step)));
  }
  return largest;
}

class Xvfb {
 public:
  explicit Xvfb(std::string screen = "1600x1200x24", std::vector<std::string> options = {})
      : screen_(std::move(screen)), options_(std::move(options)) {}
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::vector<std::string> args = {
        "Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen_, "-nolisten", "tcp"};
    args.insert(args.end(), options_.begin(), options_.end());
    pid_ = Spawn(args, {}, "", "/dev/null", "/dev/null", fds[1]);
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    x_ = std::make_unique<ui::XDisplay>(display_);
    return x_->Open();
  }
  // Openbox, as a window manager of the display; true once it has taken over.
  bool StartWindowManager(const test::Scratch& home) {
    manager_ = Spawn({"openbox", "--sm-disable"}, {Env(), "HOME=" + home.Path().string()}, "",
                     home / "openbox.txt", home / "openbox.txt");
    // Openbox names itself early in its start-up; a window mapped before it
    // manages windows can go unnoticed (and SDL waits for its map for ever).
    return WaitFor([this] { return x_->WindowManagerRuns() && x_->WindowManagerManages(); },
                   std::chrono::milliseconds(100));
  }
  ~Xvfb() {
    x_.reset();
    for (pid_t pid : {manager_, pid_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      WaitExit(pid, std::chrono::seconds(10));
    }
  }
  const std::string& Name() const { return display_; }
  std::string Env() const { return "DISPLAY=" + display_; }

  std::string Xdotool(const std::vector<std::string>& args, int* code = nullptr) {
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    return Capture(all, code, {Env()});
  }

  bool Grab(unsigned long window, Rgb& out) {
    return x_->Grab(window, out.Width, out.Height, out.Pixels);
  }
  void Close(unsigned long window) { x_->RequestClose(window); }
  ui::XDisplay& X() { return *x_; }

 private:
  std::string screen_;
  std::vector<std::string> options_;
  pid_t pid_ = -1;
  pid_t manager_ = -1;
  std::string display_;
  std::unique_ptr<ui::XDisplay> x_;
};

inline std::string ColourCode(uint32_t rgb, bool trueColour) {
  if (trueColour)
    return "2;" + std::to_string(rgb >> 16) + ";" + std::to_string(rgb >> 8 & 0xFF) + ";" +
           std::to_string(rgb & 0xFF);
  // The nearest of the 6 x 6 x 6 cube or the grey ramp, worked out here again.
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  const int c[3] = {static_cast<int>(rgb >> 16), static_cast<int>(rgb >> 8 & 0xFF),
                    static_cast<int>(rgb & 0xFF)};
  int best = -1, bestDistance = 1 << 30;
  for (int i = 16; i < 256; ++i) {
    int r, g, b;
    if (i < 232) {
      r = Levels[(i - 16) / 36], g = Levels[(i - 16) / 6 % 6], b = Levels[(i - 16) % 6];
    } else {
      r = g = b = 8 + 10 * (i - 232);
    }
    const int d = (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return "5;" + std::to_string(best);
}

}  // namespace uitest
