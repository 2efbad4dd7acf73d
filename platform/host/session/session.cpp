#include "platform/host/session/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "lib/binary_text/binary_text.h"
#include "lib/binary_text/credit_lines.h"
#include "lib/files/input_file.h"
#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/same_file.h"
#include "lib/files/signals.h"
#include "platform/host/frontend/frontend.h"
#include "platform/host/machine/machine.h"
#include "platform/host/record/recording.h"
#include "platform/host/render/renderer.h"
#include "platform/host/runtime.h"
#include "platform/host/session/bus_trace.h"
#include "platform/host/session/display.h"
#include "platform/host/session/exit_status.h"
#include "platform/host/session/key_recorder.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/progress.h"
#include "platform/host/session/trace.h"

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
      error = "silkscroll: --trace: " + error;
      return false;
    }
    path_ = path;
    out_ = file_.Stream();
    return true;
  }
  // Writes a frame's line; false once a write has failed (a reader gone, a
  // full disk, a file size limit), after which the run has no reason to go on.
  bool Line(const pc::FrameRecord& frame) {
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
        error = "silkscroll: --trace=-: standard output could not be written" +
                (failure_.empty() ? std::string() : ": " + failure_);
        return false;
      }
      return true;
    }
    out_ = nullptr;
    const bool committed = file_.Commit(error);
    if (!failure_.empty()) {
      // The reason the write failed, rather than what closing it says.
      error = "silkscroll: --trace: " + path_ + ": " + failure_;
      return false;
    }
    if (!committed) {
      error = "silkscroll: --trace: " + error;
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

// The path a snapshot's frame is written to.
std::string FramePathOf(const Snapshot& s, uint64_t frame) {
  return s.Series ? FramePath(s.Path, frame) : s.Path;
}

// The frame a key script ends the run at: its last Esc press once the intro
// has the keyboard (0: none; an Esc at @0 reaches the BIOS, before the intro
// takes it over). Esc is its name, or its make code 0x01 among bytes sent as
// they stand (as a window's closing writes it: 0x01 0x81).
uint64_t ScriptEnd(const std::vector<pc::ScheduledKey>& keys) {
  uint64_t end = 0;
  for (const pc::ScheduledKey& key : keys) {
    if (key.Frame == 0 || key.What == pc::KeyEvent::Kind::Release) continue;
    bool esc = false;
    if (key.What == pc::KeyEvent::Kind::Press) {
      esc = key.Bytes.size() == 1 && key.Bytes[0] == 0x01;
    } else {
      for (size_t i = 0; i < key.Bytes.size(); ++i)
        esc |= key.Bytes[i] == 0x01 && (i == 0 || key.Bytes[i - 1] != 0xE0);
    }
    if (esc) end = std::max(end, key.Frame);
  }
  return end;
}

// The key script --keys names, read and parsed; false with a message.
bool ReadKeys(const Options& options, std::vector<pc::ScheduledKey>& keys, std::FILE* err) {
  if (options.KeysPath.empty()) return true;
  std::string text, error;
  if (!ReadKeyScript(options.KeysPath, text, error) ||
      !ParseKeyScript(text, options.KeysPath, keys, error)) {
    Report(err, "silkscroll: --keys: %s", error.c_str());
    return false;
  }
  return true;
}

// The picture --picture names, read as the picture tool's pack reads it and
// put into the program's image, `mode` saying how it will be shown; false
// with a message.
bool ReadPicture(const Options& options, std::string& mode, std::FILE* err) {
  ReplacePicture(nullptr);
  if (options.PicturePath.empty()) return true;
  std::string bytes, error;
  static uint8_t cells[picture::IntroCellBytes];
  picture::SauceRecord record;
  // Far more than the cells, their record and the most comment lines it can have.
  constexpr size_t MaxPictureBytes = size_t{1} << 20;
  if (!ReadInputFile(options.PicturePath, MaxPictureBytes, "a picture", bytes, error)) {
    Report(err, "silkscroll: --picture: %s", error.c_str());
    return false;
  }
  if (!picture::ReadIntroPictureFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                     cells, record, error)) {
    Report(err, "silkscroll: --picture: %s: %s", options.PicturePath.c_str(), error.c_str());
    return false;
  }
  ReplacePicture(cells, picture::IceColours(record));
  mode = options.PicturePath + ": " + picture::DescribePictureMode(record);
  return true;
}

// The credit lines --credits names, read as the picture tool's pack reads them
// and put into the program's image; false with a message.
bool ReadCredits(const Options& options, std::FILE* err) {
  ReplaceCredits(nullptr, nullptr);
  if (options.CreditsPath.empty()) return true;
  std::string text, error;
  picture::CreditLines lines;
  if (!ReadInputFile(options.CreditsPath, 1 << 16, "a credits file", text, error)) {
    Report(err, "silkscroll: --credits: %s", error.c_str());
    return false;
  }
  if (!picture::ReadCreditLines(text, lines, error)) {
    Report(err, "silkscroll: --credits: %s: %s", options.CreditsPath.c_str(), error.c_str());
    return false;
  }
  ReplaceCredits(lines[0].c_str(), lines[1].c_str());
  return true;
}

// Two outputs that name one file would leave only one of them (the last
// written), and an output that names the picture or the key script would lose
// it: refused before the run, naming both. Snapshots of one path at several
// frames are one output (the last frame's stays).
bool CheckDistinctOutputs(const Options& options, std::FILE* err) {
  std::vector<NamedPath> outputs, inputs;
  if (!options.TracePath.empty())
    outputs.push_back({"--trace=" + options.TracePath, options.TracePath});
  if (!options.BusTracePath.empty())
    outputs.push_back({"--bus-trace=" + options.BusTracePath, options.BusTracePath});
  if (!options.RecordPath.empty())
    outputs.push_back({"--record=" + options.RecordPath, options.RecordPath});
  if (!options.RecordKeysPath.empty())
    outputs.push_back({"--record-keys=" + options.RecordKeysPath, options.RecordKeysPath});
  std::vector<std::string> snapshots;
  for (const Snapshot& s : options.Snapshots) {
    if (s.Series) continue;
    bool again = false;
    for (const std::string& earlier : snapshots) again = again || SameFile(earlier, s.Path);
    snapshots.push_back(s.Path);
    if (!again) outputs.push_back({"--snapshot=" + s.Path, s.Path});
  }
  if (!options.PicturePath.empty())
    inputs.push_back({"--picture=" + options.PicturePath, options.PicturePath});
  if (!options.KeysPath.empty()) inputs.push_back({"--keys=" + options.KeysPath, options.KeysPath});
  if (!options.CreditsPath.empty())
    inputs.push_back({"--credits=" + options.CreditsPath, options.CreditsPath});
  std::string error;
  if (CheckOutputPaths(outputs, inputs, error)) return true;
  Report(err, "silkscroll: %s", error.c_str());
  return false;
}

// What can be known about the snapshots before the run is checked now: a
// snapshot that cannot be written ends the session before it starts.
bool CheckSnapshots(const Options& options, std::FILE* err) {
  for (const Snapshot& s : options.Snapshots) {
    std::string error;
    const uint64_t last = std::max(s.Frame, s.Last);
    if (options.Frames != 0 && last > options.Frames) {
      Report(err,
             "silkscroll: --snapshot: frame %llu comes after --frames=%llu; %s would not be "
             "written",
             static_cast<unsigned long long>(last), static_cast<unsigned long long>(options.Frames),
             FramePathOf(s, last).c_str());
      return false;
    }
    if (!OutputFile::Check(FramePathOf(s, s.Frame), error)) {
      Report(err, "silkscroll: --snapshot: %s", error.c_str());
      return false;
    }
  }
  return true;
}

// What a run writes besides the screen and the console: the trace, the
// snapshots, the recording (with its progress line) and the recorded keys.
// They are opened before the run, fed by the machine's frame listeners while it
// lasts, and finished after it.
class Outputs {
 public:
  Outputs(const Options& options, std::FILE* err) : options_(options), err_(err) {}

  // Opens the trace, the recorded keys' file and the recording (its file and
  // encoder checked, its temporary file made), before anything is shown;
  // false with a message.
  bool Open() {
    std::string error;
    if (!options_.TracePath.empty() && !trace_.Open(options_.TracePath, error)) {
      Report(err_, "%s", error.c_str());
      return false;
    }
    if (!options_.BusTracePath.empty() && !busTraceOut_.Open(options_.BusTracePath, error)) {
      Report(err_, "silkscroll: --bus-trace: %s", error.c_str());
      return false;
    }
    if (!options_.RecordKeysPath.empty() && !keysOut_.Open(options_.RecordKeysPath, error)) {
      Report(err_, "silkscroll: --record-keys: %s", error.c_str());
      return false;
    }
    if (!options_.RecordPath.empty()) {
      record::RecordingSettings settings;
      settings.Path = options_.RecordPath;
      settings.Width = options_.RecordWidth;
      settings.Height = options_.RecordHeight;
      settings.SquarePixels = options_.SquarePixels;
      settings.Rate = options_.RecordRate;
      settings.Quality = options_.RecordQuality;
      settings.Chroma444 = options_.RecordChroma444;
      settings.TailSeconds = options_.RecordTail;
      // A window or the terminal keeps time: frames the encoder cannot take in
      // time are dropped. Headless, the machine waits for the encoder.
      settings.DropWhenBehind = options_.Display != frontend::DisplayKind::None;
      recording_ = record::Recording::Start(settings, error);
      if (!recording_) {
        Report(err_, "silkscroll: --record: %s", error.c_str());
        return false;
      }
    }
    return true;
  }

  // The frame listeners, in the order they must see each frame; `scriptEnd`
  // is where the key script ends the run (for the progress line).
  void Attach(pc::Machine& machine, bool displayed, uint64_t scriptEnd) {
    if (keysOut_.IsOpen()) AttachKeyRecorder(machine);
    if (!options_.TracePath.empty()) AttachTrace(machine);
    if (busTraceOut_.IsOpen()) AttachBusTrace(machine);
    if (!options_.Snapshots.empty()) AttachSnapshots(machine);
    machine.AddFrameListener(
        [this](const pc::FrameRecord& frame, const uint8_t*) { lastFrame_ = frame.Number; });
    if (recording_) AttachRecording(machine, displayed, scriptEnd);
  }

  // The program has ended (on the machine's thread): the recording's tail
  // begins.
  void ProgramEnded() {
    if (recording_) recording_->ProgramEnded();
  }

  // Headless, after the program ended: the machine stays at DOS's prompt while
  // the recording's tail lasts, then powers off. A stop signal meanwhile ends
  // the tail, and says so.
  void RecordTail(pc::Machine& machine) {
    if (!recording_ || recording_->TailDone() || signals::StopSignal() != 0) return;
    pc::Machine* m = &machine;
    record::Recording* r = recording_.get();
    machine.AddFrameListener([m, r](const pc::FrameRecord&, const uint8_t*) {
      if (r->TailDone()) m->RequestPowerOff("the recording's tail is over");
    });
    const pc::RunResult tail = machine.StayAtPrompt();
    if (signals::StopSignal() == 0 || tail.End != pc::RunResult::Outcome::PoweredOff) return;
    if (progress_) progress_->Clear();
    Report(err_, "silkscroll: %s after the program ended; the recording ends there",
           tail.Message.c_str());
  }

  // The run is over: the progress line goes.
  void RunEnded() {
    if (progress_) progress_->Clear();
  }

  // Finishes every output; false when one could not be written (each says
  // why).
  bool Finish() {
    bool written = FinishTrace();
    written &= FinishBusTrace();
    written &= FinishSnapshots();
    written &= FinishRecording();
    written &= FinishKeys();
    return written;
  }

 private:
  // Key events are written with the frame whose retrace they come at: this
  // listener goes first, before any frontend hands its keys over.
  void AttachKeyRecorder(pc::Machine& machine) {
    machine.AddFrameListener([this](const pc::FrameRecord& frame, const uint8_t*) {
      keyRecorder_.SetFrame(frame.Number);
    });
    machine.Keys().Observer = [this](const pc::KeyEvent& event) { keyRecorder_.Event(event); };
  }

  // From the first frame drawn wholly after the program's first panning write.
  void AttachTrace(pc::Machine& machine) {
    pc::Machine* m = &machine;
    machine.AddFrameListener([this, m](const pc::FrameRecord& frame, const uint8_t*) {
      if (InTrace(m->Display(), frame) && !trace_.Line(frame))
        m->RequestPowerOff("powered off: the trace could not be written");
    });
  }

  // The bus trace is told of the bus's activity as it comes; a write that
  // fails ends the run, as the trace's does.
  void AttachBusTrace(pc::Machine& machine) {
    pc::Machine* m = &machine;
    std::FILE* out = busTraceOut_.Stream();
    busTraceMachine_ = m;
    busTrace_ = std::make_unique<BusTrace>(
        machine.Display(),
        [m, out, this](const char* data, size_t size) {
          errno = 0;
          if (std::fwrite(data, 1, size, out) == size) return true;
          busTraceFailure_ = errno != 0 ? std::strerror(errno) : "a write failed";
          m->RequestPowerOff("powered off: the bus trace could not be written");
          return false;
        },
        Version());
    machine.Activity = busTrace_.get();
  }

  bool FinishBusTrace() {
    if (!busTraceOut_.IsOpen()) return true;
    std::string error;
    bool written = true;
    if (busTrace_) {
      busTraceMachine_->Activity = nullptr;
      written = busTrace_->Finish(busTraceMachine_->Time().Now()) &&
                std::fflush(busTraceOut_.Stream()) == 0;
      if (!written && busTraceFailure_.empty()) busTraceFailure_ = std::strerror(errno);
    }
    if (written)
      written = busTraceOut_.Commit(error);
    else
      busTraceOut_.Abandon();
    if (written) return true;
    Report(err_, "silkscroll: --bus-trace: %s",
           (busTraceFailure_.empty() ? error : options_.BusTracePath + ": " + busTraceFailure_)
               .c_str());
    return false;
  }

  // Snapshots: single frames by number, series by range (in the order given).
  void AttachSnapshots(pc::Machine& machine) {
    for (const Snapshot& s : options_.Snapshots) {
      if (s.Series) {
        series_.push_back(s);
      } else {
        snapshots_.emplace(s.Frame, s.Path);
      }
    }
    pc::Machine* m = &machine;
    machine.AddFrameListener([this, m](const pc::FrameRecord& frame, const uint8_t* text) {
      if (!Snap(frame, text)) m->RequestPowerOff("powered off: a snapshot could not be written");
    });
  }

  // Writes the snapshots of `frame`; false once one could not be written (a
  // full disk): the run stops there, as for the trace, so that no later frame
  // is written after the gap. Each is written whole or not at all.
  bool Snap(const pc::FrameRecord& frame, const uint8_t* text) {
    if (!snapshotError_.empty()) return false;
    const auto [first, last] = snapshots_.equal_range(frame.Number);
    bool inSeries = false;
    for (const Snapshot& s : series_) inSeries |= frame.Number >= s.Frame && frame.Number <= s.Last;
    if (first == last && !inSeries) return true;
    render::Image image;
    render::RenderFrame(frame, text, image);
    const auto write = [&](const std::string& path) {
      std::string error;
      if (snapshotError_.empty() && !render::WritePng(image, path, error))
        snapshotError_ = "silkscroll: --snapshot: " + error;
    };
    for (auto it = first; it != last; ++it) write(it->second);
    for (const Snapshot& s : series_)
      if (frame.Number >= s.Frame && frame.Number <= s.Last) write(FramePath(s.Path, frame.Number));
    if (!snapshotError_.empty()) return false;
    snapshots_.erase(first, last);
    return true;
  }

  // The recording takes every displayed frame; headless on a terminal, a
  // progress line says how far it is.
  void AttachRecording(pc::Machine& machine, bool displayed, uint64_t scriptEnd) {
    pc::Machine* m = &machine;
    record::Recording* r = recording_.get();
    machine.AddFrameListener([m, r](const pc::FrameRecord& frame, const uint8_t* text) {
      r->OnFrame(frame, text, m->Display());
    });
    if (displayed || err_ != stderr || !isatty(STDERR_FILENO)) return;
    const uint64_t total = options_.Frames != 0 ? options_.Frames : scriptEnd;
    progress_ = std::make_unique<ProgressLine>(err_, "recording " + options_.RecordPath, total);
    ProgressLine* p = progress_.get();
    machine.AddFrameListener([p, r](const pc::FrameRecord& frame, const uint8_t*) {
      p->Update(frame.Number, r->Seconds());
    });
  }

  bool FinishTrace() {
    std::string error;
    if (trace_.Close(error)) return true;
    Report(err_, "%s", error.c_str());
    return false;
  }

  bool FinishSnapshots() {
    // After a snapshot that could not be written the run stopped: that is
    // what is said, not each frame the stop left out.
    if (!snapshotError_.empty()) {
      Report(err_, "%s", snapshotError_.c_str());
      return false;
    }
    bool written = true;
    for (const Snapshot& s : series_) {
      if (lastFrame_ >= s.Last) continue;
      Report(err_, "silkscroll: --snapshot: frames %llu-%llu were never displayed; not written",
             static_cast<unsigned long long>(std::max(s.Frame, lastFrame_ + 1)),
             static_cast<unsigned long long>(s.Last));
      written = false;
    }
    for (const auto& [frame, path] : snapshots_) {
      Report(err_, "silkscroll: --snapshot: frame %llu was never displayed; %s not written",
             static_cast<unsigned long long>(frame), path.c_str());
      written = false;
    }
    return written;
  }

  bool FinishRecording() {
    if (!recording_) return true;
    const uint64_t dropped = recording_->FramesDropped();
    std::string error;
    if (!recording_->Finish(error)) {
      Report(err_, "silkscroll: --record: %s", error.c_str());
      return false;
    }
    if (dropped != 0) {
      Report(err_,
             "silkscroll: --record: %s: %llu of %llu frames dropped (the encoder could not keep "
             "up)",
             options_.RecordPath.c_str(), static_cast<unsigned long long>(dropped),
             static_cast<unsigned long long>(dropped + recording_->FramesTaken()));
    }
    return true;
  }

  bool FinishKeys() {
    if (!keysOut_.IsOpen()) return true;
    const std::string script = keyRecorder_.Script();
    std::string error;
    bool written = false;
    if (script.size() > MaxKeyScriptBytes) {
      // --keys would refuse it: a script that cannot be replayed is not written.
      error = options_.RecordKeysPath + ": the key script would be " + SizeText(script.size()) +
              ", longer than the " + SizeText(MaxKeyScriptBytes) + " --keys reads; not written";
      keysOut_.Abandon();
    } else if (std::fwrite(script.data(), 1, script.size(), keysOut_.Stream()) != script.size()) {
      error = options_.RecordKeysPath + ": " + std::strerror(errno);
      keysOut_.Abandon();
    } else {
      written = keysOut_.Commit(error);
    }
    if (!written) Report(err_, "silkscroll: --record-keys: %s", error.c_str());
    return written;
  }

  const Options& options_;
  std::FILE* err_;
  TraceWriter trace_;
  OutputFile busTraceOut_;
  std::unique_ptr<BusTrace> busTrace_;
  pc::Machine* busTraceMachine_ = nullptr;
  std::string busTraceFailure_;
  OutputFile keysOut_;
  KeyRecorder keyRecorder_;
  std::unique_ptr<record::Recording> recording_;
  std::unique_ptr<ProgressLine> progress_;
  std::multimap<uint64_t, std::string> snapshots_;
  std::vector<Snapshot> series_;
  std::string snapshotError_;
  uint64_t lastFrame_ = 0;
};

// Runs the machine: in the display, or headless until the program ends, the
// machine powers off or a stop signal comes.
// The program's end is the recording's (its tail begins).
pc::RunResult Run(pc::Machine& machine, frontend::Frontend* display, Outputs& outputs,
                  std::FILE* err) {
  pc::Machine* running = &machine;
  Outputs* out = &outputs;
  if (display) {
    const pc::RunResult result = display->Run(
        machine,
        [running, out] {
          const pc::RunResult ran = running->Run(StartProgram);
          if (ran.End == pc::RunResult::Outcome::Exited) out->ProgramEnded();
          return ran;
        },
        err);
    for (const std::string& message : display->Deferred) Report(err, "%s", message.c_str());
    return result;
  }
  machine.PollInput = [running] {
    if (const int signal = signals::StopSignal(); signal != 0)
      running->PowerOff(std::string("stopped by ") + signals::Name(signal));
  };
  const pc::RunResult result = machine.Run(StartProgram);
  if (result.End == pc::RunResult::Outcome::Exited) {
    outputs.ProgramEnded();
    outputs.RecordTail(machine);
  }
  return result;
}

}  // namespace

int RunSession(const Options& options, std::FILE* err) {
  std::vector<pc::ScheduledKey> keys;
  std::string pictureMode;
  if (!ReadKeys(options, keys, err) || !ReadPicture(options, pictureMode, err) ||
      !ReadCredits(options, err) || !CheckDistinctOutputs(options, err) ||
      !CheckSnapshots(options, err))
    return ExitBadInput;
  // How the picture given will be shown, once the command line is good.
  if (!pictureMode.empty()) Report(err, "silkscroll: --picture: %s", pictureMode.c_str());

  // From here on SIGINT, SIGTERM and SIGHUP stop the run (signals.h). A stop
  // that comes before the run (while a FIFO output waits for its reader)
  // ends the session by that signal.
  signals::StopScope stops;
  const auto refuse = [](int code) {
    signals::EndByStopSignal();
    return code;
  };
  Outputs outputs(options, err);
  if (!outputs.Open()) return refuse(ExitBadInput);

  // A window or the terminal runs the machine on the host's real clock; without
  // a display it runs on the virtual clock, as fast as it can.
  std::unique_ptr<frontend::Frontend> display;
  if (options.Display != frontend::DisplayKind::None) {
    std::string error;
    display = OpenDisplay(options, error);
    if (!display) {
      Report(err, "silkscroll: %s", error.c_str());
      return refuse(ExitBadInput);
    }
  } else if (options.Frames == 0 && ScriptEnd(keys) == 0) {
    Report(err,
           "silkscroll: no --frames and no Esc in a key script: the machine runs until the "
           "program ends");
  }

  pc::MachineConfig config;
  config.Adapter = options.Adapter;
  config.PowerOffAfterFrame = options.Frames;
  config.DosBreakChecking = options.DosBreak;
  pc::VirtualClock virtualClock;
  pc::Clock& clock = display ? static_cast<pc::Clock&>(display->Clock()) : virtualClock;
  auto machine = std::make_unique<pc::Machine>(config, clock);
  // With the trace on standard output (--trace=-) standard output is the
  // trace's alone: the DOS console's lines go to standard error.
  if (options.TracePath == "-") {
    machine->ConsoleSink = [err](const std::string& line) {
      std::fwrite(line.data(), 1, line.size(), err);
      std::fputc('\n', err);
      std::fflush(err);
    };
  }
  const uint64_t scriptEnd = ScriptEnd(keys);
  machine->ScheduleKeys(std::move(keys));
  outputs.Attach(*machine, display != nullptr, scriptEnd);

  const pc::RunResult result = Run(*machine, display.get(), outputs, err);
  outputs.RunEnded();
  int code = RunExitCode(result);
  const std::string ending = RunEndMessage(result);
  if (!ending.empty()) Report(err, "%s", ending.c_str());
  // An output file that could not be written is the run's result, whatever the
  // program's own code or a power-off; only a crash of the machine says more.
  if (!outputs.Finish() && code != ExitFault) code = ExitOutputFailed;
  signals::EndByStopSignal();
  return code;
}

}  // namespace host
