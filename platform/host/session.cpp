#include "platform/host/session.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/host/fatal_signal.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/key_script.h"
#include "platform/host/machine/machine.h"
#include "platform/host/output_file.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"
#include "platform/host/trace.h"

namespace host {

namespace {

constexpr int ExitOutputFailed = 1;
constexpr int ExitBadInput = 2;
constexpr int ExitPoweredOff = 3;
constexpr int ExitFault = 4;

// The trace goes to standard output as it comes, or through an OutputFile.
class TraceWriter {
 public:
  bool Open(const std::string& path, std::string& error) {
    if (path == "-") {
      out_ = stdout;
      return true;
    }
    if (!file_.Open(path, error)) {
      error = "intro: --trace: " + error;
      return false;
    }
    out_ = file_.Stream();
    return true;
  }
  void Line(const FrameRecord& frame) {
    std::fprintf(out_, "%s\n", TraceLine(frame).c_str());
    if (out_ == stdout) std::fflush(stdout);
  }
  bool Close(std::string& error) {
    if (!out_) return true;
    if (out_ == stdout) {
      out_ = nullptr;
      if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        error = "intro: --trace=-: standard output could not be written";
        return false;
      }
      return true;
    }
    out_ = nullptr;
    if (!file_.Commit(error)) {
      error = "intro: --trace: " + error;
      return false;
    }
    return true;
  }

 private:
  OutputFile file_;
  std::FILE* out_ = nullptr;
};

// Signals while the session lasts. SIGINT, SIGTERM and SIGHUP ask a headless
// run to stop: the machine powers off at its next platform operation, the
// output files are finished (the trace then holds every frame up to there),
// and the signal is raised again at the end so that the exit status is the
// signal's. A second one, and any other signal that ends the process, removes
// the output files' temporaries first and then ends it: what stood at their
// paths stays as it was. (A window and the terminal take SIGINT, SIGTERM and
// SIGHUP themselves.)
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int EndSignals[] = {SIGQUIT, SIGILL,  SIGABRT,   SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV, SIGUSR2,   SIGPIPE, SIGALRM,
                              SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS};
struct sigaction Previous[NSIG];
volatile sig_atomic_t StopRequested = 0;

void OnEnd(int signal, siginfo_t* info, void*) {
  RemoveTemporaryFiles();
  EndBySignal(signal, info, Previous[signal]);
}

void OnStop(int signal, siginfo_t* info, void*) {
  if (StopRequested != 0) {
    OnEnd(signal, info, nullptr);
    return;
  }
  StopRequested = signal;
}

class SessionSignals {
 public:
  explicit SessionSignals(bool headless) : headless_(headless) {
    StopRequested = 0;
    for (int s : EndSignals) Install(s, OnEnd);
    if (headless_)
      for (int s : StopSignals) Install(s, OnStop);
  }
  ~SessionSignals() {
    for (int s : EndSignals) sigaction(s, &Previous[s], nullptr);
    if (headless_)
      for (int s : StopSignals) sigaction(s, &Previous[s], nullptr);
  }
  // Raises a stop signal that came, now that everything is finished.
  void RaisePending() {
    const int signal = StopRequested;
    if (signal == 0) return;
    std::fflush(nullptr);
    EndBySignal(signal, nullptr, Previous[signal]);
  }

 private:
  static void Install(int signal, void (*handler)(int, siginfo_t*, void*)) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &Previous[signal]);
  }
  bool headless_;
};

const char* SignalName(int signal) {
  return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
}

// Whether a key script ends the run: Esc pressed once the intro has the
// keyboard (an Esc at @0 reaches the BIOS, before the intro takes it over).
bool PressesEsc(const std::vector<ScheduledKey>& keys) {
  for (const ScheduledKey& key : keys)
    if (key.Frame >= 1 && key.What != ScheduledKey::Action::Up && key.Bytes.size() == 1 &&
        key.Bytes[0] == 0x01)
      return true;
  return false;
}

}  // namespace

int RunSession(const Options& options, std::FILE* err) {
  std::vector<ScheduledKey> keys;
  if (!options.KeysPath.empty()) {
    std::string text, error;
    if (!ReadKeyScript(options.KeysPath, text, error) ||
        !ParseKeyScript(text, options.KeysPath, keys, error)) {
      std::fprintf(err, "intro: --keys: %s\n", error.c_str());
      return ExitBadInput;
    }
  }

  // What can be known about the output files before the run is checked now:
  // a trace or snapshot that cannot be written ends the session before it
  // starts.
  for (const Snapshot& s : options.Snapshots) {
    std::string error;
    if (options.Frames != 0 && s.Frame > options.Frames) {
      std::fprintf(err,
                   "intro: --snapshot: frame %llu comes after --frames=%llu; %s would not be "
                   "written\n",
                   static_cast<unsigned long long>(s.Frame),
                   static_cast<unsigned long long>(options.Frames), s.Path.c_str());
      return ExitBadInput;
    }
    if (!OutputFile::Check(s.Path, error)) {
      std::fprintf(err, "intro: --snapshot: %s\n", error.c_str());
      return ExitBadInput;
    }
  }
  SessionSignals signals(options.Display == "none");
  TraceWriter trace;
  if (!options.TracePath.empty()) {
    std::string error;
    if (!trace.Open(options.TracePath, error)) {
      std::fprintf(err, "%s\n", error.c_str());
      return ExitBadInput;
    }
  }

  // A window or the terminal runs the machine on the host's real clock; without
  // a display it runs on the virtual clock, as fast as it can.
  std::unique_ptr<frontend::Frontend> display;
  if (options.Display != "none") {
    frontend::DisplayOptions displayOptions;
    displayOptions.Display = options.Display;
    displayOptions.SquarePixels = options.SquarePixels;
    displayOptions.FollowMonitor = options.FollowMonitor;
    displayOptions.HoldFrame = options.HoldFrame;
    displayOptions.StandardOutputTaken = options.TracePath == "-";
    displayOptions.NearestFilter = options.NearestFilter;
    displayOptions.Scale = options.Scale;
    displayOptions.Speed = options.Speed;
    displayOptions.ExitAtEnd = options.ExitAtEnd;
    std::string error;
    display = frontend::OpenDisplay(displayOptions, error);
    if (!display) {
      std::fprintf(err, "intro: %s\n", error.c_str());
      return ExitBadInput;
    }
  } else if (options.Frames == 0 && !PressesEsc(keys)) {
    std::fprintf(err,
                 "intro: no --frames and no Esc in a key script: the machine runs until the "
                 "program ends\n");
  }

  MachineConfig config;
  config.Adapter = options.Adapter;
  config.PowerOffAfterFrame = options.Frames;
  config.DosBreakChecking = options.DosBreak;
  VirtualClock virtualClock;
  Clock& clock = display ? static_cast<Clock&>(display->Clock()) : virtualClock;
  auto machine = std::make_unique<Machine>(config, clock);
  machine->ScheduleKeys(keys);

  if (!options.TracePath.empty()) {
    // From the first frame drawn wholly after the program's first panning write.
    Machine* m = machine.get();
    machine->AddFrameListener([m, &trace](const FrameRecord& frame, const uint8_t*) {
      if (InTrace(m->Display(), frame)) trace.Line(frame);
    });
  }

  std::multimap<uint64_t, std::string> snapshots;
  for (const Snapshot& s : options.Snapshots) snapshots.emplace(s.Frame, s.Path);
  std::string snapshotError;
  if (!snapshots.empty()) {
    machine->AddFrameListener(
        [&snapshots, &snapshotError](const FrameRecord& frame, const uint8_t* text) {
          const auto [first, last] = snapshots.equal_range(frame.Number);
          if (first == last) return;
          render::Image image;
          render::RenderFrame(frame, text, image);
          for (auto it = first; it != last; ++it) {
            std::string error;
            if (!render::WritePng(image, it->second, error) && snapshotError.empty())
              snapshotError = "intro: --snapshot: " + error;
          }
          snapshots.erase(first, last);
        });
  }

  RunResult result;
  if (display) {
    Machine* running = machine.get();
    result = display->Run(
        *machine, [running] { return running->Run(StartProgram); }, err);
    for (const std::string& message : display->Deferred) std::fprintf(err, "%s\n", message.c_str());
  } else {
    Machine* running = machine.get();
    machine->PollInput = [running] {
      if (StopRequested != 0)
        running->PowerOff(std::string("stopped by ") + SignalName(StopRequested));
    };
    result = machine->Run(StartProgram);
  }

  int code = 0;
  switch (result.End) {
    case RunResult::Outcome::Exited:
      code = result.ExitCode;
      break;
    case RunResult::Outcome::PoweredOff:
      std::fprintf(err, "intro: %s; the program had not ended\n", result.Message.c_str());
      code = ExitPoweredOff;
      break;
    case RunResult::Outcome::Faulted:
      std::fprintf(err, "intro: the program crashed the machine: %s\n", result.Message.c_str());
      code = ExitFault;
      break;
  }
  // An output file that could not be written is the run's result, whatever the
  // program's own code or a power-off; only a crash of the machine says more.
  bool outputFailed = false;
  std::string error;
  if (!trace.Close(error)) {
    std::fprintf(err, "%s\n", error.c_str());
    outputFailed = true;
  }
  for (const auto& [frame, path] : snapshots) {
    std::fprintf(err, "intro: --snapshot: frame %llu was never displayed; %s not written\n",
                 static_cast<unsigned long long>(frame), path.c_str());
    outputFailed = true;
  }
  if (!snapshotError.empty()) {
    std::fprintf(err, "%s\n", snapshotError.c_str());
    outputFailed = true;
  }
  if (outputFailed && code != ExitFault) code = ExitOutputFailed;
  signals.RaisePending();
  return code;
}

}  // namespace host
