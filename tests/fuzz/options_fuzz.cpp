// The intro's option parser on any command line: the input is the arguments,
// each ended by a NUL byte (or the input's end). A command line is taken, with
// every value within what its option allows, or refused with one short,
// printable line that starts "silkscroll: ".
#include <cstdint>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "platform/host/record/video_file.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/options.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = {"intro"};
  std::string arg;
  for (size_t i = 0; i < size && args.size() < 64; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  host::Options options;
  std::string error;
  if (!host::ParseOptions(static_cast<int>(args.size()), argv.data(), options, error)) {
    FUZZ_CHECK(error.rfind("silkscroll: ", 0) == 0);
    FUZZ_CHECK(error.size() < 400);
    FUZZ_CHECK(host::Printable(error) == error);
    return 0;
  }
  FUZZ_CHECK(error.empty());
  if (options.Help || options.Version) return 0;
  FUZZ_CHECK(options.Display <= frontend::DisplayKind::None);
  FUZZ_CHECK(options.Frames <= host::MaxFrameNumber && options.HoldFrame <= host::MaxFrameNumber);
  FUZZ_CHECK(options.Scale >= 0 && options.Scale <= 10);
  FUZZ_CHECK(options.Speed >= 0.1 && options.Speed <= 4);
  FUZZ_CHECK((options.RecordWidth == 0) == (options.RecordHeight == 0));
  if (options.RecordWidth != 0) {
    FUZZ_CHECK(!options.RecordPath.empty());
    FUZZ_CHECK(options.RecordWidth % 2 == 0 && options.RecordHeight % 2 == 0);
    FUZZ_CHECK(options.RecordWidth >= 2 && options.RecordWidth <= 16384);
    FUZZ_CHECK(options.RecordHeight >= 2 && options.RecordHeight <= 16384);
    FUZZ_CHECK(int64_t{options.RecordWidth} * options.RecordHeight <= record::MaxFramePixels);
  }
  for (const host::Snapshot& s : options.Snapshots) {
    FUZZ_CHECK(s.Frame >= 1 && s.Frame <= host::MaxFrameNumber && !s.Path.empty());
    if (!s.Series) continue;
    FUZZ_CHECK(s.Last >= s.Frame && s.Last <= host::MaxFrameNumber);
    // The pattern's one number goes where it says, for the first and the last.
    for (const uint64_t frame : {s.Frame, s.Last}) {
      const std::string path = host::FramePath(s.Path, frame);
      FUZZ_CHECK(path.find(std::to_string(frame)) != std::string::npos);
    }
  }
  return 0;
}
