#include "platform/host/session.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/host/exit_status.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/input_file.h"
#include "platform/host/key_recorder.h"
#include "platform/host/key_script.h"
#include "platform/host/machine/machine.h"
#include "platform/host/message_text.h"
#include "platform/host/output_file.h"
#include "platform/host/progress.h"
#include "platform/host/record/recording.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"
#include "platform/host/signals.h"
#include "platform/host/trace.h"

namespace host {

namespace {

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
    path_ = path;
    out_ = file_.Stream();
    return true;
  }
  // Writes a frame's line; false once a write has failed (a reader gone, a
  // full disk, a file size limit), after which the run has no reason to go on.
  bool Line(const FrameRecord& frame) {
    errno = 0;
    std::fprintf(out_, "%s\n", TraceLine(frame).c_str());
    if (out_ == stdout) std::fflush(stdout);
    if (std::ferror(out_) == 0) return true;
    if (failure_.empty()) failure_ = errno != 0 ? std::strerror(errno) : "a write failed";
    return false;
  }
  bool Close(std::string& error) {
    if (!out_) return true;
    if (out_ == stdout) {
      out_ = nullptr;
      if (std::fflush(stdout) != 0 || std::ferror(stdout) || !failure_.empty()) {
        error = "intro: --trace=-: standard output could not be written" +
                (failure_.empty() ? std::string() : ": " + failure_);
        return false;
      }
      return true;
    }
    out_ = nullptr;
    const bool committed = file_.Commit(error);
    if (!failure_.empty()) {
      // The reason the write failed, rather than what closing it says.
      error = "intro: --trace: " + path_ + ": " + failure_;
      return false;
    }
    if (!committed) {
      error = "intro: --trace: " + error;
      return false;
    }
    return true;
  }

 private:
  OutputFile file_;
  std::FILE* out_ = nullptr;
  std::string path_;
  std::string failure_;  // why the first failed write failed
};

// Whether a key script ends the run: Esc pressed once the intro has the
// keyboard (an Esc at @0 reaches the BIOS, before the intro takes it over).
bool PressesEsc(const std::vector<ScheduledKey>& keys) {
  for (const ScheduledKey& key : keys)
    if (key.Frame >= 1 && key.What != ScheduledKey::Action::Up && key.Bytes.size() == 1 &&
        key.Bytes[0] == 0x01)
      return true;
  return false;
}

// The path a snapshot's frame is written to.
std::string FramePathOf(const Snapshot& s, uint64_t frame) {
  return s.Series ? FramePath(s.Path, frame) : s.Path;
}

// The frame a key script ends the run at: its last Esc press (0: none).
uint64_t ScriptEnd(const std::vector<ScheduledKey>& keys) {
  uint64_t end = 0;
  for (const ScheduledKey& key : keys)
    if (key.Frame >= 1 && key.What != ScheduledKey::Action::Up && key.Bytes.size() == 1 &&
        key.Bytes[0] == 0x01)
      end = std::max(end, key.Frame);
  return end;
}

}  // namespace

int RunSession(const Options& options, std::FILE* err) {
  std::vector<ScheduledKey> keys;
  if (!options.KeysPath.empty()) {
    std::string text, error;
    if (!ReadKeyScript(options.KeysPath, text, error) ||
        !ParseKeyScript(text, options.KeysPath, keys, error)) {
      Report(err, "intro: --keys: %s", error.c_str());
      return ExitBadInput;
    }
  }

  // What can be known about the output files before the run is checked now:
  // a trace or snapshot that cannot be written ends the session before it
  // starts.
  for (const Snapshot& s : options.Snapshots) {
    std::string error;
    const uint64_t last = std::max(s.Frame, s.Last);
    if (options.Frames != 0 && last > options.Frames) {
      Report(err,
             "intro: --snapshot: frame %llu comes after --frames=%llu; %s would not be "
             "written",
             static_cast<unsigned long long>(last), static_cast<unsigned long long>(options.Frames),
             FramePathOf(s, last).c_str());
      return ExitBadInput;
    }
    if (!OutputFile::Check(FramePathOf(s, s.Frame), error)) {
      Report(err, "intro: --snapshot: %s", error.c_str());
      return ExitBadInput;
    }
  }
  // From here on SIGINT, SIGTERM and SIGHUP stop the run (signals.h). A stop
  // that comes before the run (while a FIFO output waits for its reader)
  // ends the session by that signal.
  signals::StopScope stops;
  const auto refuse = [](int code) {
    signals::EndByStopSignal();
    return code;
  };
  TraceWriter trace;
  if (!options.TracePath.empty()) {
    std::string error;
    if (!trace.Open(options.TracePath, error)) {
      Report(err, "%s", error.c_str());
      return refuse(ExitBadInput);
    }
  }
  OutputFile keysOut;
  KeyRecorder keyRecorder;
  if (!options.RecordKeysPath.empty()) {
    std::string error;
    if (!keysOut.Open(options.RecordKeysPath, error)) {
      Report(err, "intro: --record-keys: %s", error.c_str());
      return refuse(ExitBadInput);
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
      Report(err, "intro: --record: %s", error.c_str());
      return refuse(ExitBadInput);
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
      Report(err, "intro: %s", error.c_str());
      return refuse(ExitBadInput);
    }
  } else if (options.Frames == 0 && !PressesEsc(keys)) {
    Report(err,
           "intro: no --frames and no Esc in a key script: the machine runs until the "
           "program ends");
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

  if (!options.TracePath.empty()) {
    // From the first frame drawn wholly after the program's first panning write.
    Machine* m = machine.get();
    machine->AddFrameListener([m, &trace](const FrameRecord& frame, const uint8_t*) {
      if (InTrace(m->Display(), frame) && !trace.Line(frame))
        m->RequestPowerOff("powered off: the trace could not be written");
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
    if (!display && err == stderr && isatty(STDERR_FILENO)) {
      const uint64_t total = options.Frames != 0 ? options.Frames : ScriptEnd(keys);
      progress = std::make_unique<ProgressLine>(err, "recording " + options.RecordPath, total);
      ProgressLine* p = progress.get();
      machine->AddFrameListener([p, r](const FrameRecord& frame, const uint8_t*) {
        p->Update(frame.Number, r->Seconds());
      });
    }
  }

  RunResult result;
  if (display) {
    Machine* running = machine.get();
    result = display->Run(
        *machine, [running] { return running->Run(StartProgram); }, err);
    for (const std::string& message : display->Deferred) Report(err, "%s", message.c_str());
  } else {
    Machine* running = machine.get();
    machine->PollInput = [running] {
      if (const int signal = signals::StopSignal(); signal != 0)
        running->PowerOff(std::string("stopped by ") + signals::Name(signal));
    };
    result = machine->Run(StartProgram);
  }
  if (progress) progress->Clear();

  int code = RunExitCode(result);
  const std::string ending = RunEndMessage(result);
  if (!ending.empty()) Report(err, "%s", ending.c_str());
  // An output file that could not be written is the run's result, whatever the
  // program's own code or a power-off; only a crash of the machine says more.
  bool outputFailed = false;
  std::string error;
  if (!trace.Close(error)) {
    Report(err, "%s", error.c_str());
    outputFailed = true;
  }
  for (const Snapshot& s : series) {
    if (lastFrame >= s.Last) continue;
    Report(err, "intro: --snapshot: frames %llu-%llu were never displayed; not written",
           static_cast<unsigned long long>(std::max(s.Frame, lastFrame + 1)),
           static_cast<unsigned long long>(s.Last));
    outputFailed = true;
  }
  for (const auto& [frame, path] : snapshots) {
    Report(err, "intro: --snapshot: frame %llu was never displayed; %s not written",
           static_cast<unsigned long long>(frame), path.c_str());
    outputFailed = true;
  }
  if (!snapshotError.empty()) {
    Report(err, "%s", snapshotError.c_str());
    outputFailed = true;
  }
  if (recording) {
    const uint64_t dropped = recording->FramesDropped();
    if (!recording->Finish(error)) {
      Report(err, "intro: --record: %s", error.c_str());
      outputFailed = true;
    } else if (dropped != 0) {
      Report(err,
             "intro: --record: %s: %llu of %llu frames dropped (the encoder could not keep "
             "up)",
             options.RecordPath.c_str(), static_cast<unsigned long long>(dropped),
             static_cast<unsigned long long>(dropped + recording->FramesTaken()));
    }
  }
  if (keysOut.IsOpen()) {
    const std::string script = keyRecorder.Script();
    bool written = false;
    if (script.size() > MaxKeyScriptBytes) {
      // --keys would refuse it: a script that cannot be replayed is not written.
      error = options.RecordKeysPath + ": the key script would be " + SizeText(script.size()) +
              ", longer than the " + SizeText(MaxKeyScriptBytes) + " --keys reads; not written";
      keysOut.Abandon();
    } else if (std::fwrite(script.data(), 1, script.size(), keysOut.Stream()) != script.size()) {
      error = options.RecordKeysPath + ": " + std::strerror(errno);
      keysOut.Abandon();
    } else {
      written = keysOut.Commit(error);
    }
    if (!written) {
      Report(err, "intro: --record-keys: %s", error.c_str());
      outputFailed = true;
    }
  }
  if (outputFailed && code != ExitFault) code = ExitOutputFailed;
  signals::EndByStopSignal();
  return code;
}

}  // namespace host
