// The window under Xvfb: keys typed with xdotool, the window's pixels read
// back from the X server.
#include <gtest/gtest.h>

#include "tests/ui/ui_support.h"

namespace uitest {
namespace {

constexpr const char* FirstCredit = "iNTRO cODING bY vELMORIS / mOLK!";
constexpr const char* SecondCredit = "gFX dESIGN bY wINTERBY qUOLL / rAVIX!";

// A test of the window: skipped, saying why, where Xvfb or xdotool is missing
// (or openbox, for a test that wants a window manager).
template <typename Base = ::testing::Test>
class WindowFixture : public NeedsPrograms<Base> {
 protected:
  std::string Missing() const override {
    std::vector<std::string> programs = {"Xvfb", "xdotool"};
    if (WantsWindowManager()) programs.push_back("openbox");
    return FirstMissing(programs, "xvfb xdotool openbox");
  }
  virtual bool WantsWindowManager() const { return false; }
};

class Window : public WindowFixture<> {};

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

class WindowTest : public WindowFixture<::testing::TestWithParam<AspectCase>> {};

// Hold Right, look at the window when it holds frame 150, save it with Ctrl+F5,
// then Esc: the window's pixels are the snapshot of frame 150, scaled as the
// window scales; the screenshot is the snapshot itself; the pointer does not
// show over the window. After Esc the window stays, saying so, and shows DOS's
// screen (the credits and the prompt) until a key is pressed.
TEST_P(WindowTest, ShowsTheSnapshotOfTheFrameItHoldsAndThenDosScreen) {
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
TEST_F(Window, AfterTheProgramItShowsDosScreenUntilAKey) {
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
TEST_F(Window, TheRecordingsTailAfterTheProgram) {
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
  EXPECT_TRUE(WaitFor([&] { return run.ShownFrame() > static_cast<uint64_t>(untilTheEnd) + 150; },
                      std::chrono::milliseconds(200)));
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
TEST_F(Window, ExitAtEndClosesTheWindowWithTheProgram) {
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
TEST_F(Window, ClosingItWhileTheProgramRunsIsEsc) {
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
TEST_F(Window, PauseStepsAndSpeed) {
  WindowRun run;
  ASSERT_TRUE(run.Start({"--speed=0.5"}, false, "^silkscroll")) << run.Err();
  EXPECT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll - speed 0.5x"; })) << run.Title();
  run.X.Xdotool({"windowfocus", "--sync", std::to_string(run.Window)});
  // Frames a second, over the time the window takes to show `count` more.
  const auto rateOver = [&run](uint64_t count) {
    const uint64_t first = run.ShownFrame();
    const auto start = Clock::now();
    uint64_t last = first;
    EXPECT_TRUE(WaitFor([&] { return (last = run.ShownFrame()) >= first + count; }));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return static_cast<double>(last - first) / seconds;
  };
  const double half = rateOver(50);
  EXPECT_GT(half, 20.0);
  EXPECT_LT(half, 50.0) << "frames a second at half speed (70 at full)";
  run.Key("ctrl+F12");
  ASSERT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll"; })) << run.Title();
  const double full = rateOver(100);
  EXPECT_GT(full, 50.0);
  EXPECT_LT(full, 90.0) << "frames a second at full speed";

  // A pause or a step takes effect at the next retrace, and its frame is shown
  // a moment after: the frame paused at is the one shown twice running.
  run.Key("Pause");
  ASSERT_TRUE(run.TitleHas("paused")) << run.Title();
  uint64_t paused = run.ShownFrame();
  ASSERT_TRUE(WaitFor([&] {
    const uint64_t before = paused;
    paused = run.ShownFrame();
    return paused == before;
  }));
  // The person waits a while: machine time stands still (the steps after it
  // go on from the same frame), and is not made up afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(run.ShownFrame(), paused) << "machine time stands still";
  for (int step = 1; step <= 3; ++step) {
    run.Key("ctrl+F10");
    const uint64_t expected = paused + static_cast<uint64_t>(step);
    uint64_t shown = 0;
    EXPECT_TRUE(WaitFor([&] { return (shown = run.ShownFrame()) >= expected; }));
    EXPECT_EQ(shown, expected) << "step " << step;
  }
  run.Key("ctrl+F9");  // the other key for it
  ASSERT_TRUE(WaitFor([&run] { return run.Title() == "silkscroll"; })) << run.Title();
  const auto resumed = Clock::now();
  uint64_t after = 0;
  EXPECT_TRUE(WaitFor([&] { return (after = run.ShownFrame()) >= paused + 3 + 70; }));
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
TEST_F(Window, OverlaySaysWhatTheKeysDidAndIsInNoScreenshot) {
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

class WindowFullScreen : public WindowFixture<::testing::TestWithParam<FullScreenCase>> {
 protected:
  bool WantsWindowManager() const override { return GetParam().WindowManager; }
};

// The window opens at the largest whole multiple that fits (1280 x 960 on
// 1280 x 1024); Alt+Enter: the picture over the whole screen, sharply scaled,
// and back to the window as it was; with a window manager and without one.
TEST_P(WindowFullScreen, AltEnterAndBack) {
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
TEST_F(Window, CtrlF6AndCtrlAltF5RecordIntoTheCurrentDirectory) {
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
  // Some 30 frames into the recording (named after its first).
  const std::string said = run.Err();
  const size_t named = said.find("intro-frame-", said.find("recording into"));
  ASSERT_NE(named, std::string::npos) << said;
  const uint64_t begun = std::stoull(said.substr(named + 12));
  ASSERT_TRUE(
      WaitFor([&] { return run.ShownFrame() > begun + 30; }, std::chrono::milliseconds(100)));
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
TEST_F(Window, ClosingItFinishesTheRecording) {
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

class WindowSignals : public WindowFixture<::testing::TestWithParam<WindowSignalCase>> {};

// SIGINT and SIGTERM act as closing the window (Esc, exit code 0); SIGHUP
// stops the run as headless, the process then ending by it. Either way the
// trace, the recording and the key script are finished: no temporary is left.
TEST_P(WindowSignals, FinishTheFiles) {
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
TEST_F(Window, KeysTypedReplayHeadlessToTheSameTrace) {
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

}  // namespace
}  // namespace uitest
