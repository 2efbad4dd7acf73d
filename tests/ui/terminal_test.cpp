// The terminal under tmux: keys sent with send-keys, the cells read with
// capture-pane.
#include <gtest/gtest.h>

#include "tests/ui/ui_support.h"

namespace uitest {
namespace {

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

// A test in tmux: skipped, saying why, where tmux is missing.
template <typename Base = ::testing::Test>
class TmuxFixture : public NeedsPrograms<Base> {
 protected:
  std::string Missing() const override { return FirstMissing({"tmux"}, "tmux"); }
};

class Terminal : public TmuxFixture<> {};
class TerminalSignals : public TmuxFixture<> {};
class TerminalTrace : public TmuxFixture<> {};
class TerminalHold : public TmuxFixture<> {};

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

struct ColourCase {
  const char* Name;
  const char* Colorterm;
  bool TrueColour;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "COLORTERM=" << (*c.Colorterm ? c.Colorterm : "(empty)");
}

class TerminalTest : public TmuxFixture<::testing::TestWithParam<ColourCase>> {};

// Hold Right (the terminal's autorepeat, as send-keys gives it), read the pane
// while it holds frame 150: the cells are the picture's, from the start address
// the trace gives for that frame, in the picture's colours; then Esc: the exit
// code is 0, the credits are on the normal screen and the terminal is as before.
TEST_P(TerminalTest, ShowsThePictureAtTheTracedColumnsAndIsRestored) {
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

struct EndCase {
  const char* Name;
  bool AlternateScreen;  // whether the terminal honours it (tmux's alternate-screen option)
  friend void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }
};

class TerminalEnd : public TmuxFixture<::testing::TestWithParam<EndCase>> {};

// After Esc the credit lines start at column 1 of a clean screen, whether the
// terminal honours the alternate screen or not (GNU screen by default, tmux
// with alternate-screen off): where it does not, what the intro drew is
// cleared first, and no credit line starts where the picture's last row ended.
TEST_P(TerminalEnd, TheCreditsStartAtColumnOneOfACleanScreen) {
  const EndCase& c = GetParam();
  test::Scratch dir;
  Tmux tmux;
  // The pane waits for the terminal's option to be set before the intro starts.
  const fs::path script = dir / "pane.sh";
  std::ofstream(script) << "cd '" << dir.Path().string() << "'\n"
                        << "while [ ! -e go ]; do sleep 0.05; done\n"
                        << INTRO_EXECUTABLE << " --display=terminal --hold-frame=40 2> err.txt\n"
                        << "echo $? > rc.txt\n"
                        << "exec sleep 600\n";
  ASSERT_TRUE(tmux.Start("sh " + script.string(), "truecolor"));
  tmux.Run({"set-option", "-w", "-t", "ui", "alternate-screen", c.AlternateScreen ? "on" : "off"});
  std::ofstream(dir / "go") << "\n";
  ASSERT_TRUE(WaitFor([&dir] {
    return ReadText(dir / "err.txt").find("holds displayed frame 40") != std::string::npos;
  })) << ReadText(dir / "err.txt");
  tmux.Run({"send-keys", "-t", "ui", "Escape"});
  ASSERT_TRUE(WaitFor([&dir] { return fs::exists(dir / "rc.txt"); })) << ReadText(dir / "err.txt");
  EXPECT_EQ(ReadText(dir / "rc.txt"), "0\n") << ReadText(dir / "err.txt");
  const std::string after = tmux.Run({"capture-pane", "-p", "-t", "ui"});
  std::istringstream lines(after);
  std::vector<std::string> shown;
  for (std::string l; std::getline(lines, l);) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    if (!l.empty()) shown.push_back(l);
  }
  ASSERT_EQ(shown.size(), 2u) << "the credit lines alone on the screen:\n" << after;
  EXPECT_EQ(shown[0], "iNTRO cODING bY vELMORIS / mOLK!") << after;
  EXPECT_EQ(shown[1], "gFX dESIGN bY wINTERBY qUOLL / rAVIX!") << after;
}

INSTANTIATE_TEST_SUITE_P(Screens, TerminalEnd,
                         ::testing::Values(EndCase{"AlternateScreen", true},
                                           EndCase{"NoAlternateScreen", false}),
                         [](const auto& p) { return std::string(p.param.Name); });

INSTANTIATE_TEST_SUITE_P(Colours, TerminalTest,
                         ::testing::Values(ColourCase{"Palette256", "", false},
                                           ColourCase{"TrueColour", "truecolor", true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// A terminal too small for the screen shows what fits and says on its last
// line how large it must be; made larger, it shows the whole screen, black
// around it.
TEST_F(Terminal, TooSmallItSaysHowLargeItMustBeAndRedrawsWhenResized) {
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

class TerminalSignalTest : public TmuxFixture<::testing::TestWithParam<SignalCase>> {};

// However the run ends, the terminal is put back, and the exit status is the
// signal's.
TEST_P(TerminalSignalTest, TheTerminalIsRestored) {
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
TEST_F(TerminalSignals, IgnoredOnesStayIgnored) {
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
  bool Typed = false;  // Ctrl+Z typed in the terminal, not the signal sent
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.Name; }
};

class TerminalJobControl : public TmuxFixture<::testing::TestWithParam<StopCase>> {};

// Stopped by SIGTSTP (as from job control, or Ctrl+Z typed in it, which is the
// terminal's and no key for the PC), the intro gives the terminal back
// as it found it; stopped by SIGSTOP, which it cannot see, it leaves it as it
// was. Continued (the shell's fg), whatever stopped it and whatever the shell
// set meanwhile, it takes the terminal again, draws the screen anew, and keys
// act at once as before.
TEST_P(TerminalJobControl, StopAndContinueGiveTheTerminalBackAndTakeItAgain) {
  const StopCase& c = GetParam();
  HeldTerminal t;
  ASSERT_TRUE(t.Start()) << ReadText(t.Dir / "err.txt");
  ASSERT_EQ(t.Screen(), "1 0");
  const std::string shown = t.Cells(), raw = t.Modes();
  ASSERT_NE(raw, ReadText(t.Dir / "stty.before"));

  if (c.Typed) {
    t.Mux.Run({"send-keys", "-t", "ui", "C-z"});
  } else {
    ASSERT_EQ(kill(t.Pid, c.Signal), 0);
  }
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
                                           StopCase{"Stop", SIGSTOP},
                                           StopCase{"CtrlZ", SIGTSTP, true}),
                         [](const auto& p) { return std::string(p.param.Name); });

// Where the intro would show in the terminal (no window to be had), standard
// output is the screen: a trace there is refused before the terminal is
// touched.
TEST_F(TerminalTrace, NoTraceOnTheScreen) {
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
TEST_F(Terminal, ADumbTerminalIsRefused) {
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
TEST_F(Terminal, CtrlCIsSaidAndCtrlBackslashQuits) {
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
TEST_F(TerminalHold, AResizeRedrawsTheHeldFrame) {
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

}  // namespace
}  // namespace uitest
