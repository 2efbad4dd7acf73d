#include "platform/host/session.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/host/frontend/frontend.h"
#include "platform/host/key_recorder.h"
#include "platform/host/key_script.h"
#include "platform/host/machine/machine.h"
#include "platform/host/progress.h"
#include "platform/host/record/output.h"
#include "platform/host/record/recording.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"
#include "platform/host/trace.h"

namespace host {

namespace {

constexpr int ExitBadInput = 2;
constexpr int ExitPoweredOff = 3;
constexpr int ExitFault = 4;

bool ReadFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  return true;
}

// The trace goes to standard output as it comes, or to a file that appears
// whole once the run is over.
class TraceWriter {
 public:
  bool Open(const std::string& path, std::string& error) {
    path_ = path;
    if (path == "-") {
      out_ = stdout;
      return true;
    }
    partial_ = path + ".partial";
    out_ = std::fopen(partial_.c_str(), "w");
    if (!out_) {
      error = "intro: --trace: " + path + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }
  void Line(const FrameRecord& frame) {
    std::fprintf(out_, "%s\n", TraceLine(frame).c_str());
    if (out_ == stdout) std::fflush(stdout);
  }
  bool Close(std::string& error) {
    if (!out_ || out_ == stdout) return true;
    const bool ok = std::fclose(out_) == 0;
    out_ = nullptr;
    if (!ok || std::rename(partial_.c_str(), path_.c_str()) != 0) {
      error = "intro: --trace: " + path_ + ": " + std::strerror(errno);
      std::remove(partial_.c_str());
      return false;
    }
    return true;
  }
  ~TraceWriter() {
    if (out_ && out_ != stdout) {
      std::fclose(out_);
      std::remove(partial_.c_str());
    }
  }

 private:
  std::string path_, partial_;
  std::FILE* out_ = nullptr;
};

// SIGINT and SIGTERM during a headless recording stop the run at the
// machine's next platform operation, so that the recording so far is finished
// and playable; the signal is raised again once everything is done, so that
// the exit status is the signal's. A second one ends the process at once.
volatile sig_atomic_t StopSignal = 0;
struct sigaction PreviousAction[NSIG];

void OnStopSignal(int signal) {
  if (StopSignal != 0) {
    sigaction(signal, &PreviousAction[signal], nullptr);
    raise(signal);
    return;
  }
  StopSignal = signal;
}

class StopSignals {
 public:
  explicit StopSignals(bool active) : active_(active) {
    if (!active_) return;
    StopSignal = 0;
    for (int s : {SIGINT, SIGTERM}) {
      struct sigaction action {};
      action.sa_handler = OnStopSignal;
      sigemptyset(&action.sa_mask);
      sigaction(s, &action, &PreviousAction[s]);
    }
  }
  ~StopSignals() {
    if (!active_) return;
    for (int s : {SIGINT, SIGTERM}) sigaction(s, &PreviousAction[s], nullptr);
  }
  static const char* Pending() {
    return StopSignal == SIGINT ? "SIGINT" : StopSignal == SIGTERM ? "SIGTERM" : nullptr;
  }
  // Raises the signal that stopped the run, with the action it had before.
  void RaisePending() {
    if (!active_ || StopSignal == 0) return;
    const int signal = StopSignal;
    for (int s : {SIGINT, SIGTERM}) sigaction(s, &PreviousAction[s], nullptr);
    active_ = false;
    raise(signal);
  }

 private:
  bool active_;
};

// The frame a key script ends the run at: its last Esc press (0: none).
uint64_t ScriptEnd(const std::vector<ScheduledKey>& keys) {
  uint64_t end = 0;
  for (const ScheduledKey& key : keys)
    if (key.What != ScheduledKey::Action::Up && key.Bytes == std::vector<uint8_t>{0x01})
      end = std::max(end, key.Frame);
  return end;
}

}  // namespace

int RunSession(const Options& options, std::FILE* err) {
  std::vector<ScheduledKey> keys;
  if (!options.KeysPath.empty()) {
    std::string text, error;
    if (!ReadFile(options.KeysPath, text, error) ||
        !ParseKeyScript(text, options.KeysPath, keys, error)) {
      std::fprintf(err, "intro: --keys: %s\n", error.c_str());
      return ExitBadInput;
    }
  }

  // The recording's file and encoder are checked, and its temporary file made,
  // before anything is shown.
  std::unique_ptr<record::Recording> recording;
  if (!options.RecordPath.empty()) {
    record::RecordingSettings settings;
    settings.Path = options.RecordPath;
    settings.Width = options.RecordWidth;
    settings.Height = options.RecordHeight;
    settings.SquarePixels = options.SquarePixels;
    // A window or the terminal keeps time: frames the encoder cannot take in
    // time are dropped. Headless, the machine waits for the encoder.
    settings.DropWhenBehind = options.Display != "none";
    std::string error;
    recording = record::Recording::Start(settings, error);
    if (!recording) {
      std::fprintf(err, "intro: --record: %s\n", error.c_str());
      return ExitBadInput;
    }
  }
  record::Output keysOut;
  KeyRecorder keyRecorder;
  if (!options.RecordKeysPath.empty()) {
    std::string error;
    if (!keysOut.Open(options.RecordKeysPath, error)) {
      std::fprintf(err, "intro: --record-keys: %s\n", error.c_str());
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
    std::string error;
    display = frontend::OpenDisplay(displayOptions, error);
    if (!display) {
      std::fprintf(err, "intro: %s\n", error.c_str());
      return ExitBadInput;
    }
  }

  MachineConfig config;
  config.Adapter = options.Adapter;
  config.PowerOffAfterFrame = options.Frames;
  config.DosBreakChecking = options.DosBreak;
  VirtualClock virtualClock;
  Clock& clock = display ? static_cast<Clock&>(display->Clock()) : virtualClock;
  auto machine = std::make_unique<Machine>(config, clock);
  machine->ScheduleKeys(keys);

  // Key events are written with the frame whose retrace they come at: this
  // listener goes first, before any frontend hands its keys over.
  if (!options.RecordKeysPath.empty()) {
    machine->AddFrameListener([&keyRecorder](const FrameRecord& frame, const uint8_t*) {
      keyRecorder.SetFrame(frame.Number);
    });
    machine->Keys().Observer = [&keyRecorder](Keyboard::Event what,
                                              const std::vector<uint8_t>& bytes) {
      keyRecorder.Event(what, bytes);
    };
  }

  TraceWriter trace;
  if (!options.TracePath.empty()) {
    std::string error;
    if (!trace.Open(options.TracePath, error)) {
      std::fprintf(err, "%s\n", error.c_str());
      return ExitBadInput;
    }
    Machine* m = machine.get();
    machine->AddFrameListener([m, &trace](const FrameRecord& frame, const uint8_t*) {
      if (InTrace(m->Display(), frame)) trace.Line(frame);
    });
  }

  // Snapshots: single frames by number, series by range (in the order given).
  std::multimap<uint64_t, std::string> snapshots;
  std::vector<Snapshot> series;
  for (const Snapshot& s : options.Snapshots) {
    if (s.Series) {
      series.push_back(s);
    } else {
      snapshots.emplace(s.Frame, s.Path);
    }
  }
  uint64_t lastFrame = 0;
  std::string snapshotError;
  if (!options.Snapshots.empty()) {
    machine->AddFrameListener(
        [&snapshots, &series, &snapshotError](const FrameRecord& frame, const uint8_t* text) {
          const auto [first, last] = snapshots.equal_range(frame.Number);
          bool inSeries = false;
          for (const Snapshot& s : series)
            inSeries |= frame.Number >= s.Frame && frame.Number <= s.Last;
          if (first == last && !inSeries) return;
          render::Image image;
          render::RenderFrame(frame, text, image);
          const auto write = [&](const std::string& path) {
            std::string error;
            if (!render::WritePng(image, path, error) && snapshotError.empty())
              snapshotError = "intro: --snapshot: " + error;
          };
          for (auto it = first; it != last; ++it) write(it->second);
          for (const Snapshot& s : series)
            if (frame.Number >= s.Frame && frame.Number <= s.Last)
              write(FramePath(s.Path, frame.Number));
          snapshots.erase(first, last);
        });
  }
  machine->AddFrameListener(
      [&lastFrame](const FrameRecord& frame, const uint8_t*) { lastFrame = frame.Number; });

  // The recording takes every displayed frame; headless on a terminal, a
  // progress line says how far it is.
  std::unique_ptr<ProgressLine> progress;
  if (recording) {
    Machine* m = machine.get();
    record::Recording* r = recording.get();
    machine->AddFrameListener([m, r](const FrameRecord& frame, const uint8_t* text) {
      r->OnFrame(frame, text, m->Display());
    });
    if (!display && isatty(STDERR_FILENO) && err == stderr) {
      const uint64_t total = options.Frames != 0 ? options.Frames : ScriptEnd(keys);
      progress = std::make_unique<ProgressLine>(err, "recording " + options.RecordPath, total);
      ProgressLine* p = progress.get();
      machine->AddFrameListener([p, r](const FrameRecord& frame, const uint8_t*) {
        p->Update(frame.Number, r->Seconds());
      });
    }
  }
  StopSignals stopSignals(!display && recording != nullptr);
  if (!display && recording) {
    Machine* m = machine.get();
    machine->PollInput = [m] {
      if (const char* name = StopSignals::Pending()) m->PowerOff(std::string("stopped by ") + name);
    };
  }

  RunResult result;
  if (display) {
    Machine* running = machine.get();
    result = display->Run(
        *machine, [running] { return running->Run(StartProgram); }, err);
    for (const std::string& message : display->Deferred) std::fprintf(err, "%s\n", message.c_str());
  } else {
    result = machine->Run(StartProgram);
  }
  if (progress) progress->Clear();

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
  std::string error;
  if (!trace.Close(error)) {
    std::fprintf(err, "%s\n", error.c_str());
    if (code == 0) code = 1;
  }
  for (const Snapshot& s : series) {
    if (lastFrame >= s.Last) continue;
    std::fprintf(err, "intro: --snapshot: frames %llu-%llu were never displayed; not written\n",
                 static_cast<unsigned long long>(std::max(s.Frame, lastFrame + 1)),
                 static_cast<unsigned long long>(s.Last));
    if (code == 0) code = 1;
  }
  for (const auto& [frame, path] : snapshots) {
    std::fprintf(err, "intro: --snapshot: frame %llu was never displayed; %s not written\n",
                 static_cast<unsigned long long>(frame), path.c_str());
    if (code == 0) code = 1;
  }
  if (!snapshotError.empty()) {
    std::fprintf(err, "%s\n", snapshotError.c_str());
    if (code == 0) code = 1;
  }
  // A recording that failed is an error even when --frames ended the run.
  if (recording) {
    const uint64_t dropped = recording->FramesDropped();
    if (!recording->Finish(error)) {
      std::fprintf(err, "intro: --record: %s\n", error.c_str());
      if (code == 0 || code == ExitPoweredOff) code = 1;
    } else if (dropped != 0) {
      std::fprintf(err,
                   "intro: --record: %s: %llu of %llu frames dropped (the encoder could not keep "
                   "up)\n",
                   options.RecordPath.c_str(), static_cast<unsigned long long>(dropped),
                   static_cast<unsigned long long>(dropped + recording->FramesTaken()));
    }
  }
  if (!options.RecordKeysPath.empty()) {
    const std::string script = keyRecorder.Script();
    if (std::fwrite(script.data(), 1, script.size(), keysOut.Stream()) != script.size() ||
        !keysOut.Commit(error)) {
      if (error.empty()) error = options.RecordKeysPath + ": " + std::strerror(errno);
      std::fprintf(err, "intro: --record-keys: %s\n", error.c_str());
      keysOut.Abandon();
      if (code == 0 || code == ExitPoweredOff) code = 1;
    }
  }
  stopSignals.RaisePending();
  return code;
}

}  // namespace host
