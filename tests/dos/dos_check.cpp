// dos_check: judges what a DOSBox run of INTRO.COM left behind.
//
//   dos_check run EXPECTED DIR
//       DIR holds BEFORE.DAT and AFTER.DAT (STATE.COM's records from before and
//       after the run) and RC1.TXT, RC255.TXT (the batch file's IF ERRORLEVEL 1
//       and 255). EXPECTED: full-run, refusal, break-full-run, break-refusal,
//       ctrl-c.
//   dos_check screenshot vga|vga-rgb565|ega PICTURE.bin SHOT.png...
//       Each screenshot (taken while the picture scrolls: 640 x 400 on the VGA,
//       640 x 350 on the EGA) must equal, pixel for pixel, the host renderer's
//       frame on that adapter at some scroll position, in the colours DOSBox
//       shows (its EGA's colour 6 differs; vga-rgb565: its VGA in 16-bit
//       colour, as the DOSBox of SDL 2 draws it); the screenshots together
//       must show at least two positions.
//   dos_check host-frames vga|ega PICTURE.bin TRACE N:SNAPSHOT.png...
//       Snapshots of the host intro on that adapter (--snapshot=N:FILE) must
//       equal, pixel for pixel, the frames the screenshot check compares with,
//       at the start address and panning its trace (--trace) gives for frame
//       N; at least one of them without panning.
//   dos_check boot-report LOG RUNS
//       LOG is what the resident DOS of INTRO.IMG wrote to port E9h while the
//       intro ran RUNS times, each ended with Esc: RUNS starts and exit
//       reports, each of a full run (exit code 0, the credit lines on rows 0
//       and 1, vectors 09h/1Bh/23h and shift flags as at the start, the
//       type-ahead buffer empty), and no unsupported DOS call.
//   dos_check key-script LOG
//       Prints the key script that raises, on the emulated PC, the keys that
//       KEYTIME.COM (tests/dos/launch.S) reported making in LOG.
//   dos_check key-timing LOG PROGRAM.COM TRACE
//       LOG is KEYTIME.COM's report of a run on an emulator, PROGRAM.COM the
//       program it ran, TRACE the host intro's --trace with the keys of
//       key-script: the frames of effect agree (tests/dos/key_timing.h).
//   dos_check panned-screenshots [--trace=TRACE [--times=FILE] [--pairings=0]] PICTURE.bin
//                                SHOT.png...
//       Screenshots of Bochs (640 x 400, its colours: 6-bit DAC values x 4),
//       taken at arbitrary moments while the picture drifts: each must equal
//       the host VGA frame at some position from 0 to 1279 outside the cells
//       Bochs does not repaint (character and attribute 00h), and the panning
//       values of the positions must cover 0 to 7. With --trace (the host
//       intro's trace of the drift) each position must be that of a frame of
//       it, or a frame's start address with the previous frame's panning (as
//       Bochs 2 shows between the two writes), and at least 5 must be the
//       latter (--pairings=0: none need be, for Bochs 3, which shows none). With --times too (lines
//       "SHOT.png SECONDS", when each was taken by the host's clock) it reports the frame rate the
//       drift shows (tests/dos/drift.h), without judging it.
//
// Prints what it found; exit code 0 when everything holds, 1 when something
// does not, 2 for bad arguments or unreadable files.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/boot_report.h"
#include "tests/dos/dos_state.h"
#include "tests/dos/drift.h"
#include "tests/dos/key_timing.h"
#include "tests/dos/screenshot.h"

namespace {

constexpr int PictureBytes = 12000;

int Usage() {
  std::cerr << "usage: dos_check run EXPECTED DIR\n"
               "       dos_check screenshot vga|vga-rgb565|ega PICTURE.bin SHOT.png...\n"
               "       dos_check host-frames vga|ega PICTURE.bin TRACE N:SNAPSHOT.png...\n"
               "       dos_check boot-report LOG RUNS\n"
               "       dos_check key-script LOG\n"
               "       dos_check key-timing LOG PROGRAM.COM TRACE\n"
               "       dos_check panned-screenshots [--trace=TRACE [--times=FILE] [--pairings=0]] "
               "PICTURE.bin "
               "SHOT.png...\n";
  return 2;
}

// The picture's cells from a BinaryText file (the first 12,000 bytes), and in
// `ice` whether its SAUCE record (its last 128 bytes) says iCE colours.
bool ReadPicture(const std::string& path, std::vector<uint8_t>& picture, bool* ice = nullptr) {
  std::ifstream in(path, std::ios::binary);
  picture.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.eof() && !in) {
    std::cerr << path << ": cannot be read\n";
    return false;
  }
  if (picture.size() < PictureBytes) {
    std::cerr << path << ": " << picture.size() << " bytes; the picture has " << PictureBytes
              << "\n";
    return false;
  }
  constexpr size_t Sauce = 128, Flags = 105;
  if (ice != nullptr)
    *ice = picture.size() >= PictureBytes + 1 + Sauce &&
           std::memcmp(picture.data() + picture.size() - Sauce, "SAUCE00", 7) == 0 &&
           (picture[picture.size() - Sauce + Flags] & 1) != 0;
  picture.resize(PictureBytes);
  return true;
}

bool ReadExitCodeFile(const std::filesystem::path& path, bool& held) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error) {
    std::cerr << path.string() << ": missing; the batch file did not get past the intro\n";
    return false;
  }
  held = size > 0;
  return true;
}

int Run(const std::string& expectedName, const std::filesystem::path& dir) {
  dos_test::Expected expected;
  if (!dos_test::ParseExpected(expectedName, expected)) {
    std::cerr << "dos_check: unknown outcome '" << expectedName << "'\n";
    return Usage();
  }
  dos_test::MachineState before;
  dos_test::MachineState after;
  std::string error;
  if (!dos_test::ReadState((dir / "BEFORE.DAT").string(), before, error) ||
      !dos_test::ReadState((dir / "AFTER.DAT").string(), after, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  dos_test::ExitCode code;
  if (!ReadExitCodeFile(dir / "RC1.TXT", code.AtLeast1) ||
      !ReadExitCodeFile(dir / "RC255.TXT", code.AtLeast255)) {
    return 2;
  }
  const std::vector<std::string> failures = dos_test::CheckRun(expected, before, after, code);
  for (const std::string& failure : failures) std::cout << "FAILED: " << failure << "\n";
  if (!failures.empty()) return 1;
  std::cout << expectedName << ": exit code " << dos_test::Describe(code)
            << ", vectors 09h/1Bh/23h, type-ahead buffer, shift flags, screen and cursor as "
               "expected\n";
  return 0;
}

bool ParseAdapter(const std::string& name, pc::AdapterKind& adapter, bool* rgb565 = nullptr) {
  if (rgb565) *rgb565 = false;
  if (name == "vga") {
    adapter = pc::AdapterKind::Vga;
  } else if (name == "vga-rgb565" && rgb565) {
    adapter = pc::AdapterKind::Vga;
    *rgb565 = true;
  } else if (name == "ega") {
    adapter = pc::AdapterKind::Ega;
  } else {
    std::cerr << "dos_check: unknown adapter '" << name << "' (vga, vga-rgb565 or ega)\n";
    return false;
  }
  return true;
}

int Screenshots(pc::AdapterKind adapter, bool rgb565, const std::string& picturePath,
                const std::vector<std::string>& shots) {
  std::vector<uint8_t> picture;
  bool ice = false;
  if (!ReadPicture(picturePath, picture, &ice)) return 2;
  std::set<int> positions;
  bool ok = true;
  const pc::FrameRecord shape = dos_test::IntroFrame(adapter, 0, true);
  const int width = shape.Columns * shape.CharWidth, height = shape.ScanLines;
  for (const std::string& path : shots) {
    render::Image shot;
    std::string error;
    if (!dos_test::ReadPng(path, shot, error)) {
      std::cerr << error << "\n";
      return 2;
    }
    if (shot.Width != width || shot.Height != height) {
      std::cout << "FAILED: " << path << " is " << shot.Width << " x " << shot.Height
                << "; the intro's frame is " << width << " x " << height << "\n";
      ok = false;
      continue;
    }
    const dos_test::ScreenshotMatch match =
        dos_test::MatchScreenshot(shot, picture.data(), adapter, ice, rgb565);
    if (!match.Found) {
      std::cout << "FAILED: " << path << " equals no frame; the closest, at position "
                << match.Start * 8 << " (start address " << match.Start << "), differs in "
                << match.Differences << " of " << match.Compared << " pixels\n";
      ok = false;
      continue;
    }
    positions.insert(match.Start * 8);
    std::cout << path << ": the frame at position " << match.Start * 8 << " (start address "
              << match.Start << "), " << match.Compared << " pixels compared (" << match.Colour6
              << " in colour 6), 0 differing\n";
  }
  if (ok && positions.size() < 2) {
    std::cout << "FAILED: the screenshots show " << positions.size()
              << " position; the picture did not move between them\n";
    ok = false;
  }
  return ok ? 0 : 1;
}

// The host intro's trace: frame number -> (start address, panning).
bool ReadTrace(const std::string& path, std::map<uint64_t, std::pair<int, int>>& frames) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << path << ": cannot be read\n";
    return false;
  }
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream fields(line);
    uint64_t frame = 0;
    int start = 0, panning = 0, position = 0;
    if (!(fields >> frame >> start >> panning >> position)) {
      std::cerr << path << ":" << number << ": not 'frame start panning position'\n";
      return false;
    }
    frames[frame] = {start, panning};
  }
  return true;
}

int HostFrames(pc::AdapterKind adapter, const std::string& picturePath,
               const std::string& tracePath, const std::vector<std::string>& snapshots) {
  std::vector<uint8_t> picture;
  bool ice = false;
  if (!ReadPicture(picturePath, picture, &ice)) return 2;
  std::map<uint64_t, std::pair<int, int>> trace;
  if (!ReadTrace(tracePath, trace)) return 2;
  bool ok = true;
  bool unpanned = false;
  for (const std::string& argument : snapshots) {
    size_t colon = argument.find(':');
    uint64_t frameNumber = 0;
    try {
      frameNumber = std::stoull(argument.substr(0, colon));
    } catch (const std::exception&) {
      colon = std::string::npos;
    }
    if (colon == std::string::npos) {
      std::cerr << "dos_check: expected N:SNAPSHOT.png, got '" << argument << "'\n";
      return 2;
    }
    const std::string path = argument.substr(colon + 1);
    const auto traced = trace.find(frameNumber);
    if (traced == trace.end()) {
      std::cout << "FAILED: frame " << frameNumber << " is not in " << tracePath << "\n";
      ok = false;
      continue;
    }
    const auto [start, panning] = traced->second;
    render::Image snapshot;
    std::string error;
    if (!dos_test::ReadPng(path, snapshot, error)) {
      std::cerr << error << "\n";
      return 2;
    }
    render::Image frame;
    dos_test::RenderIntroFrame(picture.data(), adapter, static_cast<uint16_t>(start),
                               render::BlinkPhaseOn(frameNumber), static_cast<uint8_t>(panning),
                               frame, ice);
    long differences = 0;
    if (snapshot.Width != frame.Width || snapshot.Height != frame.Height) {
      differences = -1;
    } else {
      for (size_t i = 0; i < frame.Pixels.size(); ++i)
        differences += snapshot.Pixels[i] != frame.Pixels[i];
    }
    if (differences != 0) {
      std::cout << "FAILED: " << path << " (frame " << frameNumber << ", start address " << start
                << ", panning " << panning << ") differs from the frame the screenshots are "
                << "compared with" << (differences < 0 ? " in size" : "") << "\n";
      ok = false;
      continue;
    }
    unpanned = unpanned || panning == 0;
    std::cout << path << ": frame " << frameNumber << " at position " << start * 8 + panning
              << " as expected\n";
  }
  if (ok && !unpanned) {
    std::cout << "FAILED: no snapshot without pixel panning, the kind DOSBox shows\n";
    ok = false;
  }
  return ok ? 0 : 1;
}

int BootReport(const std::string& path, const std::string& runsText) {
  char* end = nullptr;
  const long runs = std::strtol(runsText.c_str(), &end, 10);
  if (runsText.empty() || *end != 0 || runs < 1) {
    std::cerr << "dos_check: RUNS must be a count from 1, not '" << runsText << "'\n";
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot be read\n";
    return 2;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  dos_test::BootLog log;
  std::string error;
  if (!dos_test::ParseBootLog(text, log, error)) {
    std::cerr << path << ": " << error << "\n";
    return 2;
  }
  bool ok = true;
  for (const std::string& line : log.Unsupported) {
    std::cout << "FAILED: " << line << "\n";
    ok = false;
  }
  if (log.Starts != runs || static_cast<long>(log.Exits.size()) != runs) {
    std::cout << "FAILED: " << log.Starts << " program starts and " << log.Exits.size()
              << " exit reports; expected " << runs << " of each\n";
    ok = false;
  }
  for (size_t i = 0; i < log.Exits.size(); ++i) {
    for (const std::string& failure : dos_test::CheckFullRunReport(log.Exits[i])) {
      std::cout << "FAILED: run " << i + 1 << ": " << failure << "\n";
      ok = false;
    }
  }
  if (ok)
    std::cout << path << ": " << runs << " full run" << (runs == 1 ? "" : "s")
              << ": exit code 0, the credit lines on rows 0 and 1, vectors 09h/1Bh/23h and shift "
                 "flags as at the start, the type-ahead buffer empty\n";
  return ok ? 0 : 1;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << path << ": cannot be read\n";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool ReadKeyTimingLog(const std::string& path, dos_test::KeyTimingLog& log) {
  std::vector<uint8_t> bytes;
  if (!ReadBytes(path, bytes)) return false;
  std::string error;
  if (!dos_test::ParseKeyTimingLog(std::string(bytes.begin(), bytes.end()), log, error)) {
    std::cerr << path << ": " << error << "\n";
    return false;
  }
  return true;
}

int KeyScript(const std::string& logPath) {
  dos_test::KeyTimingLog log;
  if (!ReadKeyTimingLog(logPath, log)) return 2;
  std::cout << dos_test::KeyScriptFor(log);
  return 0;
}

int KeyTiming(const std::string& logPath, const std::string& programPath,
              const std::string& tracePath) {
  dos_test::KeyTimingLog log;
  std::vector<uint8_t> program;
  std::map<uint64_t, std::pair<int, int>> trace;
  if (!ReadKeyTimingLog(logPath, log) || !ReadBytes(programPath, program) ||
      !ReadTrace(tracePath, trace))
    return 2;
  std::map<uint64_t, int> positions;
  for (const auto& [frame, registers] : trace)
    positions[frame] = registers.first * 8 + registers.second;
  const std::vector<std::string> failures = dos_test::CheckKeyTiming(log, program, positions);
  for (const std::string& failure : failures) std::cout << "FAILED: " << failure << "\n";
  size_t ticks = 0, held = 0;
  for (const dos_test::KeyTimingTick& tick : log.Ticks) {
    if (tick.Key)
      std::printf("key %02Xh in frame %u, taken at ip %04Xh\n", tick.Code, tick.Frame, tick.Ip);
    ticks += !tick.Key;
    held += !tick.Key && dos_test::AfterStiAndNop(program, tick.Ip);
  }
  std::printf("frames at %.2f Hz of the timer's ticks\n", dos_test::KeyTimingFrameRate(log));
  if (failures.empty())
    std::cout << held << " of " << ticks << " ticks in the retrace right after sti and its nop, "
              << "the upper half of ESP as the launcher left it at each; every frame at the host's "
                 "position; the last "
              << "frame " << log.ExitFrame << " on both\n";
  return failures.empty() ? 0 : 1;
}

// The screenshots' positions in the drift the host's trace shows, the pairings
// of a frame's start address with the previous frame's panning among them, and
// with `timesPath` the frame rate they show.
bool JudgeDrift(const std::vector<std::string>& paths,
                const std::vector<dos_test::PannedMatch>& matches, const std::string& tracePath,
                const std::string& timesPath, size_t leastPairings) {
  std::map<uint64_t, std::pair<int, int>> trace;
  if (!ReadTrace(tracePath, trace)) return false;
  bool ok = true;
  std::vector<dos_test::DriftPlace> places(paths.size());
  size_t frames = 0, pairings = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!matches[i].Found) continue;
    places[i] = dos_test::PlaceInDrift(matches[i].Position, trace);
    if (places[i].What == dos_test::DriftPlace::Kind::Nowhere) {
      std::cout << "FAILED: " << paths[i] << " shows position " << matches[i].Position
                << ", which no frame of the drift in " << tracePath
                << " shows, nor a frame's start address with the previous frame's panning\n";
      ok = false;
    }
    frames += places[i].What == dos_test::DriftPlace::Kind::Frame;
    pairings += places[i].What == dos_test::DriftPlace::Kind::Pairing;
  }
  std::cout << frames << " screenshots at a frame of the drift, " << pairings
            << " at a frame's start address with the previous frame's panning\n";
  // Bochs draws with the registers it finds; as the start address is written
  // in the active phase and the panning only in the next retrace, it shows
  // this pairing often. Writing the start address after the panning, in the
  // retrace, would leave it nothing to show between them.
  if (pairings < leastPairings) {
    std::cout << "FAILED: fewer than " << leastPairings
              << " screenshots paired a frame's start address with the "
                 "previous frame's panning: was the start address not written before the "
                 "panning, in the display's active phase?\n";
    ok = false;
  }
  if (timesPath.empty()) return ok;
  std::ifstream in(timesPath);
  std::map<std::string, double> byName;
  std::string name;
  double seconds = 0;
  while (in >> name >> seconds) byName[name] = seconds;
  std::vector<double> times(paths.size(), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto time = byName.find(paths[i]);
    if (time == byName.end()) {
      std::cout << "FAILED: no time for " << paths[i] << " in " << timesPath << "\n";
      return false;
    }
    times[i] = time->second;
  }
  double rate = 0;
  if (!dos_test::DriftFrameRate(times, places, rate)) {
    std::cout << "FAILED: no frame rate from the screenshots' times in " << timesPath << "\n";
    return false;
  }
  // Not judged: Bochs keeps its time to the host's clock only while it gets the
  // processor time it needs, and catches up after (the whole suite on two
  // cores made this 79.6 Hz). The frame rate in its own time is judged by the
  // key timing test, against its timer.
  std::printf(
      "frame rate: %.2f Hz from the drift by the host's clock (%+.2f %% off the VGA's "
      "%.3f Hz)\n",
      rate, (rate / dos_test::VgaFrameRate - 1) * 100, dos_test::VgaFrameRate);
  return ok;
}

int PannedScreenshots(std::vector<std::string> args) {
  std::string timesPath, tracePath;
  size_t leastPairings = 5;
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    const std::string option = args[0];
    if (option == "--pairings=0") {
      leastPairings = 0;
    } else if (option.rfind("--times=", 0) == 0 && option.size() > 8) {
      timesPath = option.substr(8);
    } else if (option.rfind("--trace=", 0) == 0 && option.size() > 8) {
      tracePath = option.substr(8);
    } else {
      std::cerr << "dos_check: unknown option '" << option << "'\n";
      return Usage();
    }
    args.erase(args.begin());
  }
  if (args.size() < 2 || (!timesPath.empty() && tracePath.empty())) return Usage();
  std::vector<uint8_t> picture;
  if (!ReadPicture(args[0], picture)) return 2;
  const std::vector<std::string> paths(args.begin() + 1, args.end());
  std::vector<render::Image> shots(paths.size());
  bool ok = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    std::string error;
    if (!dos_test::ReadPng(paths[i], shots[i], error)) {
      std::cerr << error << "\n";
      return 2;
    }
    if (shots[i].Width != 640 || shots[i].Height != 400) {
      std::cout << "FAILED: " << paths[i] << " is " << shots[i].Width << " x " << shots[i].Height
                << "; the intro's frame is 640 x 400\n";
      ok = false;
    }
    dos_test::MapSixBitColours(shots[i]);
  }
  const std::vector<dos_test::PannedMatch> matches =
      dos_test::MatchPannedScreenshots(shots, picture.data());
  std::set<int> positions, pannings;
  for (size_t i = 0; i < paths.size(); ++i) {
    const dos_test::PannedMatch& match = matches[i];
    if (shots[i].Width != 640 || shots[i].Height != 400) continue;
    if (!match.Found) {
      std::cout << "FAILED: " << paths[i] << " equals no frame; the closest, at position "
                << match.Position << ", differs in " << match.Differences << " of "
                << match.Compared << " pixels\n";
      ok = false;
      continue;
    }
    positions.insert(match.Position);
    pannings.insert(match.Position % 8);
    std::cout << paths[i] << ": position " << match.Position << " (start address "
              << match.Position / 8 << ", panning " << match.Position % 8 << "), " << match.Compared
              << " pixels compared\n";
  }
  std::cout << std::count_if(matches.begin(), matches.end(),
                             [](const dos_test::PannedMatch& m) { return m.Found; })
            << " of " << paths.size() << " screenshots placed, at " << positions.size()
            << " positions; panning values seen:";
  for (int panning : pannings) std::cout << " " << panning;
  std::cout << "\n";
  if (!tracePath.empty() && !JudgeDrift(paths, matches, tracePath, timesPath, leastPairings))
    ok = false;
  if (ok && pannings.size() < 8) {
    std::cout << "FAILED: not every panning value 0 to 7 was seen\n";
    ok = false;
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "run") return Run(args[1], args[2]);
  pc::AdapterKind adapter = pc::AdapterKind::Vga;
  if (args.size() >= 4 && args[0] == "screenshot") {
    bool rgb565 = false;
    if (!ParseAdapter(args[1], adapter, &rgb565)) return Usage();
    return Screenshots(adapter, rgb565, args[2],
                       std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (args.size() >= 5 && args[0] == "host-frames") {
    if (!ParseAdapter(args[1], adapter)) return Usage();
    return HostFrames(adapter, args[2], args[3],
                      std::vector<std::string>(args.begin() + 4, args.end()));
  }
  if (args.size() == 3 && args[0] == "boot-report") return BootReport(args[1], args[2]);
  if (args.size() == 2 && args[0] == "key-script") return KeyScript(args[1]);
  if (args.size() == 4 && args[0] == "key-timing") return KeyTiming(args[1], args[2], args[3]);
  if (args.size() >= 2 && args[0] == "panned-screenshots")
    return PannedScreenshots(std::vector<std::string>(args.begin() + 1, args.end()));
  return Usage();
}
