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

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the host-asan build runs these too.
constexpr auto Patience = std::chrono::seconds(60);

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto until = Clock::now() + Patience;
  while (Clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

// Starts a program; standard output and error go to files (or are inherited).
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& cwd = "", const std::string& out = "", const std::string& err = "",
            int keepFd = -1) {
  test::Launch launch;
  launch.Env = env;
  launch.Out = out;
  launch.Err = err;
  launch.KeepFd = keepFd;
  return test::Spawn(args, cwd, launch);
}

// Waits for a child: its exit code, 128 + signal, or -1 if it did not end in time.
int WaitExit(pid_t pid, std::chrono::seconds patience = std::chrono::seconds(60)) {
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
std::string Capture(const std::vector<std::string>& args, int* code = nullptr,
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

bool ReadPng(const fs::path& path, Rgb& out) {
  std::string error;
  return render::ReadPng(path.string(), out, error);
}

// The trace: frame -> scroll position.
std::map<uint64_t, std::pair<unsigned, unsigned>> ReadTrace(const fs::path& path) {
  std::map<uint64_t, std::pair<unsigned, unsigned>> frames;  // start address, position
  std::istringstream in(ReadText(path));
  uint64_t frame;
  unsigned start, panning, position;
  while (in >> frame >> start >> panning >> position) frames[frame] = {start, position};
  return frames;
}

// The largest step the view made from one frame to the next up to `last`: the
// drift alone moves 3 pixels a frame, a held arrow up to 20.
unsigned LargestStep(const std::map<uint64_t, std::pair<unsigned, unsigned>>& trace,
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

// --- The window under Xvfb -------------------------------------------------

constexpr const char* FirstCredit = "iNTRO cODING bY vELMORIS / mOLK!";
constexpr const char* SecondCredit = "gFX dESIGN bY wINTERBY qUOLL / rAVIX!";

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

bool HaveWindowTools(std::string& why, bool windowManager = false) {
  for (const char* tool : {"Xvfb", "xdotool", "openbox"}) {
    if (std::string(tool) == "openbox" && !windowManager) continue;
    if (!OnPath(tool)) {
      why = std::string(tool) + " is not installed (apt-get install xvfb xdotool openbox)";
      return false;
    }
  }
  return true;
}

struct WindowRun {
  explicit WindowRun(std::string screen = "1600x1200x24") : X(std::move(screen)) {}
  Xvfb X;
  test::Scratch Dir;
  pid_t Pid = -1;
  unsigned long Window = 0;
  size_t ScreenshotsSeen = 0;

  std::string Failure;  // why Start failed

  bool Start(const std::vector<std::string>& options, bool windowManager = false,
             const std::string& title = "^silkscroll$") {
    Failure = "Xvfb did not start";
    if (!X.Start()) return false;
    Failure = "the window manager did not take over";
    if (windowManager && !X.StartWindowManager(Dir)) return false;
    Failure = "no window appeared";
    std::vector<std::string> args = {INTRO_EXECUTABLE, "--display=window"};
    args.insert(args.end(), options.begin(), options.end());
    Pid = Spawn(args, {X.Env()}, Dir.Path(), Dir / "out.txt", Dir / "err.txt");
    return WaitFor([this, &title] {
      const std::string id = X.Xdotool({"search", "--onlyvisible", "--name", title});
      if (id.empty()) return false;
      Window = std::stoul(id);
      return true;
    });
  }
  std::string Err() const { return ReadText(Dir / "err.txt"); }
  std::string Title() {
    std::string name = X.Xdotool({"getwindowname", std::to_string(Window)});
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }
  bool TitleHas(const std::string& part) {
    return WaitFor([&] { return Title().find(part) != std::string::npos; });
  }
  void Key(const std::string& key) { X.Xdotool({"key", key}); }
  // Ctrl+F5 saves the frame shown: its number (0 if no screenshot came).
  uint64_t ShownFrame() {
    Key("ctrl+F5");
    const std::string marker = "screenshot of displayed frame ";
    uint64_t frame = 0;
    WaitFor([&] {
      const std::string err = Err();
      size_t count = 0, at = 0, last = std::string::npos;
      while ((at = err.find(marker, at)) != std::string::npos)
        last = at, at += marker.size(), ++count;
      if (count <= ScreenshotsSeen) return false;
      ScreenshotsSeen = count;
      frame = std::stoull(err.substr(last + marker.size()));
      return true;
    });
    return frame;
  }
  ~WindowRun() {
    if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
};

// What the window shows of a frame: the frame scaled as the window scales it,
// where the window lays it out (4:3 as large as fits, or square pixels in
// whole multiples), black around it.
Rgb Shown(const Rgb& frame, int width, int height, bool square, render::Filter filter) {
  int w, h;
  if (square) {
    const int scale = std::max(1, std::min(width / frame.Width, height / frame.Height));
    w = frame.Width * scale;
    h = frame.Height * scale;
  } else {
    w = std::min(width, height * 4 / 3);
    h = w * 3 / 4;
  }
  render::Image source, scaled;
  source.Width = frame.Width;
  source.Height = frame.Height;
  source.Pixels = frame.Pixels;
  render::Scaler scaler;
  scaler.Configure(frame.Width, frame.Height, w, h, filter);
  scaler.Scale(source, scaled);
  Rgb out;
  out.Width = width;
  out.Height = height;
  out.Pixels.assign(static_cast<size_t>(width) * height, 0);
  const int left = (width - w) / 2, top = (height - h) / 2;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out.Pixels[static_cast<size_t>(top + y) * width + left + x] = scaled.At(x, y);
  return out;
}

// The first pixel where two pictures differ ("" when none).
std::string Difference(const Rgb& got, const Rgb& expected) {
  if (got.Width != expected.Width || got.Height != expected.Height)
    return "size " + std::to_string(got.Width) + "x" + std::to_string(got.Height) + ", expected " +
           std::to_string(expected.Width) + "x" + std::to_string(expected.Height);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < got.Height; ++y)
    for (int x = 0; x < got.Width; ++x)
      if (got.At(x, y) != expected.At(x, y) && wrong++ == 0)
        first = "first at " + std::to_string(x) + "," + std::to_string(y);
  return wrong == 0 ? "" : std::to_string(wrong) + " pixels differ, " + first;
}

// The DOS screen after the run, as the emulated adapter shows it in displayed
// frame `number`: the credits, a blank line, DOS's prompt with the cursor
// after it, in mode 03h.
Rgb PromptScreen(uint64_t number) {
  std::vector<uint8_t> text(32768);
  for (size_t i = 0; i < text.size(); i += 2) text[i] = ' ', text[i + 1] = 0x07;
  const char* lines[] = {FirstCredit, SecondCredit, "", "C:\\>"};
  for (int row = 0; row < 4; ++row)
    for (size_t c = 0; lines[row][c] != 0; ++c)
      text[(row * 80 + c) * 2] = static_cast<uint8_t>(lines[row][c]);
  pc::FrameRecord frame;
  frame.Number = number;
  frame.CursorAddress = 3 * 80 + 4;
  std::fill(std::begin(frame.Panning), std::end(frame.Panning), uint8_t{8});  // 9-dot: no shift
  render::Image image;
  render::RenderFrame(frame, text.data(), image);
  Rgb out;
  out.Width = image.Width;
  out.Height = image.Height;
  out.Pixels = image.Pixels;
  return out;
}

struct AspectCase {
  const char* Name;
  std::vector<std::string> Options;
  bool Square;
  render::Filter Filter;
};

void PrintTo(const AspectCase& c, std::ostream* os) { *os << c.Name; }

class WindowTest : public ::testing::TestWithParam<AspectCase> {};

// Hold Right, look at the window when it holds frame 150, save it with Ctrl+F5,
// then Esc: the window's pixels are the snapshot of frame 150, scaled as the
// window scales; the screenshot is the snapshot itself; the pointer does not
// show over the window. After Esc the window stays, saying so, and shows DOS's
// screen (the credits and the prompt) until a key is pressed.
TEST_P(WindowTest, ShowsTheSnapshotOfTheFrameItHoldsAndThenDosScreen) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  const AspectCase& c = GetParam();
  WindowRun run;
  std::vector<std::string> options = c.Options;
  for (const char* o : {"--hold-frame=150", "--snapshot=150:ref.png", "--trace=trace.txt"})
    options.push_back(o);
  ASSERT_TRUE(run.Start(options)) << "no window appeared; " << run.Err();
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  run.X.Xdotool({"keydown", "Right"});
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 150") != std::string::npos;
  })) << run.Err();

  Rgb shown;
  ASSERT_TRUE(run.X.Grab(run.Window, shown));
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(run.X.X().Geometry(run.Window, x, y, width, height));
  run.X.Xdotool({"mousemove", std::to_string(x + width / 2), std::to_string(y + height / 2)});
  EXPECT_TRUE(WaitFor([&run] { return run.X.X().VisibleCursorPixels() == 0; }))
      << "the pointer shows over the picture";
  run.X.Xdotool({"mousemove", "0", "0"});  // the root window, outside
  EXPECT_TRUE(WaitFor([&run] { return run.X.X().VisibleCursorPixels() > 0; }))
      << "the pointer outside the window";
  EXPECT_EQ(run.ShownFrame(), 150u) << run.Err();
  run.X.Xdotool({"keyup", "Right"});
  run.Key("Escape");

  ASSERT_TRUE(run.TitleHas("the program has ended")) << run.Title();
  EXPECT_EQ(waitpid(run.Pid, nullptr, WNOHANG), 0) << "the window stays after the program";
  // The hold keeps frame 150 on the screen; the machine went on to the prompt.
  Rgb ref, saved;
  ASSERT_TRUE(ReadPng(run.Dir / "ref.png", ref)) << "the snapshot";
  ASSERT_TRUE(ReadPng(run.Dir / "intro-frame-150.png", saved)) << "the Ctrl+F5 screenshot";
  EXPECT_TRUE(saved.Pixels == ref.Pixels && saved.Width == ref.Width)
      << "the screenshot is the raw frame";
  EXPECT_EQ(Difference(shown, Shown(ref, shown.Width, shown.Height, c.Square, c.Filter)), "")
      << "window " << shown.Width << "x" << shown.Height;
  run.Key("space");
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;

  const auto trace = ReadTrace(run.Dir / "trace.txt");
  EXPECT_GT(LargestStep(trace, 150), 3u) << "the held Right arrow sped the view up";
  const std::string out = ReadText(run.Dir / "out.txt");
  EXPECT_EQ(out, std::string(FirstCredit) + "\n" + SecondCredit + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Aspects, WindowTest,
    ::testing::Values(AspectCase{"Square", {"--aspect=square"}, true, render::Filter::Sharp},
                      AspectCase{"FourThree", {}, false, render::Filter::Sharp},
                      AspectCase{"FourThreeNearest",
                                 {"--filter=nearest", "--scale=1"},
                                 false,
                                 render::Filter::Nearest}),
    [](const auto& p) { return std::string(p.param.Name); });

// After the program, the window shows DOS's screen as the emulated adapter
// does, the cursor blinking after the prompt, until a key is pressed.
TEST(Window, AfterTheProgramItShowsDosScreenUntilAKey) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  const fs::path keys = run.Dir / "esc.keys";
  std::ofstream(keys) << "@40 esc tap\n";
  ASSERT_TRUE(run.Start({"--keys=" + keys.string()})) << run.Err();
  ASSERT_TRUE(run.TitleHas("the program has ended: press a key or close the window"))
      << run.Title();
  // The screenshot of the frame shown is DOS's screen in that frame's blink phase.
  const uint64_t frame = run.ShownFrame();
  ASSERT_GT(frame, 40u) << run.Err();
  Rgb saved;
  ASSERT_TRUE(ReadPng(run.Dir / ("intro-frame-" + std::to_string(frame) + ".png"), saved));
  EXPECT_EQ(Difference(saved, PromptScreen(frame)), "") << "frame " << frame;
  // The window shows it, scaled; the frames go on, so the cursor blinks.
  Rgb shown;
  ASSERT_TRUE(run.X.Grab(run.Window, shown));
  const Rgb on = Shown(PromptScreen(1), shown.Width, shown.Height, false, render::Filter::Sharp);
  const Rgb off = Shown(PromptScreen(17), shown.Width, shown.Height, false, render::Filter::Sharp);
  ASSERT_NE(Difference(on, off), "");
  bool seenOn = false, seenOff = false;
  EXPECT_TRUE(WaitFor([&] {
    if (run.X.Grab(run.Window, shown)) {
      seenOn = seenOn || Difference(shown, on).empty();
      seenOff = seenOff || Difference(shown, off).empty();
    }
    return seenOn && seenOff;
  })) << "cursor shown: "
      << seenOn << ", hidden: " << seenOff << "; " << Difference(shown, on);
  run.Key("a");
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
}

// Frames of a recording as decoded (-1: it cannot be read).
long DecodedFrames(const fs::path& path, std::string& error) {
  record::DecodedStream stream;
  long frames = 0;
  if (!record::DecodeFile(
          path.string(), stream,
          [&frames](const record::DecodedFrame&) {
            ++frames;
            return true;
          },
          error))
    return -1;
  return frames;
}

// In the window the recording goes on --record-tail seconds after the program
// ends, while the window shows DOS's screen, and then ends, however long the
// window stays: as many frames (taken or dropped) as a headless run of the same
// keys has up to the program's end, and the tail's.
TEST(Window, TheRecordingsTailAfterTheProgram) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  const fs::path keys = run.Dir / "esc.keys";
  std::ofstream(keys) << "@40 esc tap\n";
  const test::Finished headless =
      test::Run({INTRO_EXECUTABLE, "--display=none", "--keys=" + keys.string(),
                 "--record=headless.mkv", "--record-tail=0"},
                run.Dir.Path());
  ASSERT_EQ(headless.Code, 0) << headless.Err;
  std::string error;
  const long untilTheEnd = DecodedFrames(run.Dir / "headless.mkv", error);
  ASSERT_GT(untilTheEnd, 30) << error;
  ASSERT_TRUE(run.Start(
      {"--keys=" + keys.string(), "--record=run.mkv", "--record-tail=0.5", "--trace=trace.txt"}))
      << run.Err();
  ASSERT_TRUE(run.TitleHas("the program has ended")) << run.Title();
  // Well past the tail's end: the window's frames go on, the recording's not.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  run.Key("a");
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
  const std::string err = run.Err();
  unsigned long long dropped = 0;
  if (const size_t at = err.find("run.mkv: "); at != std::string::npos)
    std::sscanf(err.c_str() + at, "run.mkv: %llu of", &dropped);
  const long frames = DecodedFrames(run.Dir / "run.mkv", error);
  ASSERT_GT(frames, 0) << error;
  const auto trace = ReadTrace(run.Dir / "trace.txt");
  ASSERT_FALSE(trace.empty());
  EXPECT_GT(trace.rbegin()->first, static_cast<uint64_t>(untilTheEnd) + 100)
      << "the window went on";
  // 0.5 s at 70.086 Hz: 36 periods (35.04, rounded up).
  EXPECT_EQ(frames + static_cast<long>(dropped), untilTheEnd + 36) << err;
}

// --exit-at-end: the window closes when the program ends.
TEST(Window, ExitAtEndClosesTheWindowWithTheProgram) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  const fs::path keys = run.Dir / "esc.keys";
  std::ofstream(keys) << "@40 esc tap\n";
  ASSERT_TRUE(run.Start({"--exit-at-end", "--keys=" + keys.string()}) || WaitExit(run.Pid) == 0)
      << run.Err();
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
  EXPECT_EQ(ReadText(run.Dir / "out.txt"), std::string(FirstCredit) + "\n" + SecondCredit + "\n");
}

// Closing the window while the program has the keyboard is Esc: the program
// ends its run (credits, exit code 0) and the window does not wait.
TEST(Window, ClosingItWhileTheProgramRunsIsEsc) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  ASSERT_TRUE(run.Start({"--hold-frame=80"})) << run.Err();
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 80") != std::string::npos;
  })) << run.Err();
  run.X.Close(run.Window);
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
  const std::string out = ReadText(run.Dir / "out.txt");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << "the two credit lines: " << out;
}

// Half speed, then double that; Pause stops the machine, Ctrl+F10 shows one
// frame at a time, and after Pause again the frames come at the adapter's rate
// from then on, the pause not made up. The frame shown is read with Ctrl+F5.
TEST(Window, PauseStepsAndSpeed) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  ASSERT_TRUE(run.Start({"--speed=0.5"}, false, "^silkscroll")) << run.Err();
  EXPECT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll - speed 0.5x"; })) << run.Title();
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  const auto framesIn = [&run](std::chrono::milliseconds span) {
    const uint64_t first = run.ShownFrame();
    const auto start = Clock::now();
    std::this_thread::sleep_for(span);
    const uint64_t last = run.ShownFrame();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(last - first) / seconds;
  };
  const double half = framesIn(std::chrono::milliseconds(1500));
  EXPECT_GT(half, 20.0);
  EXPECT_LT(half, 50.0) << "frames a second at half speed (70 at full)";
  run.Key("ctrl+F12");
  ASSERT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll"; })) << run.Title();
  const double full = framesIn(std::chrono::milliseconds(1500));
  EXPECT_GT(full, 50.0);
  EXPECT_LT(full, 90.0) << "frames a second at full speed";

  // The frame shown once it stays the same (a pause or a step takes effect at
  // the next retrace, and its frame is shown a moment after).
  const auto settled = [&run] {
    uint64_t frame = run.ShownFrame();
    for (int tries = 0; tries < 20; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const uint64_t again = run.ShownFrame();
      if (again == frame) break;
      frame = again;
    }
    return frame;
  };
  run.Key("Pause");
  ASSERT_TRUE(run.TitleHas("paused")) << run.Title();
  const uint64_t paused = settled();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(run.ShownFrame(), paused) << "machine time stands still";
  for (int step = 1; step <= 3; ++step) {
    run.Key("ctrl+F10");
    EXPECT_EQ(settled(), paused + static_cast<uint64_t>(step)) << "step " << step;
  }
  run.Key("ctrl+F9");  // the other key for it
  ASSERT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll"; })) << run.Title();
  const auto resumed = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const uint64_t after = run.ShownFrame();
  const double seconds = std::chrono::duration<double>(Clock::now() - resumed).count();
  EXPECT_LT(static_cast<double>(after - (paused + 3)), seconds * 70 * 1.3 + 10)
      << "the pause was not made up";
  EXPECT_GT(static_cast<double>(after - (paused + 3)), seconds * 70 * 0.6);
  run.X.Close(run.Window);
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
}

// Where the window's picture differs from `expected`: the bounding box of the
// differing pixels (Width 0 when none).
struct Box {
  int X = 0, Y = 0, Width = 0, Height = 0;
};
Box DifferingBox(const Rgb& got, const Rgb& expected) {
  int x0 = got.Width, y0 = got.Height, x1 = -1, y1 = -1;
  for (int y = 0; y < got.Height; ++y)
    for (int x = 0; x < got.Width; ++x)
      if (got.At(x, y) != expected.At(x, y)) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
  return x1 < 0 ? Box{} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The window tells on the picture what its keys did: a line for a moment in a
// box at the picture's top left corner (8 pixels in, a grey edge), and a mark
// that stays while paused; the rest of the window is the frame as ever, and
// the Ctrl+F5 screenshot taken while the box shows is the bare frame, as
// --snapshot writes it.
TEST(Window, OverlaySaysWhatTheKeysDidAndIsInNoScreenshot) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  ASSERT_TRUE(run.Start({"--hold-frame=120", "--snapshot=120:ref.png"})) << run.Err();
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 120") != std::string::npos;
  })) << run.Err();
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  Rgb ref;
  ASSERT_TRUE(ReadPng(run.Dir / "ref.png", ref)) << "the snapshot";
  Rgb shown;
  ASSERT_TRUE(run.X.Grab(run.Window, shown));
  const Rgb bare = Shown(ref, shown.Width, shown.Height, false, render::Filter::Sharp);
  ASSERT_EQ(Difference(shown, bare), "") << "no box before a key";
  const int left = (shown.Width - std::min(shown.Width, shown.Height * 4 / 3)) / 2;
  const int top = (shown.Height - std::min(shown.Width, shown.Height * 4 / 3) * 3 / 4) / 2;

  // The box as it shows: where it stands, its edge, white text inside.
  const auto box = [&](Box& at) {
    if (!run.X.Grab(run.Window, shown)) return false;
    at = DifferingBox(shown, bare);
    return at.Width > 0;
  };
  const auto white = [&shown](const Box& at) {
    int count = 0;
    for (int y = at.Y; y < at.Y + at.Height; ++y)
      for (int x = at.X; x < at.X + at.Width; ++x) count += shown.At(x, y) == 0xFFFFFF ? 1 : 0;
    return count;
  };
  run.Key("Pause");
  Box line;
  ASSERT_TRUE(WaitFor([&] { return box(line); })) << "no box after Pause";
  EXPECT_EQ(line.X, left + 8);
  EXPECT_EQ(line.Y, top + 8);
  EXPECT_EQ(shown.At(line.X, line.Y), 0x808080u) << "the box's edge";
  EXPECT_GT(white(line), 100) << "its text";
  EXPECT_GT(line.Width, 200) << "a line: paused, and how to go on";
  EXPECT_LT(line.Height, shown.Height / 4);

  // A screenshot while it shows is the bare frame (the window holds 120).
  EXPECT_EQ(run.ShownFrame(), 120u) << run.Err();
  Rgb saved;
  ASSERT_TRUE(ReadPng(run.Dir / "intro-frame-120.png", saved)) << "the Ctrl+F5 screenshot";
  EXPECT_TRUE(saved.Width == ref.Width && saved.Pixels == ref.Pixels)
      << "the screenshot holds no overlay";
  ASSERT_TRUE(WaitFor([&] { return box(line) && white(line) > 100; }));
  EXPECT_GT(line.Width, 200) << "the screenshot's line: saved as intro-frame-120.png";

  // The line goes after its moment; the mark stays while paused.
  Box mark;
  ASSERT_TRUE(WaitFor([&] { return box(mark) && mark.Width < 60; }))
      << "the line did not go: " << mark.Width << " wide";
  EXPECT_EQ(mark.X, left + 8);
  EXPECT_GT(white(mark), 10) << "the pause mark";
  // Going on: a line for a moment, then nothing at all.
  run.Key("Pause");
  ASSERT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll"; })) << run.Title();
  EXPECT_TRUE(WaitFor([&] {
    return run.X.Grab(run.Window, shown) && Difference(shown, bare).empty();
  })) << "the box stays: "
      << Difference(shown, bare);
  run.X.Close(run.Window);
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
}

struct FullScreenCase {
  const char* Name;
  bool WindowManager;
};

void PrintTo(const FullScreenCase& c, std::ostream* os) { *os << c.Name; }

class WindowFullScreen : public ::testing::TestWithParam<FullScreenCase> {};

// The window opens at the largest whole multiple that fits (1280 x 960 on
// 1280 x 1024); Alt+Enter: the picture over the whole screen, sharply scaled,
// and back to the window as it was; with a window manager and without one.
TEST_P(WindowFullScreen, AltEnterAndBack) {
  std::string why;
  if (!HaveWindowTools(why, GetParam().WindowManager)) GTEST_SKIP() << why;
  WindowRun run("1280x1024x24");
  ASSERT_TRUE(run.Start({"--hold-frame=100", "--snapshot=100:ref.png"}, GetParam().WindowManager))
      << run.Failure << "; " << run.Err();
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 100") != std::string::npos;
  })) << run.Err();
  Rgb ref;
  ASSERT_TRUE(ReadPng(run.Dir / "ref.png", ref));
  int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
  ASSERT_TRUE(run.X.X().Geometry(run.Window, x0, y0, w0, h0));
  EXPECT_EQ(w0, 1280);
  EXPECT_EQ(h0, 960);
  const auto showsAt = [&](int width, int height) {
    Rgb shown;
    std::string last;
    const bool same = WaitFor([&] {
      if (!run.X.Grab(run.Window, shown)) return false;
      last = Difference(shown, Shown(ref, width, height, false, render::Filter::Sharp));
      return last.empty();
    });
    return same ? std::string() : last;
  };
  EXPECT_EQ(showsAt(1280, 960), "");

  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  run.Key("alt+Return");
  int x = 0, y = 0, w = 0, h = 0;
  EXPECT_TRUE(WaitFor([&] {
    return run.X.X().Geometry(run.Window, x, y, w, h) && x == 0 && y == 0 && w == 1280 && h == 1024;
  })) << "full screen: "
      << x << "," << y << " " << w << "x" << h;
  EXPECT_EQ(showsAt(1280, 1024), "") << "the picture over the whole screen";

  run.Key("alt+Return");
  EXPECT_TRUE(WaitFor([&] {
    return run.X.X().Geometry(run.Window, x, y, w, h) && x == x0 && y == y0 && w == w0 && h == h0;
  })) << "back: "
      << x << "," << y << " " << w << "x" << h << ", was " << x0 << "," << y0;
  EXPECT_EQ(showsAt(1280, 960), "") << "the window as it was";
  run.X.Close(run.Window);
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
}

INSTANTIATE_TEST_SUITE_P(Managers, WindowFullScreen,
                         ::testing::Values(FullScreenCase{"WithoutWindowManager", false},
                                           FullScreenCase{"WithOpenbox", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Ctrl+F6 starts a recording into the current directory and Ctrl+Alt+F5 stops
// it, saying where at both ends; the file decodes: the frames it says it
// recorded (less any dropped), 640 x 480, at the VGA's exact rate. (X servers
// take Ctrl+Alt+F5 to switch to text console 5; this one is told not to, as
// desktops that let the key through do.)
TEST(Window, CtrlF6AndCtrlAltF5RecordIntoTheCurrentDirectory) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  if (!OnPath("setxkbmap"))
    GTEST_SKIP() << "setxkbmap is not installed (apt-get install x11-xkb-utils)";
  WindowRun run;
  ASSERT_TRUE(run.Start({"--hold-frame=100000", "--exit-at-end"})) << run.Err();
  int code = -1;
  Capture({"setxkbmap", "-display", run.X.Name(), "-option", "srvrkeys:none"}, &code);
  ASSERT_EQ(code, 0) << "setxkbmap";
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  run.X.Xdotool({"key", "ctrl+F6"});
  ASSERT_TRUE(WaitFor([&run] { return run.Err().find("recording into") != std::string::npos; }))
      << run.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  run.X.Xdotool({"key", "ctrl+alt+F5"});
  ASSERT_TRUE(WaitFor([&run] { return run.Err().find("saved as") != std::string::npos; }))
      << run.Err();
  run.X.Xdotool({"key", "Escape"});
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;

  const std::string err = run.Err();
  unsigned long long first = 0, last = 0;
  const size_t at = err.find("displayed frames ");
  ASSERT_NE(at, std::string::npos) << err;
  ASSERT_EQ(std::sscanf(err.c_str() + at, "displayed frames %llu-%llu", &first, &last), 2) << err;
  unsigned long long dropped = 0;
  const size_t drops = err.find("; ", at);
  if (drops != std::string::npos)
    std::sscanf(err.c_str() + drops, "; %llu frames dropped", &dropped);
  fs::path file;
  for (const auto& entry : fs::directory_iterator(run.Dir.Path()))
    if (entry.path().extension() == ".mp4") file = entry.path();
  ASSERT_FALSE(file.empty()) << err;
  // Named after the first frame it holds, as announced when it started.
  EXPECT_EQ(file.filename().string(), "intro-frame-" + std::to_string(first) + ".mp4") << err;
  EXPECT_NE(err.find("recording into " + file.string()), std::string::npos) << err;
  EXPECT_NE(err.find(file.string()), std::string::npos) << "the path, said: " << err;

  record::DecodedStream stream;
  long frames = 0, offGrid = 0;
  std::string error;
  ASSERT_TRUE(record::DecodeFile(
      file.string(), stream,
      [&frames, &offGrid](const record::DecodedFrame& frame) {
        ++frames;
        // In the time base of the VGA's rate each frame starts on a whole
        // number of its frame periods (1,796 / 125,875 s).
        if (frame.Time % 1796 != 0) ++offGrid;
        return true;
      },
      error))
      << error;
  EXPECT_GT(last - first, 20u) << "about 0.7 s at 70 frames a second";
  EXPECT_EQ(frames, static_cast<long>(last - first + 1 - dropped)) << err;
  EXPECT_EQ(stream.Width, 640);
  EXPECT_EQ(stream.Height, 480);
  EXPECT_EQ(stream.TimeBase, (record::Rational{1, 125875}));
  EXPECT_EQ(offGrid, 0);
  // The container's average rate is the VGA's when no frame was dropped (the
  // frame before a dropped one lasts until the next, which lowers it).
  if (dropped == 0) {
    EXPECT_EQ(stream.FrameRate, (record::Rational{125875, 1796}));
  }
}

// Closing the window ends the run, and a --record of it is finished: every
// frame displayed until then, less any dropped (which are counted).
TEST(Window, ClosingItFinishesTheRecording) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  ASSERT_TRUE(run.Start({"--record=run.webm", "--hold-frame=60", "--trace=trace.txt"}))
      << run.Err();
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 60") != std::string::npos;
  })) << run.Err();
  run.X.Close(run.Window);
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
  const std::string err = run.Err();
  unsigned long long dropped = 0;
  const size_t at = err.find("run.webm: ");
  if (at != std::string::npos) std::sscanf(err.c_str() + at, "run.webm: %llu of", &dropped);
  const auto trace = ReadTrace(run.Dir / "trace.txt");
  ASSERT_FALSE(trace.empty());
  record::DecodedStream stream;
  long frames = 0;
  std::string error;
  ASSERT_TRUE(record::DecodeFile((run.Dir / "run.webm").string(), stream,
                                 [&frames](const record::DecodedFrame&) {
                                   ++frames;
                                   return true;
                                 },
                                 error))
      << error;
  EXPECT_GE(trace.rbegin()->first, 60u);
  EXPECT_EQ(frames + static_cast<long>(dropped), static_cast<long>(trace.rbegin()->first)) << err;
}

struct WindowSignalCase {
  const char* Name;
  int Signal;
  friend void PrintTo(const WindowSignalCase& c, std::ostream* os) { *os << c.Name; }
};

class WindowSignals : public ::testing::TestWithParam<WindowSignalCase> {};

// SIGINT and SIGTERM act as closing the window (Esc, exit code 0); SIGHUP
// stops the run as headless, the process then ending by it. Either way the
// trace, the recording and the key script are finished: no temporary is left.
TEST_P(WindowSignals, FinishTheFiles) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  const WindowSignalCase& c = GetParam();
  WindowRun run;
  ASSERT_TRUE(run.Start(
      {"--record=run.webm", "--record-keys=run.keys", "--trace=trace.txt", "--hold-frame=60"}))
      << run.Err();
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 60") != std::string::npos;
  })) << run.Err();
  ASSERT_EQ(kill(run.Pid, c.Signal), 0);
  EXPECT_EQ(WaitExit(run.Pid), c.Signal == SIGHUP ? 128 + SIGHUP : 0) << run.Err();
  run.Pid = -1;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(run.Dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"err.txt", "out.txt", "run.keys", "run.webm", "trace.txt"}));
  const auto trace = ReadTrace(run.Dir / "trace.txt");
  ASSERT_FALSE(trace.empty());
  EXPECT_GE(trace.rbegin()->first, 60u);
  EXPECT_EQ(ReadText(run.Dir / "run.keys").rfind("# Key events", 0), 0u);
  record::DecodedStream stream;
  long frames = 0;
  std::string error;
  EXPECT_TRUE(record::DecodeFile((run.Dir / "run.webm").string(), stream,
                                 [&frames](const record::DecodedFrame&) {
                                   ++frames;
                                   return true;
                                 },
                                 error))
      << error;
  EXPECT_GT(frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowSignals,
                         ::testing::Values(WindowSignalCase{"Interrupt", SIGINT},
                                           WindowSignalCase{"Terminate", SIGTERM},
                                           WindowSignalCase{"HangUp", SIGHUP}),
                         [](const auto& p) { return std::string(p.param.Name); });

// The keys typed into a window (--record-keys) replay headless to the same
// trace, frame for frame.
TEST(Window, KeysTypedReplayHeadlessToTheSameTrace) {
  std::string why;
  if (!HaveWindowTools(why)) GTEST_SKIP() << why;
  WindowRun run;
  ASSERT_TRUE(run.Start({"--record-keys=typed.keys", "--trace=window.trace", "--exit-at-end"}))
      << run.Err();
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  run.X.Xdotool({"keydown", "Right"});
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // past the typematic delay
  run.X.Xdotool({"keyup", "Right"});
  run.X.Xdotool({"key", "--delay", "150", "Left", "KP_6", "Left"});
  run.X.Xdotool({"key", "Escape"});
  EXPECT_EQ(WaitExit(run.Pid), 0) << run.Err();
  run.Pid = -1;
  const std::string typed = ReadText(run.Dir / "typed.keys");
  EXPECT_NE(typed.find("right down"), std::string::npos) << typed;
  EXPECT_NE(typed.find("kp6"), std::string::npos) << typed;
  EXPECT_NE(typed.find("esc"), std::string::npos) << typed;

  int code = -1;
  Capture({INTRO_EXECUTABLE, "--display=none", "--keys=" + (run.Dir / "typed.keys").string(),
           "--trace=" + (run.Dir / "replay.trace").string()},
          &code);
  EXPECT_EQ(code, 0);
  const std::string window = ReadText(run.Dir / "window.trace");
  // Long enough to hold the held arrow's frames (a trace line is a frame).
  EXPECT_GE(std::count(window.begin(), window.end(), '\n'), 40) << window;
  EXPECT_TRUE(window == ReadText(run.Dir / "replay.trace")) << "the traces differ; keys:\n"
                                                            << typed;
}

// --- The terminal under tmux -----------------------------------------------

class Tmux {
 public:
  Tmux() : socket_("intro-ui-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
  ~Tmux() { Run({"kill-server"}); }

  std::string Run(const std::vector<std::string>& args, int* code = nullptr) {
    std::vector<std::string> all = {"tmux", "-L", socket_, "-f", "/dev/null"};
    all.insert(all.end(), args.begin(), args.end());
    return Capture(all, code);
  }
  bool Start(const std::string& command, const std::string& colorterm, int columns = 100,
             int rows = 30) {
    int code = 0;
    // tmux's own entry, for its 256 colours (whatever tmux was built to name),
    // and a UTF-8 locale whatever the tests were started with.
    Run({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-s", "ui",
         "-e", "COLORTERM=" + colorterm, "env TERM=tmux-256color LC_ALL=C.UTF-8 " + command},
        &code);
    return code == 0;
  }
  std::string Format(const std::string& format) {
    std::string s = Run({"display-message", "-p", "-t", "ui", format});
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }

 private:
  static inline int count_ = 0;
  std::string socket_;
};

bool HaveTmux(std::string& why) {
  if (OnPath("tmux")) return true;
  why = "tmux is not installed (apt-get install tmux)";
  return false;
}

// The pane's script: the terminal's modes before and after the intro, its exit
// code, then it waits to be looked at.
std::string PaneScript(const test::Scratch& dir, const std::string& intro) {
  const fs::path script = dir / "pane.sh";
  std::ofstream(script) << "cd '" << dir.Path().string() << "'\n"
                        << "ulimit -c 0\n"
                        << "stty -g > stty.before\n"
                        << intro << " 2> err.txt\n"
                        << "echo $? > rc.txt\n"
                        // Appears whole: the test waits for it to exist.
                        << "stty -g > stty.partial && mv stty.partial stty.after\n"
                        << "exec sleep 600\n";
  return "sh " + script.string();
}

struct Styled {
  std::vector<std::string> Cells;
  std::vector<std::string> Foreground, Background;  // the SGR colour of each cell
};

// One line of capture-pane -e: the cells and the colours they were drawn in
// (the colours carry over from line to line).
Styled ParseStyledLine(const std::string& line, std::string& fg, std::string& bg) {
  Styled s;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      size_t j = i + 2;
      while (j < line.size() && !(line[j] >= 0x40 && line[j] <= 0x7E)) ++j;
      if (j < line.size() && line[j] == 'm') {
        std::vector<std::string> p;
        std::stringstream params(line.substr(i + 2, j - i - 2));
        std::string item;
        while (std::getline(params, item, ';')) p.push_back(item);
        if (p.empty()) p.push_back("0");
        for (size_t k = 0; k < p.size(); ++k) {
          if (p[k] == "0" || p[k].empty()) {
            fg = bg = "default";
          } else if ((p[k] == "38" || p[k] == "48") && k + 2 < p.size() && p[k + 1] == "5") {
            (p[k] == "38" ? fg : bg) = "5;" + p[k + 2];
            k += 2;
          } else if ((p[k] == "38" || p[k] == "48") && k + 4 < p.size() && p[k + 1] == "2") {
            (p[k] == "38" ? fg : bg) = "2;" + p[k + 2] + ";" + p[k + 3] + ";" + p[k + 4];
            k += 4;
          } else if (p[k] == "39") {
            fg = "default";
          } else if (p[k] == "49") {
            bg = "default";
          }
        }
      }
      i = j + 1;
      continue;
    }
    size_t length = 1;
    const auto c = static_cast<unsigned char>(line[i]);
    if (c >= 0xF0)
      length = 4;
    else if (c >= 0xE0)
      length = 3;
    else if (c >= 0xC0)
      length = 2;
    s.Cells.push_back(line.substr(i, length));
    s.Foreground.push_back(fg);
    s.Background.push_back(bg);
    i += length;
  }
  return s;
}

std::string ColourCode(uint32_t rgb, bool trueColour) {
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

struct ColourCase {
  const char* Name;
  const char* Colorterm;
  bool TrueColour;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "COLORTERM=" << (*c.Colorterm ? c.Colorterm : "(empty)");
}

class TerminalTest : public ::testing::TestWithParam<ColourCase> {};

// Hold Right (the terminal's autorepeat, as send-keys gives it), read the pane
// while it holds frame 150: the cells are the picture's, from the start address
// the trace gives for that frame, in the picture's colours; then Esc: the exit
// code is 0, the credits are on the normal screen and the terminal is as before.
TEST_P(TerminalTest, ShowsThePictureAtTheTracedColumnsAndIsRestored) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  const ColourCase& c = GetParam();
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(
      tmux.Start(PaneScript(dir, std::string(INTRO_EXECUTABLE) +
                                     " --display=terminal --hold-frame=150 --trace=trace.txt"),
                 c.Colorterm));
  const auto held = [&dir] {
    return ReadText(dir / "err.txt").find("holds displayed frame 150") != std::string::npos;
  };
  ASSERT_TRUE(WaitFor(
      [&] {
        tmux.Run({"send-keys", "-t", "ui", "Right"});
        return held();
      },
      std::chrono::milliseconds(30)))
      << ReadText(dir / "err.txt");
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "1 0") << "alternate screen, no cursor";
  const std::string pane = tmux.Run({"capture-pane", "-p", "-e", "-N", "-t", "ui"});
  tmux.Run({"send-keys", "-t", "ui", "Escape"});
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }))
      << ReadText(dir / "err.txt");

  // What frame 150 showed.
  const auto trace = ReadTrace(dir / "trace.txt");
  ASSERT_TRUE(trace.count(150));
  const unsigned start = trace.at(150).first;
  EXPECT_GT(LargestStep(trace, 150), 3u) << "the held Right arrow sped the view up";
  const std::string picture = ReadText(INTRO_PICTURE_BIN);
  ASSERT_GE(picture.size(), 12000u) << "the cells come first";
  const bool blinkOn = render::BlinkPhaseOn(150);

  std::istringstream lines(pane);
  std::string line;
  int mismatches = 0;
  std::string firstMismatch;
  std::string fgState = "default", bgState = "default";
  int around = 0;  // cells outside the 80 x 25 not cleared to black
  std::string firstAround;
  const std::string black = ColourCode(0, c.TrueColour);
  for (int row = 0; row < 30 && std::getline(lines, line); ++row) {
    const Styled s = ParseStyledLine(line, fgState, bgState);
    for (int column = row < 25 ? 80 : 0; column < 100; ++column) {
      const bool cleared = column < static_cast<int>(s.Cells.size()) && s.Cells[column] == " " &&
                           s.Background[column] == black;
      if (!cleared && around++ == 0)
        firstAround = "row " + std::to_string(row) + " column " + std::to_string(column);
    }
    if (row >= 25) continue;
    for (int column = 0; column < 80; ++column) {
      const size_t at = (start + static_cast<size_t>(row) * 240 + column) * 2;
      const auto character = static_cast<uint8_t>(picture[at]);
      const auto attribute = static_cast<uint8_t>(picture[at + 1]);
      int fg = attribute & 15;
      const int bg = attribute >> 4 & 7;
      if ((attribute & 0x80) && !blinkOn) fg = bg;
      const std::string cell = column < static_cast<int>(s.Cells.size()) ? s.Cells[column] : " ";
      const bool same =
          cell == render::Utf8(render::Cp437ToUnicode(character)) &&
          column < static_cast<int>(s.Cells.size()) &&
          s.Foreground[column] ==
              ColourCode(render::PaletteColour(render::DefaultPalette[fg]), c.TrueColour) &&
          s.Background[column] ==
              ColourCode(render::PaletteColour(render::DefaultPalette[bg]), c.TrueColour);
      if (!same && mismatches++ == 0) {
        firstMismatch = "row " + std::to_string(row) + " column " + std::to_string(column) + ": '" +
                        cell + "' " +
                        (column < static_cast<int>(s.Cells.size())
                             ? s.Foreground[column] + "/" + s.Background[column]
                             : "") +
                        ", expected character " + std::to_string(character) + " attribute " +
                        std::to_string(attribute);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << firstMismatch;
  EXPECT_EQ(around, 0) << "the terminal around the screen is black; first not: " << firstAround;

  EXPECT_EQ(ReadText(dir / "rc.txt"), "0\n") << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before")) << "terminal modes";
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1") << "normal screen, cursor shown";
  const std::string after = tmux.Run({"capture-pane", "-p", "-t", "ui"});
  std::istringstream afterLines(after);
  int credits = 0;
  for (std::string l; std::getline(afterLines, l);)
    if (l.find(" bY ") != std::string::npos) ++credits;
  EXPECT_EQ(credits, 2) << "the credit lines on the normal screen:\n" << after;
}

INSTANTIATE_TEST_SUITE_P(Colours, TerminalTest,
                         ::testing::Values(ColourCase{"Palette256", "", false},
                                           ColourCase{"TrueColour", "truecolor", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// A terminal too small for the screen shows what fits and says on its last
// line how large it must be; made larger, it shows the whole screen, black
// around it.
TEST(Terminal, TooSmallItSaysHowLargeItMustBeAndRedrawsWhenResized) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(PaneScript(dir, std::string(INTRO_EXECUTABLE) + " --display=terminal"),
                         "truecolor", 60, 20));
  const auto lines = [&tmux] {
    std::vector<std::string> out;
    std::istringstream in(tmux.Run({"capture-pane", "-p", "-t", "ui"}));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  };
  std::vector<std::string> shown;
  EXPECT_TRUE(WaitFor([&] {
    shown = lines();
    return shown.size() == 20 &&
           shown[19].find("needs 80 x 25; terminal 60 x 20") != std::string::npos;
  })) << (shown.empty() ? "" : shown.back());
  int written = 0;
  for (int row = 0; row < 19 && row < static_cast<int>(shown.size()); ++row)
    written += shown[row].find_first_not_of(' ') != std::string::npos ? 1 : 0;
  EXPECT_GT(written, 10) << "the rows of the picture that fit";

  tmux.Run({"resize-window", "-t", "ui", "-x", "100", "-y", "30"});
  EXPECT_TRUE(WaitFor([&] {
    shown = lines();
    if (shown.size() != 30) return false;
    for (const std::string& line : shown)
      if (line.find("needs 80 x 25") != std::string::npos) return false;
    return true;
  })) << "the message is gone once the terminal is large enough";
  const std::string styled = tmux.Run({"capture-pane", "-p", "-e", "-N", "-t", "ui"});
  std::istringstream in(styled);
  std::string fg = "default", bg = "default", line;
  int around = 0;
  for (int row = 0; row < 30 && std::getline(in, line); ++row) {
    const Styled s = ParseStyledLine(line, fg, bg);
    for (int column = row < 25 ? 80 : 0; column < 100; ++column)
      if (column >= static_cast<int>(s.Cells.size()) || s.Background[column] != "2;0;0;0") ++around;
  }
  EXPECT_EQ(around, 0) << "black around the screen after the resize";
  tmux.Run({"send-keys", "-t", "ui", "Escape"});
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), "0\n") << ReadText(dir / "err.txt");
}

struct SignalCase {
  const char* Name;
  int Signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << "signal " << c.Signal; }

class TerminalSignalTest : public ::testing::TestWithParam<SignalCase> {};

// However the run ends, the terminal is put back, and the exit status is the
// signal's.
TEST_P(TerminalSignalTest, TheTerminalIsRestored) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  const SignalCase& c = GetParam();
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(
      tmux.Start(PaneScript(dir, "sh -c 'echo $$ > pid.txt; exec " + std::string(INTRO_EXECUTABLE) +
                                     " --display=terminal --hold-frame=40'"),
                 "truecolor"));
  ASSERT_TRUE(WaitFor([&dir] {
    return ReadText(dir / "err.txt").find("holds displayed frame 40") != std::string::npos;
  }));
  ASSERT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "1 0");
  const pid_t pid = static_cast<pid_t>(std::stol(ReadText(dir / "pid.txt")));
  ASSERT_EQ(kill(pid, c.Signal), 0);
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), std::to_string(128 + c.Signal) + "\n")
      << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before")) << "terminal modes";
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1") << "normal screen, cursor shown";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalSignalTest,
    ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                      SignalCase{"HangUp", SIGHUP}, SignalCase{"SegmentationFault", SIGSEGV},
                      SignalCase{"Abort", SIGABRT}, SignalCase{"Quit", SIGQUIT},
                      SignalCase{"User1", SIGUSR1}, SignalCase{"User2", SIGUSR2},
                      SignalCase{"Alarm", SIGALRM}, SignalCase{"BrokenPipe", SIGPIPE}),
    [](const auto& p) { return std::string(p.param.Name); });

// A signal the intro was started with ignored stays ignored in the terminal as
// headless: with SIGXFSZ ignored, a trace past the file size limit is a write
// that fails (exit code 1, said), not the end of the process.
TEST(TerminalSignals, IgnoredOnesStayIgnored) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(
      tmux.Start(PaneScript(dir, "trap '' XFSZ; ulimit -f 1; " + std::string(INTRO_EXECUTABLE) +
                                     " --display=terminal --frames=400 --trace=t.txt"),
                 "truecolor"));
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), "1\n") << ReadText(dir / "err.txt");
  EXPECT_NE(ReadText(dir / "err.txt").find("--trace: t.txt: File too large"), std::string::npos)
      << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before"));
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find("t.txt"), std::string::npos)
        << entry.path() << ": nothing of the trace is left";
}

// The intro in the pane, holding displayed frame 40 (so that what it shows
// stays put), run by a shell with job control as a person's shell runs it: a
// stop gives the terminal back to the shell, which notes the terminal's modes,
// sets its own (as an interactive shell does) and then continues the intro in
// the foreground (`fg`).
struct HeldTerminal {
  test::Scratch Dir;
  Tmux Mux;
  pid_t Pid = -1;

  bool Start() {
    const fs::path script = Dir / "pane.sh";
    std::ofstream(script) << "cd '" << Dir.Path().string() << "'\n"
                          << "set -m\n"
                          << "stty -g > stty.before\n"
                          << INTRO_EXECUTABLE << " --display=terminal --hold-frame=40 2> err.txt\n"
                          << "echo $? > rc.txt\n"
                          // Only after a stop (SIGTSTP or SIGSTOP): the shell has the terminal.
                          << "if [ \"$(cat rc.txt)\" = 148 ] || [ \"$(cat rc.txt)\" = 147 ]; then\n"
                          // Whole when it appears, as stty.after below.
                          << "  stty -g > stty.partial && mv stty.partial stty.stopped\n"
                          << "  while [ ! -e continue ]; do sleep 0.05; done\n"
                          << "  stty sane\n"
                          << "  fg\n"
                          << "  echo $? > rc.txt\n"
                          << "fi\n"
                          << "stty -g > stty.partial && mv stty.partial stty.after\n"
                          << "exec sleep 600\n";
    if (!Mux.Start("sh " + script.string(), "truecolor")) return false;
    if (!WaitFor([this] {
          return ReadText(Dir / "err.txt").find("holds displayed frame 40") != std::string::npos;
        }))
      return false;
    // The intro is the shell's one child.
    const std::string pane = Mux.Format("#{pane_pid}");
    const std::string child = ReadText("/proc/" + pane + "/task/" + pane + "/children");
    Pid = child.empty() ? -1 : static_cast<pid_t>(std::stol(child));
    return Pid > 0;
  }
  // The cells and colours of the pane's first 25 rows.
  std::string Cells() {
    std::istringstream all(Mux.Run({"capture-pane", "-p", "-e", "-t", "ui"}));
    std::string rows, line;
    for (int row = 0; row < 25 && std::getline(all, line); ++row) rows += line + "\n";
    return rows;
  }
  std::string Screen() { return Mux.Format("#{alternate_on} #{cursor_flag}"); }
  // The pane's terminal modes now, as stty -g gives them.
  std::string Modes() { return Capture({"stty", "-F", Mux.Format("#{pane_tty}"), "-g"}); }
  // Esc: the run ends as after a full run, the terminal as before it.
  void ExpectCleanEnd() {
    Mux.Run({"send-keys", "-t", "ui", "Escape"});
    ASSERT_TRUE(WaitFor([this] { return fs::exists(Dir / "stty.after"); }))
        << ReadText(Dir / "err.txt");
    EXPECT_EQ(ReadText(Dir / "rc.txt"), "0\n") << ReadText(Dir / "err.txt");
    EXPECT_EQ(ReadText(Dir / "stty.after"), ReadText(Dir / "stty.before")) << "terminal modes";
    EXPECT_EQ(Screen(), "0 1") << "normal screen, cursor shown";
  }
  ~HeldTerminal() {
    if (Pid > 0) kill(Pid, SIGKILL);
  }
};

struct StopCase {
  const char* Name;
  int Signal;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }
};

class TerminalJobControl : public ::testing::TestWithParam<StopCase> {};

// Stopped by SIGTSTP (as from job control), the intro gives the terminal back
// as it found it; stopped by SIGSTOP, which it cannot see, it leaves it as it
// was. Continued (the shell's fg), whatever stopped it and whatever the shell
// set meanwhile, it takes the terminal again, draws the screen anew, and keys
// act at once as before.
TEST_P(TerminalJobControl, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  const StopCase& c = GetParam();
  HeldTerminal t;
  ASSERT_TRUE(t.Start()) << ReadText(t.Dir / "err.txt");
  ASSERT_EQ(t.Screen(), "1 0");
  const std::string shown = t.Cells(), raw = t.Modes();
  ASSERT_NE(raw, ReadText(t.Dir / "stty.before"));

  ASSERT_EQ(kill(t.Pid, c.Signal), 0);
  ASSERT_TRUE(WaitFor([&t] { return fs::exists(t.Dir / "stty.stopped"); }))
      << "the intro stopped; " << ReadText(t.Dir / "err.txt");
  if (c.Signal == SIGTSTP) {
    EXPECT_EQ(ReadText(t.Dir / "stty.stopped"), ReadText(t.Dir / "stty.before"))
        << "the terminal's own modes while it is stopped";
    EXPECT_EQ(t.Screen(), "0 1") << "normal screen, cursor shown";
  }

  std::ofstream(t.Dir / "continue") << "\n";
  EXPECT_TRUE(WaitFor([&t, &raw] { return t.Modes() == raw; })) << "the intro's modes again";
  EXPECT_TRUE(WaitFor([&t] { return t.Screen() == "1 0"; })) << "the intro's screen again";
  EXPECT_TRUE(WaitFor([&t, &shown] { return t.Cells() == shown; })) << t.Cells();
  t.ExpectCleanEnd();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalJobControl,
                         ::testing::Values(StopCase{"TerminalStop", SIGTSTP},
                                           StopCase{"Stop", SIGSTOP}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Where the intro would show in the terminal (no window to be had), standard
// output is the screen: a trace there is refused before the terminal is
// touched.
TEST(TerminalTrace, NoTraceOnTheScreen) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(
      tmux.Start(PaneScript(dir, "env -u DISPLAY -u WAYLAND_DISPLAY " +
                                     std::string(INTRO_EXECUTABLE) + " --trace=- --frames=100"),
                 "truecolor"));
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), "2\n");
  EXPECT_NE(ReadText(dir / "err.txt").find("--trace=-"), std::string::npos)
      << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before"));
}

// A terminal that cannot move its cursor is refused before it is touched,
// naming the way to run without a display.
TEST(Terminal, ADumbTerminalIsRefused) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(
      PaneScript(dir, "env TERM=dumb " + std::string(INTRO_EXECUTABLE) + " --display=terminal"),
      "truecolor"));
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), "2\n");
  const std::string err = ReadText(dir / "err.txt");
  EXPECT_NE(err.find("TERM=dumb"), std::string::npos) << err;
  EXPECT_NE(err.find("--display=none"), std::string::npos) << err;
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before"));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1") << "never entered";
}

// Ctrl+C is the PC's: the run goes on, and the last line says which keys end
// it, for a while; Ctrl+\ quits (SIGQUIT), the terminal put back first.
TEST(Terminal, CtrlCIsSaidAndCtrlBackslashQuits) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  test::Scratch dir;
  Tmux tmux;
  ASSERT_TRUE(tmux.Start(PaneScript(dir, std::string(INTRO_EXECUTABLE) + " --display=terminal"),
                         "truecolor", 80, 25));
  const auto lastLine = [&tmux] {
    std::istringstream in(tmux.Run({"capture-pane", "-p", "-t", "ui"}));
    std::string line, last;
    for (int row = 0; row < 25 && std::getline(in, line); ++row) last = line;
    return last;
  };
  ASSERT_TRUE(WaitFor([&tmux] { return tmux.Format("#{alternate_on}") == "1"; }));
  std::string shown;
  EXPECT_TRUE(WaitFor(
      [&] {
        tmux.Run({"send-keys", "-t", "ui", "C-c"});
        shown = lastLine();
        return shown.find("Ctrl+C goes to the PC; Esc ends the intro, Ctrl+\\ quits") == 0;
      },
      std::chrono::milliseconds(200)))
      << shown;
  EXPECT_EQ(tmux.Format("#{alternate_on}"), "1") << "the run goes on";
  tmux.Run({"send-keys", "-t", "ui", "C-\\"});
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "stty.after"); }));
  EXPECT_EQ(ReadText(dir / "rc.txt"), std::to_string(128 + SIGQUIT) + "\n")
      << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "stty.after"), ReadText(dir / "stty.before"));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1");
}

// A new terminal size clears the screen; the frame held is drawn again. (The
// terminal loses what a smaller size cut off, so a shrink and a growth leave
// blanks unless the frame is drawn again.)
TEST(TerminalHold, AResizeRedrawsTheHeldFrame) {
  std::string why;
  if (!HaveTmux(why)) GTEST_SKIP() << why;
  HeldTerminal t;
  ASSERT_TRUE(t.Start()) << ReadText(t.Dir / "err.txt");
  const std::string shown = t.Cells();
  for (const auto& [width, height] : {std::pair{"60", "20"}, std::pair{"90", "28"}}) {
    int code = 0;
    t.Mux.Run({"resize-window", "-t", "ui", "-x", width, "-y", height}, &code);
    ASSERT_EQ(code, 0);
    const std::string size = std::string(width) + "x" + height;
    ASSERT_TRUE(
        WaitFor([&t, &size] { return t.Mux.Format("#{pane_width}x#{pane_height}") == size; }));
  }
  EXPECT_TRUE(WaitFor([&t, &shown] { return t.Cells() == shown; }))
      << "the held frame, drawn again:\n"
      << t.Cells();
  t.ExpectCleanEnd();
}

// --- The terminal in xterm, kitty and alacritty under Xvfb ------------------

// A terminal emulator as a person starts it, 80 x 25 cells at the top left of
// its window, running the pane's script.
struct Emulator {
  const char* Name;
  std::vector<std::string> Options;  // beside the usual ones
  std::vector<std::string> Env;
  friend void PrintTo(const Emulator& e, std::ostream* os) { *os << e.Name; }
};

std::vector<std::string> EmulatorCommand(const Emulator& e, const std::string& script) {
  std::vector<std::string> args = {e.Name};
  const std::string name = e.Name;
  if (name == "xterm") {
    // The misc-fixed 10x20 font of xfonts-base, in full: the alias has no
    // block or shade glyphs. No border: the cells start at the window's corner.
    args.insert(args.end(), {"-fn", "-misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1",
                             "-b", "0", "-geometry", "80x25+0+0"});
  } else if (name == "kitty") {
    args.insert(args.end(), {"--config", "NONE", "-o", "font_size=12", "-o",
                             "placement_strategy=top-left", "-o", "initial_window_width=80c", "-o",
                             "initial_window_height=25c", "-o", "remember_window_size=no"});
  } else {
    args.insert(args.end(), {"-o", "window.dimensions.columns=80", "-o",
                             "window.dimensions.lines=25", "-o", "ipc_socket=false"});
  }
  args.insert(args.end(), e.Options.begin(), e.Options.end());
  if (name != "kitty") args.push_back("-e");
  args.insert(args.end(), {"sh", script});
  return args;
}

bool HaveEmulator(const std::string& name, std::string& why) {
  for (const std::string& tool : {std::string("Xvfb"), std::string("xdotool"), name}) {
    if (!OnPath(tool)) {
      why = tool + " is not installed (apt-get install xvfb xdotool xterm xfonts-base kitty " +
            "alacritty ncurses-term)";
      return false;
    }
  }
  return true;
}

// The intro in a terminal emulator's window. The pane's script notes the
// terminal's state before and after the intro, each the same way (stty -g, and
// the terminal's answers: its tab stops, DECTABSR; the alternate screen, the
// cursor, autowrap, cursor keys, DECRQM; the kitty keyboard flags), its exit
// code, and then waits to be looked at.
struct EmulatorRun {
  explicit EmulatorRun(std::vector<std::string> serverOptions = {})
      : X("1280x1024x24", std::move(serverOptions)) {}
  Xvfb X;
  test::Scratch Dir;
  pid_t Pid = -1;
  unsigned long Window = 0;
  std::string Failure;

  bool Start(const Emulator& e, const std::string& intro) {
    const fs::path script = Dir / "pane.sh";
    std::ofstream(script) << "cd '" << Dir.Path().string() << "'\n"
                          << "ulimit -c 0\n"
                          << "modes=$(stty -g)\n"
                          << "probe() {\n"
                          << "  stty raw -echo min 0 time 5\n"
                          // (kitty has no DECTABSR, and says so.)
                          << "  printf '" << (std::string(e.Name) == "kitty" ? "" : "\\033[2$w")
                          << "\\033[?1049$p\\033[?25$p\\033[?7$p\\033[?1$p\\033[?u\\033[c'\n"
                          << "  cat > \"$1\"\n"
                          << "  stty \"$modes\"\n"
                          << "}\n"
                          << "probe state.before\n"
                          << "stty -g > stty.before\n"
                          << intro << " 2> err.txt\n"
                          << "echo $? > rc.txt\n"
                          << "stty -g > stty.after\n"
                          << "probe state.partial && mv state.partial state.after\n"
                          << "exec sleep 600\n";
    Failure = "Xvfb did not start";
    if (!X.Start()) return false;
    test::Launch launch;
    launch.Env = {X.Env(), "HOME=" + Dir.Path().string(), "LIBGL_ALWAYS_SOFTWARE=1"};
    launch.Env.insert(launch.Env.end(), e.Env.begin(), e.Env.end());
    launch.Unset = {"COLORTERM", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
    launch.Out = (Dir / "emulator.txt").string();
    launch.Err = launch.Out;
    Pid = test::Spawn(EmulatorCommand(e, script.string()), Dir.Path(), launch);
    Failure = std::string(e.Name) + " showed no window";
    return WaitFor([this] {
      const std::string id = X.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(Pid)});
      if (id.empty()) return false;
      Window = std::stoul(id);
      return true;
    });
  }
  std::string Err() const { return ReadText(Dir / "err.txt"); }
  // Keys to the window, as a keyboard types them (XTest: xterm ignores sent events).
  void Focus() { X.Xdotool({"windowfocus", "--sync", std::to_string(Window)}); }
  void Keys(const std::vector<std::string>& args) { X.Xdotool(args); }
  bool Ended() {
    return WaitFor([this] { return fs::exists(Dir / "state.after"); });
  }
  // The terminal as the intro left it is as the intro found it, and it took
  // every sequence the intro wrote (kitty says on its standard error what it
  // did not understand, and a synchronized update ended outside one).
  void ExpectRestored() {
    EXPECT_EQ(ReadText(Dir / "stty.after"), ReadText(Dir / "stty.before")) << "terminal modes";
    EXPECT_EQ(ReadText(Dir / "state.after"), ReadText(Dir / "state.before"))
        << "the terminal's answers (tab stops, modes)";
    const std::string log = ReadText(Dir / "emulator.txt");
    EXPECT_EQ(log.find("PARSE ERROR"), std::string::npos) << log;
    EXPECT_EQ(log.find("Pending mode"), std::string::npos) << log;
  }
  ~EmulatorRun() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      if (WaitExit(Pid, std::chrono::seconds(10)) < 0) kill(Pid, SIGKILL);
    }
  }
};

// The cells' colours in the window against the snapshot of the same frame:
// the cells whose character is one colour all over (space, full block) or in
// halves (upper and lower half blocks), sampled in the middle of each half,
// against the snapshot's pixels there (the snapshot pans by pixels, the
// terminal by whole cells: the start address's cell is sampled where the
// panning put it). Shades and letters are left out: terminals draw them in
// their own ways.
std::string CellColourDifferences(const Rgb& window, const Rgb& snapshot, unsigned start,
                                  unsigned panning, const std::string& picture, bool trueColour,
                                  int& compared) {
  const int cw = window.Width / 80, ch = window.Height / 25;
  // 8 or 9 dots a character, as the renderer shifts them.
  const int dots = snapshot.Width / 80;
  const int shift = dots == 8     ? static_cast<int>(panning & 7)
                    : panning < 8 ? static_cast<int>(panning) + 1
                                  : 0;
  const auto shown = [trueColour](uint32_t rgb) -> uint32_t {
    if (trueColour) return rgb;
    // The xterm 256-colour palette's colour of the index nearest (16-255,
    // the same in every terminal).
    const std::string code = ColourCode(rgb, false);
    const int i = std::stoi(code.substr(2));
    static constexpr uint32_t Levels[6] = {0, 95, 135, 175, 215, 255};
    if (i >= 232) {
      const uint32_t g = 8 + 10 * static_cast<uint32_t>(i - 232);
      return g << 16 | g << 8 | g;
    }
    return Levels[(i - 16) / 36] << 16 | Levels[(i - 16) / 6 % 6] << 8 | Levels[(i - 16) % 6];
  };
  int wrong = 0;
  compared = 0;
  std::string first;
  for (int row = 0; row < 25; ++row) {
    for (int column = 0; column < 80; ++column) {
      const size_t at = (start + static_cast<size_t>(row) * 240 + column) * 2;
      const auto character = static_cast<uint8_t>(picture[at]);
      if (character != 0x00 && character != 0x20 && character != 0xFF && character != 0xDB &&
          character != 0xDF && character != 0xDC)
        continue;
      const int sx = column * dots + dots / 2 - shift;
      if (sx < 0 || sx >= snapshot.Width) continue;
      for (const int half : {0, 1}) {
        const uint32_t expected = shown(snapshot.At(sx, row * 16 + (half == 0 ? 3 : 12)));
        const uint32_t got =
            window.At(column * cw + cw / 2, row * ch + (half == 0 ? ch / 4 : ch * 3 / 4));
        ++compared;
        if (got != expected && wrong++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "row %d column %d (character %02X), %s half: %06X, expected %06X", row,
                        column, character, half == 0 ? "top" : "bottom", got, expected);
          first = text;
        }
      }
    }
  }
  return wrong == 0 ? ""
                    : std::to_string(wrong) + " of " + std::to_string(compared) +
                          " differ, first " + first;
}

struct EmulatorColourCase {
  const char* Name;
  Emulator Terminal;
  bool TrueColour;
  friend void PrintTo(const EmulatorColourCase& c, std::ostream* os) { *os << c.Name; }
};

class EmulatorColours : public ::testing::TestWithParam<EmulatorColourCase> {};

// The intro holding frame 150 in a real terminal: its cells' colours are the
// snapshot's, exactly in truecolor (xterm's found by asking it, for it hides
// COLORTERM), the nearest of the 256 where the terminal has no more; Esc ends
// the run and the terminal is as it was.
TEST_P(EmulatorColours, TheCellsAreTheSnapshotsColours) {
  const EmulatorColourCase& c = GetParam();
  std::string why;
  if (!HaveEmulator(c.Terminal.Name, why)) GTEST_SKIP() << why;
  EmulatorRun run;
  ASSERT_TRUE(run.Start(c.Terminal, std::string(INTRO_EXECUTABLE) +
                                        " --display=terminal --hold-frame=150 "
                                        "--snapshot=150:snap.png --trace=trace.txt"))
      << run.Failure;
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 150") != std::string::npos &&
           fs::exists(run.Dir / "snap.png");
  })) << run.Err();
  // What the terminal shows once it has drawn the frame held.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Rgb window, snapshot;
  ASSERT_TRUE(run.X.Grab(run.Window, window));
  ASSERT_TRUE(ReadPng(run.Dir / "snap.png", snapshot));
  std::string pngError;
  render::WritePng(window, (run.Dir / "window.png").string(), pngError);
  run.Focus();
  run.Keys({"key", "Escape"});
  ASSERT_TRUE(run.Ended()) << run.Err();
  EXPECT_EQ(ReadText(run.Dir / "rc.txt"), "0\n") << run.Err();
  run.ExpectRestored();

  std::istringstream trace(ReadText(run.Dir / "trace.txt"));
  uint64_t frame = 0;
  unsigned start = 0, panning = 0, position = 0;
  while (trace >> frame >> start >> panning >> position && frame != 150) {
  }
  ASSERT_EQ(frame, 150u);
  int compared = 0;
  EXPECT_EQ(CellColourDifferences(window, snapshot, start, panning, ReadText(INTRO_PICTURE_BIN),
                                  c.TrueColour, compared),
            "")
      << "window: " << (run.Dir / "window.png");
  EXPECT_GT(compared, 1000) << "cells of one colour, or of two in halves";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, EmulatorColours,
    ::testing::Values(
        EmulatorColourCase{"XtermTrueColour", {"xterm", {}, {"LC_ALL=C.UTF-8"}}, true},
        EmulatorColourCase{
            "Xterm256",
            {"xterm", {"-tn", "xterm-256color", "-xrm", "*directColor: false"}, {"LC_ALL=C.UTF-8"}},
            false},
        EmulatorColourCase{"Kitty", {"kitty", {}, {"LC_ALL=C.UTF-8"}}, true},
        EmulatorColourCase{"Alacritty", {"alacritty", {}, {"LC_ALL=C.UTF-8"}}, true}),
    [](const auto& p) { return std::string(p.param.Name); });

struct HoldCase {
  const char* Name;
  Emulator Terminal;
  int Delay, Rate;  // the X server's autorepeat: ms, per second
  friend void PrintTo(const HoldCase& c, std::ostream* os) { *os << c.Name; }
};

class EmulatorHold : public ::testing::TestWithParam<HoldCase> {};

// An arrow held for 2 s and, after a pause, for 1.5 s (xdotool keydown and
// keyup, the X server's autorepeat in between) reaches the emulated keyboard
// as two presses and two releases, each release a little after the key came
// up, as the key script of the run says.
TEST_P(EmulatorHold, AHeldArrowIsOnePressAndOneRelease) {
  const HoldCase& c = GetParam();
  std::string why;
  if (!HaveEmulator(c.Terminal.Name, why)) GTEST_SKIP() << why;
  EmulatorRun run(
      {"-ardelay", std::to_string(c.Delay), "-arinterval", std::to_string(1000 / c.Rate)});
  ASSERT_TRUE(run.Start(c.Terminal, std::string(INTRO_EXECUTABLE) +
                                        " --display=terminal --record-keys=keys.txt "
                                        "--hold-frame=100"))
      << run.Failure;
  // The scroller has the keyboard by then (the frame held says when).
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 100") != std::string::npos;
  })) << run.Err();
  run.Focus();
  const double holds[] = {2.0, 1.5};
  for (const double hold : holds) {
    run.Keys({"keydown", "Left"});
    std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    run.Keys({"keyup", "Left"});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  }
  run.Keys({"key", "Escape"});
  ASSERT_TRUE(run.Ended()) << run.Err();
  EXPECT_EQ(ReadText(run.Dir / "rc.txt"), "0\n") << run.Err();
  run.ExpectRestored();

  // "@FRAME left down|up" lines.
  std::istringstream keys(ReadText(run.Dir / "keys.txt"));
  std::vector<std::pair<uint64_t, std::string>> left;
  for (std::string line; std::getline(keys, line);) {
    if (line.empty() || line[0] != '@' || line.find(" left ") == std::string::npos) continue;
    left.emplace_back(std::stoull(line.substr(1)), line.substr(line.rfind(' ') + 1));
  }
  ASSERT_EQ(left.size(), 4u) << ReadText(run.Dir / "keys.txt");
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(left[2 * i].second, "down");
    EXPECT_EQ(left[2 * i + 1].second, "up");
    // Frames at 70 a second; let go within a few repeat periods of the key's
    // release (the real-time clock may fall behind under a sanitizer, so the
    // frames held may be fewer, never many more).
    const double frames = static_cast<double>(left[2 * i + 1].first - left[2 * i].first);
    EXPECT_GT(frames, holds[i] * 70 * 0.7) << "hold " << i;
    EXPECT_LT(frames, (holds[i] + 3.0 / c.Rate + 0.25) * 70.1) << "hold " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, EmulatorHold,
    ::testing::Values(HoldCase{"XtermXsDefault", {"xterm", {}, {"LC_ALL=C.UTF-8"}}, 660, 25},
                      HoldCase{"XtermSlow", {"xterm", {}, {"LC_ALL=C.UTF-8"}}, 1000, 10},
                      HoldCase{"Kitty", {"kitty", {}, {"LC_ALL=C.UTF-8"}}, 660, 25},
                      HoldCase{"Alacritty", {"alacritty", {}, {"LC_ALL=C.UTF-8"}}, 660, 25}),
    [](const auto& p) { return std::string(p.param.Name); });

// In an xterm of the C locale (8-bit: bytes 80h-9Fh are controls, 88h sets a
// tab stop), the intro writes ASCII: after a run to its end the tab stops and
// the modes are as before, and the screen showed the picture in ASCII.
TEST(EmulatorLocale, InTheCLocaleOnlyAscii) {
  std::string why;
  if (!HaveEmulator("xterm", why)) GTEST_SKIP() << why;
  EmulatorRun run;
  ASSERT_TRUE(run.Start(
      {"xterm", {}, {"LANG=C", "LC_ALL=C"}},
      std::string(INTRO_EXECUTABLE) + " --display=terminal --frames=400 --hold-frame=150"))
      << run.Failure;
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 150") != std::string::npos;
  })) << run.Err();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Rgb window;
  ASSERT_TRUE(run.X.Grab(run.Window, window));
  std::string pngError;
  render::WritePng(window, (run.Dir / "window.png").string(), pngError);
  ASSERT_TRUE(run.Ended()) << run.Err();
  EXPECT_EQ(ReadText(run.Dir / "rc.txt"), "3\n") << "--frames powered it off; " << run.Err();
  run.ExpectRestored();
  // Debian 12's xterm (379) lists column 1 among the stops, 13's does not.
  EXPECT_NE(ReadText(run.Dir / "state.before").find("9/17/25/33/41/49/57/65/73"), std::string::npos)
      << "xterm's tab stops every 8 columns: " << ReadText(run.Dir / "state.before");
}

}  // namespace
