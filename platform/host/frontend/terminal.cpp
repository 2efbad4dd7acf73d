// The terminal: the emulated text screen as cells, keys from standard input.
//
// One thread: the machine runs on the caller's thread, and at the start of each
// vertical retrace the frame listener reads what standard input has (without
// waiting), gives the keys to the emulated keyboard and writes the cells that
// changed. Between frames the machine sleeps in the real-time clock.
//
// What the terminal can do (terminal_capabilities.h: the locale's character
// set, the terminfo entry, the terminal's answers) is found as it is taken; a
// terminal that cannot address its cursor is refused before that. Ctrl+C is a
// key for the PC (raw mode), and the last line says so for a while;
// Ctrl+\ quits by SIGQUIT, Ctrl+Z suspends by SIGTSTP.
//
// Signals are the signal module's (lib/files/signals.h): SIGINT, SIGTERM
// and SIGHUP stop the run at its next platform operation, as headless, and the
// session then lets the signal end the process once everything is cleaned up.
// The terminal is put back as it was on every way out: after the run, and by
// the module's handlers before any signal ends the process (the restoring
// sequences and the saved modes are written, which is async-signal-safe). On
// SIGTSTP the terminal is put back before the process stops; on the SIGCONT
// that continues it, whatever stopped it (SIGSTOP too, after which the shell
// may have set its own modes), the program's modes come back and the screen is
// drawn again.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "lib/files/message_text.h"
#include "lib/files/signals.h"
#include "platform/host/frontend/frame_step.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/frontend/terminal_capabilities.h"
#include "platform/host/frontend/terminal_input.h"
#include "platform/host/frontend/terminal_screen.h"

namespace frontend {

namespace {

// What a signal handler needs to put the terminal back, and to take it again.
struct Restore {
  termios Saved{};
  termios Raw{};
  char Sequence[64] = {};  // back to the terminal's own state
  size_t Length = 0;
  char Enter[64] = {};  // into the program's screen
  size_t EnterLength = 0;
  volatile sig_atomic_t Armed = 0;          // the program has the terminal
  volatile sig_atomic_t Given = 0;          // ... but it is given back for now
  volatile sig_atomic_t Synchronizing = 0;  // amid a frame's synchronized update
};
Restore TheRestore;
volatile sig_atomic_t Redraw = 0;

void WriteRaw(const char* bytes, size_t length) {
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
    if (n <= 0 && errno != EINTR) break;
    if (n > 0) done += static_cast<size_t>(n);
  }
}

// The terminal as it was (async-signal-safe).
void GiveBack() {
  if (!TheRestore.Armed || TheRestore.Given) return;
  TheRestore.Given = 1;
  if (TheRestore.Synchronizing) WriteRaw("\x1b[?2026l", 8);
  WriteRaw(TheRestore.Sequence, TheRestore.Length);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &TheRestore.Saved);
}

// The program's modes and screen again, to be drawn anew (async-signal-safe).
// After a stop that did not give the terminal back (SIGSTOP) the screen and the
// keyboard protocol are still the program's, but the shell may have set its
// own modes: only those are set again. Keys typed since are kept.
void TakeBack() {
  if (!TheRestore.Armed) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &TheRestore.Raw);
  if (TheRestore.Given) WriteRaw(TheRestore.Enter, TheRestore.EnterLength);
  TheRestore.Given = 0;
  Redraw = 1;
}

void WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, 100);
        continue;
      }
      return;  // the terminal is gone (SIGHUP): nothing more to show
    }
    done += static_cast<size_t>(n);
  }
}

std::string ReadAvailable(int waitMs) {
  std::string bytes;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN)) {
    char buffer[512];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    waitMs = 0;
  }
  return bytes;
}

uint64_t HostNow() { return MonotonicHostTime().Now(); }

constexpr uint64_t NoticeTime = 4'000'000'000;
constexpr uint64_t ReleaseWait = 500'000'000;
constexpr const char* InterruptNotice = "Ctrl+C goes to the PC; Esc ends the intro, Ctrl+\\ quits";

class Terminal final : public Frontend {
 public:
  explicit Terminal(const DisplayOptions& options)
      : options_(options), screen_(ColourDepth::Palette256), input_(false) {}
  ~Terminal() override { Leave(); }

  bool Open(std::string& error);
  pc::RunResult Run(pc::Machine& machine, const std::function<pc::RunResult()>& run,
                    std::FILE* err) override;

 private:
  void Enter();
  void AskTheTerminal();
  void Leave();
  void OnFrame(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text);
  void Size();

  DisplayOptions options_;
  TerminalScreen screen_;
  TerminalInput input_;
  Terminfo terminfo_;
  bool kitty_ = false;
  bool synchronized_ = false;  // DEC mode 2026 around each frame's redraw
  uint64_t noticeUntil_ = 0;   // the Ctrl+C notice shows until then (host ns)
  bool entered_ = false;
  bool errIsTerminal_ = false;
  int columns_ = 80, rows_ = 25;
  CellScreen cells_;
  std::string out_;
  std::vector<std::string> console_;
  std::string earlyInput_;
  FrameStep step_{clock_, options_.HoldFrame};
  std::FILE* err_ = stderr;
};

void Terminal::Size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

bool Terminal::Open(std::string& error) {
  if (options_.FollowMonitor) {
    error = "--refresh=host: only the window follows a monitor's refresh; a terminal has none";
    return false;
  }
  if (options_.StandardOutputTaken) {
    error =
        "--trace=-: the terminal shows the intro on standard output; give the trace a file "
        "(--trace=FILE)";
    return false;
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    error = "standard input and output are not both a terminal";
    return false;
  }
  if (tcgetattr(STDIN_FILENO, &TheRestore.Saved) != 0) {
    error = std::string("cannot read the terminal's modes: ") + std::strerror(errno);
    return false;
  }
  terminfo_ = ReadTerminfo(nullptr);
  if (terminfo_.Known && !terminfo_.Addressable) {
    const char* term = std::getenv("TERM");
    error = std::string("TERM=") + (term ? term : "") +
            ": this terminal cannot move its cursor; use --display=none to run without a "
            "display";
    return false;
  }
  errIsTerminal_ = isatty(STDERR_FILENO) != 0;
  Enter();
  AskTheTerminal();
  input_ = TerminalInput(kitty_);
  Size();
  return true;
}

// Raw mode and the alternate screen, and what gives the terminal back (on a
// signal too).
void Terminal::Enter() {
  termios raw = TheRestore.Saved;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  TheRestore.Raw = raw;
  // The screen is cleared and the cursor homed before the alternate screen is
  // left: where the terminal does not honour it (GNU screen by default), the
  // picture would otherwise stay and the credits begin where its last row
  // ended; where it does, the normal screen comes back as it was.
  const char* restore = "\x1b[0m\x1b[2J\x1b[H\x1b[?7h\x1b[?25h\x1b[?1049l";
  std::strcpy(TheRestore.Sequence, restore);
  TheRestore.Length = std::strlen(restore);
  // Alternate screen, no cursor, no autowrap, cleared.
  const char* enter = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
  std::strcpy(TheRestore.Enter, enter);
  TheRestore.EnterLength = std::strlen(enter);
  // The signal module's handlers give the terminal back from here on.
  Redraw = 0;
  TheRestore.Given = 0;
  TheRestore.Armed = 1;
  host::signals::SetTerminal(GiveBack, TakeBack);
  entered_ = true;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
  WriteAll(enter);
}

// What the terminal can do, from its answers (TerminalQueries): the kitty
// keyboard protocol, where it is asked to report key releases too;
// synchronized output; direct colour. Every terminal answers the last query
// (DA1), and all of them answer within a few tens of milliseconds; one that
// does not is waited for half a second.
void Terminal::AskTheTerminal() {
  WriteAll(TerminalQueries);
  const uint64_t deadline = HostNow() + 500'000'000;
  std::string answer;
  TerminalAnswers answers;
  while (HostNow() < deadline && !answers.Complete) {
    answer += ReadAvailable(20);
    answers = ParseAnswers(answer);
  }
  // Keys typed meanwhile are kept; the answers are dropped by the parser.
  earlyInput_ = answer;
  kitty_ = answers.KittyKeys;
  synchronized_ = answers.SynchronizedOutput;
  const bool utf8 = LocaleIsUtf8();
  screen_ = TerminalScreen(
      ChooseColourDepth(std::getenv("COLORTERM"), terminfo_, answers.DirectColour), utf8);
  if (kitty_) {
    WriteAll("\x1b[>3u");
    std::strcat(TheRestore.Enter, "\x1b[>3u");
    TheRestore.EnterLength = std::strlen(TheRestore.Enter);
    // Back to the terminal's own keyboard protocol too.
    const std::string restore = "\x1b[<u" + std::string(TheRestore.Sequence);
    std::strcpy(TheRestore.Sequence, restore.c_str());
    TheRestore.Length = restore.size();
  }
}

void Terminal::Leave() {
  if (!entered_) return;
  entered_ = false;
  // With the kitty protocol a key held now (Esc, that ended the run) is let go
  // in the protocol's words even once the terminal has its own keys back:
  // its release is waited for (a little), so that it never reaches the shell.
  const uint64_t until = HostNow() + ReleaseWait;
  std::vector<pc::KeyEvent> ignored;
  while (kitty_ && input_.Holding() && HostNow() < until) {
    const std::string bytes = ReadAvailable(20);
    if (!bytes.empty()) input_.Feed(bytes, HostNow(), ignored);
  }
  GiveBack();
  host::signals::ClearTerminal();
  TheRestore.Armed = 0;
  for (const std::string& line : console_) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  console_.clear();
  std::fflush(stdout);
}

void Terminal::OnFrame(pc::Machine& machine, const pc::FrameRecord& frame, const uint8_t* text) {
  const uint64_t now = HostNow();
  std::vector<pc::KeyEvent> actions;
  if (!earlyInput_.empty()) {
    input_.Feed(earlyInput_, now, actions);
    earlyInput_.clear();
  }
  const std::string bytes = ReadAvailable(0);
  if (!bytes.empty()) input_.Feed(bytes, now, actions);
  input_.Tick(now, actions);
  step_.Queue(actions);
  const FrameShown shown = step_.Begin(machine, frame);
  // Ctrl+\ quits, as the terminal's own QUIT character does (raw mode made it
  // a key): SIGQUIT, which puts the terminal back first.
  if (input_.TakeQuit()) raise(SIGQUIT);
  // Ctrl+Z suspends, as the terminal's own SUSP character does: SIGTSTP, which
  // puts the terminal back before the process stops; `fg` takes it again and
  // draws the screen anew.
  if (input_.TakeSuspend()) raise(SIGTSTP);
  // Ctrl+C is the PC's (as on DOS): the last line says so for a while.
  if (input_.TakeInterrupt()) {
    noticeUntil_ = now + NoticeTime;
    screen_.SetNotice(InterruptNotice);
  } else if (noticeUntil_ != 0 && now >= noticeUntil_) {
    noticeUntil_ = 0;
    screen_.SetNotice("");
  }

  out_.clear();
  const bool resized = host::signals::Resized();
  if (resized || Redraw) {
    // A new size, or back from a stop: the screen is drawn again whole.
    Redraw = 0;
    Size();
    out_ += "\x1b[0m\x1b[2J";
    screen_.Invalidate();
  }
  // A held frame keeps its cells; the screen still follows a new size.
  if (shown != FrameShown::Held) FrameCells(frame, text, cells_);
  screen_.Update(cells_, columns_, rows_, out_);
  if (!out_.empty()) {
    // The terminal shows the frame's cells at once, never half drawn (and a
    // signal amid them ends the update before it gives the terminal back).
    if (synchronized_) {
      out_ = "\x1b[?2026h" + out_ + "\x1b[?2026l";
      TheRestore.Synchronizing = 1;
    }
    WriteAll(out_);
    TheRestore.Synchronizing = 0;
  }
  if (shown == FrameShown::Hold) {
    const std::string message =
        "silkscroll: the terminal holds displayed frame " + std::to_string(frame.Number);
    if (errIsTerminal_) {
      Deferred.push_back(message);
    } else {
      host::Report(err_, "%s", message.c_str());
    }
  }
  step_.End();
}

pc::RunResult Terminal::Run(pc::Machine& machine, const std::function<pc::RunResult()>& run,
                            std::FILE* err) {
  err_ = err;
  clock_.RequestSpeed(options_.Speed);
  machine.ConsoleSink = [this](const std::string& line) { console_.push_back(line); };
  machine.AddFrameListener([this, &machine](const pc::FrameRecord& frame, const uint8_t* text) {
    OnFrame(machine, frame, text);
  });
  machine.PollInput = [&machine] {
    if (const int signal = host::signals::StopSignal(); signal != 0)
      machine.PowerOff(std::string("stopped by ") + host::signals::Name(signal));
  };
  pc::RunResult result = run();
  machine.PollInput = nullptr;
  Leave();
  return result;
}

}  // namespace

std::unique_ptr<Frontend> OpenTerminal(const DisplayOptions& options, std::string& error) {
  auto terminal = std::make_unique<Terminal>(options);
  if (!terminal->Open(error)) return nullptr;
  return terminal;
}

}  // namespace frontend
