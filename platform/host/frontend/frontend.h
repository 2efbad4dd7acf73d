// Where the emulated display and keyboard meet a person: a window or the
// terminal, on the host's real clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/frontend/display_kind.h"
#include "platform/host/frontend/real_time_clock.h"
#include "platform/host/machine/machine.h"

namespace frontend {

struct DisplayOptions {
  DisplayKind Display = DisplayKind::Auto;  // not None: headless runs have no display
  bool SquarePixels = false;                // else 4:3 as on a CRT
  bool FollowMonitor = false;               // --refresh=host
  uint64_t HoldFrame = 0;                   // keep showing this displayed frame (0: none)
  bool StandardOutputTaken = false;         // standard output carries the trace (--trace=-)
  bool NearestFilter = false;               // scale the window's picture nearest (else sharp)
  int Scale = 0;                            // the window this many times the picture (0: what fits)
  double Speed = 1.0;                       // machine time per host time
  bool ExitAtEnd = false;                   // the window closes when the program ends
  // The program's motion state, for the x-ray view (none: not shown).
  std::function<pc::ProgramMotion()> ReadMotion;
};

class Frontend {
 public:
  virtual ~Frontend() = default;

  // The machine's clock while this display shows it.
  RealTimeClock& Clock() { return clock_; }

  // Attaches the display to `machine` and calls `run` (which runs it) until it
  // returns; returns its result. Messages go to `err`.
  virtual pc::RunResult Run(pc::Machine& machine, const std::function<pc::RunResult()>& run,
                            std::FILE* err) = 0;

  // Messages of the run that could not be shown while it lasted, in order.
  std::vector<std::string> Deferred;

 protected:
  RealTimeClock clock_;
};

std::unique_ptr<Frontend> OpenWindow(const DisplayOptions& options, std::string& error);
std::unique_ptr<Frontend> OpenTerminal(const DisplayOptions& options, std::string& error);

}  // namespace frontend
