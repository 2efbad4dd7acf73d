#include "platform/host/session.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/host/frontend/frontend.h"
#include "platform/host/key_script.h"
#include "platform/host/machine/machine.h"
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
  std::string error;
  if (!trace.Close(error)) {
    std::fprintf(err, "%s\n", error.c_str());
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
  return code;
}

}  // namespace host
