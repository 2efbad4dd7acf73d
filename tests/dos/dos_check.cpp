// dos_check: judges what a DOSBox run of INTRO.COM left behind.
//
//   dos_check run EXPECTED DIR
//       DIR holds BEFORE.DAT and AFTER.DAT (STATE.COM's records from before and
//       after the run) and RC1.TXT, RC255.TXT (the batch file's IF ERRORLEVEL 1
//       and 255). EXPECTED: full-run, refusal, break-full-run, break-refusal,
//       ctrl-c.
//   dos_check screenshot vga|ega PICTURE.bin SHOT.png...
//       Each screenshot (taken while the picture scrolls: 640 x 400 on the VGA,
//       640 x 350 on the EGA) must equal, pixel for pixel, the host renderer's
//       frame on that adapter at some scroll position, in the colours DOSBox
//       shows (its EGA's colour 6 differs); the screenshots together must show
//       at least two positions.
//   dos_check host-frames vga|ega PICTURE.bin TRACE N:SNAPSHOT.png...
//       Snapshots of the host intro on that adapter (--snapshot=N:FILE) must
//       equal, pixel for pixel, the frames the screenshot check compares with,
//       at the start address and panning its trace (--trace) gives for frame
//       N; at least one of them without panning.
//
// Prints what it found; exit code 0 when everything holds, 1 when something
// does not, 2 for bad arguments or unreadable files.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dos/dos_state.h"
#include "tests/dos/screenshot.h"

namespace {

constexpr int PictureBytes = 12000;

int Usage() {
  std::cerr << "usage: dos_check run EXPECTED DIR\n"
               "       dos_check screenshot vga|ega PICTURE.bin SHOT.png...\n"
               "       dos_check host-frames vga|ega PICTURE.bin TRACE N:SNAPSHOT.png...\n";
  return 2;
}

// The picture's cells from a BinaryText file (the first 12,000 bytes).
bool ReadPicture(const std::string& path, std::vector<uint8_t>& picture) {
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

bool ParseAdapter(const std::string& name, host::AdapterKind& adapter) {
  if (name == "vga") {
    adapter = host::AdapterKind::Vga;
  } else if (name == "ega") {
    adapter = host::AdapterKind::Ega;
  } else {
    std::cerr << "dos_check: unknown adapter '" << name << "' (vga or ega)\n";
    return false;
  }
  return true;
}

int Screenshots(host::AdapterKind adapter, const std::string& picturePath,
                const std::vector<std::string>& shots) {
  std::vector<uint8_t> picture;
  if (!ReadPicture(picturePath, picture)) return 2;
  std::set<int> positions;
  bool ok = true;
  const host::FrameRecord shape = dos_test::IntroFrame(adapter, 0, true);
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
        dos_test::MatchScreenshot(shot, picture.data(), adapter);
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

int HostFrames(host::AdapterKind adapter, const std::string& picturePath,
               const std::string& tracePath, const std::vector<std::string>& snapshots) {
  std::vector<uint8_t> picture;
  if (!ReadPicture(picturePath, picture)) return 2;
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
                               frame);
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

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "run") return Run(args[1], args[2]);
  host::AdapterKind adapter = host::AdapterKind::Vga;
  if (args.size() >= 4 && args[0] == "screenshot") {
    if (!ParseAdapter(args[1], adapter)) return Usage();
    return Screenshots(adapter, args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (args.size() >= 5 && args[0] == "host-frames") {
    if (!ParseAdapter(args[1], adapter)) return Usage();
    return HostFrames(adapter, args[2], args[3],
                      std::vector<std::string>(args.begin() + 4, args.end()));
  }
  return Usage();
}
