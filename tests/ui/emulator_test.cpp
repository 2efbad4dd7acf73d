// The terminal emulators people use (xterm, kitty, alacritty) under Xvfb: keys
// held and let go with xdotool, their windows' pixels read back.
#include <gtest/gtest.h>

#include "tests/ui/ui_support.h"

namespace uitest {
namespace {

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

// A test in a terminal emulator: skipped, saying why, where it, Xvfb or
// xdotool is missing.
template <typename Base = ::testing::Test>
class EmulatorFixture : public NeedsPrograms<Base> {
 protected:
  std::string Missing() const override {
    return FirstMissing({"Xvfb", "xdotool", Terminal()},
                        "xvfb xdotool xterm xfonts-base kitty alacritty ncurses-term");
  }
  virtual std::string Terminal() const = 0;
};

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

// The window once the terminal has drawn what the intro holds: the same in two
// grabs a tenth of a second apart.
bool GrabDrawn(EmulatorRun& run, Rgb& window) {
  Rgb last;
  return WaitFor(
      [&] {
        if (!run.X.Grab(run.Window, window)) return false;
        const bool same = !last.Pixels.empty() && window.Pixels == last.Pixels;
        last = window;
        return same;
      },
      std::chrono::milliseconds(100));
}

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

class EmulatorColours : public EmulatorFixture<::testing::TestWithParam<EmulatorColourCase>> {
 protected:
  std::string Terminal() const override { return GetParam().Terminal.Name; }
};

// The intro holding frame 150 in a real terminal: its cells' colours are the
// snapshot's, exactly in truecolor (xterm's found by asking it, for it hides
// COLORTERM), the nearest of the 256 where the terminal has no more; Esc ends
// the run and the terminal is as it was.
TEST_P(EmulatorColours, TheCellsAreTheSnapshotsColours) {
  const EmulatorColourCase& c = GetParam();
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
  Rgb window, snapshot;
  ASSERT_TRUE(GrabDrawn(run, window));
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

class EmulatorHold : public EmulatorFixture<::testing::TestWithParam<HoldCase>> {
 protected:
  std::string Terminal() const override { return GetParam().Terminal.Name; }
};

// An arrow held for 2 s and, after a pause, for 1.5 s (xdotool keydown and
// keyup, the X server's autorepeat in between) reaches the emulated keyboard
// as two presses and two releases, each release a little after the key came
// up, as the key script of the run says.
TEST_P(EmulatorHold, AHeldArrowIsOnePressAndOneRelease) {
  const HoldCase& c = GetParam();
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

class EmulatorLocale : public EmulatorFixture<> {
 protected:
  std::string Terminal() const override { return "xterm"; }
};

// In an xterm of the C locale (8-bit: bytes 80h-9Fh are controls, 88h sets a
// tab stop), the intro writes ASCII: after a run to its end the tab stops and
// the modes are as before, and the screen showed the picture in ASCII.
TEST_F(EmulatorLocale, InTheCLocaleOnlyAscii) {
  EmulatorRun run;
  ASSERT_TRUE(run.Start(
      {"xterm", {}, {"LANG=C", "LC_ALL=C"}},
      std::string(INTRO_EXECUTABLE) + " --display=terminal --frames=400 --hold-frame=150"))
      << run.Failure;
  ASSERT_TRUE(WaitFor([&run] {
    return run.Err().find("holds displayed frame 150") != std::string::npos;
  })) << run.Err();
  Rgb window;
  ASSERT_TRUE(GrabDrawn(run, window));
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
}  // namespace uitest
