/*
 * Translates the run's options into the frontend's own and opens the display they select. An
 * explicit window or terminal is tried alone, with its error passed on; only Auto leaves the
 * switch and falls back from one to the other.
 */
#include "platform/host/session/display.h"

#include <unistd.h>

#include "platform/host/runtime.h"

namespace host {

std::unique_ptr<frontend::Frontend> OpenDisplay(const Options& options, std::string& error) {
  frontend::DisplayOptions shown;
  shown.Display = options.Display;
  shown.SquarePixels = options.SquarePixels;
  shown.FollowMonitor = options.FollowMonitor;
  shown.HoldFrame = options.HoldFrame;
  shown.StandardOutputTaken = options.TracePath == "-";
  shown.NearestFilter = options.NearestFilter;
  shown.Scale = options.Scale;
  shown.Speed = options.Speed;
  shown.ExitAtEnd = options.ExitAtEnd;
  shown.ReadMotion = ReadProgramMotion;
  switch (options.Display) {
    case frontend::DisplayKind::Window:
      return frontend::OpenWindow(shown, error);
    case frontend::DisplayKind::Terminal:
      return frontend::OpenTerminal(shown, error);
    case frontend::DisplayKind::None:
      error = "no display is opened with --display=none";
      return nullptr;
    case frontend::DisplayKind::Auto:
      break;
  }
  // Kept apart from `error`, so that a failed window leaves no message when the terminal then
  // opens, yet its reason can still go into the final one.
  std::string windowError;
  if (auto window = frontend::OpenWindow(shown, windowError)) return window;
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return frontend::OpenTerminal(shown, error);
  error = "no display to show the intro on: " + windowError +
          ", and standard input and output are not a terminal; use --display=none to run "
          "without one";
  return nullptr;
}

}  // namespace host
