// The emulated machine's command line. The intro itself takes no arguments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/frontend/display_kind.h"
#include "platform/host/machine/frame_record.h"

namespace host {

struct Snapshot {
  uint64_t Frame;
  std::string Path;
  // A series (--snapshot=A-B:PATTERN): frames Frame to Last, each to the path
  // the pattern gives it (FramePath). A single frame: Last == Frame, no pattern.
  uint64_t Last = 0;
  bool Series = false;
};

struct Options {
  bool Help = false;                                            // --help, -h
  bool Version = false;                                         // --version
  frontend::DisplayKind Display = frontend::DisplayKind::Auto;  // --display
  bool SquarePixels = false;                                    // --aspect=square (else 4:3)
  bool FollowMonitor = false;  // --refresh=host (else the adapter's own rate)
  uint64_t HoldFrame = 0;      // --hold-frame=N (0: none)
  bool NearestFilter = false;  // --filter=nearest (else sharp)
  int Scale = 0;               // --scale=N: the window N times 640 wide (0: what fits)
  double Speed = 1.0;          // --speed=F
  bool ExitAtEnd = false;      // --exit-at-end
  pc::AdapterKind Adapter = pc::AdapterKind::Vga;
  std::string PicturePath;  // --picture=FILE
  std::string CreditsPath;  // --credits=FILE
  std::string KeysPath;
  uint64_t Frames = 0;  // 0: no limit
  std::string TracePath;
  std::string BusTracePath;  // --bus-trace: the bus as a Value Change Dump
  std::vector<Snapshot> Snapshots;
  bool DosBreak = false;
  std::string RecordPath;  // --record=FILE (.mp4, .webm, .mkv or .gif)
  int RecordWidth = 0;     // --record-size=WxH (0 x 0: the default for the aspect)
  int RecordHeight = 0;
  int RecordRate = 0;            // --record-rate=60|50|30 (0: adapter, the adapter's own)
  int RecordQuality = -1;        // --record-quality=CRF (-1: the format's default)
  bool RecordChroma444 = false;  // --record-chroma=444 (else 420)
  bool RecordChromaGiven = false;
  double RecordTail = 2.0;  // --record-tail=SECONDS: after the program ends
  bool RecordTailGiven = false;
  std::string RecordKeysPath;  // --record-keys=FILE
};

// The file name of frame `frame` of a snapshot series: the pattern's one
// printf-style conversion (%d, with an optional 0 flag and width) replaced by
// the number, %% by %.
std::string FramePath(const std::string& pattern, uint64_t frame);

// Parses the options and checks them against each other (ValidateOptions); on
// a bad one returns false with a one-line message naming it. An unknown option,
// a value where none is taken (or none where one is) and an option given twice
// (but --snapshot, which repeats) are refused.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);
// The rules between options (--scale only for the window, --record-rate only
// with --record, ...): false with the message of the first one broken.
bool ValidateOptions(const Options& options, std::string& error);
// The --help text.
std::string Usage();
// The project's version ("1.0.0").
std::string Version();

}  // namespace host
