// Recordings read back with the same libraries: frame count and times against
// the adapter's exact rate, pixels against --snapshot PNGs of the same frames
// after the same scaling; key recordings replayed; the command line's
// recording options, bad ones and interrupted runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "platform/host/record/decode.h"
#include "platform/host/record/recording.h"
#include "platform/host/render/scaler.h"
#include "platform/host/session/key_script.h"
#include "platform/host/session/options.h"
#include "platform/host/session/progress.h"
#include "platform/host/session/session.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
__extension__ typedef __int128 Wide;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ReadPng(const std::string& path, render::Image& out) {
  std::string error;
  return render::ReadPng(path, out, error);
}

// A recording read back: its stream, how many frames, and the frames themselves
// (`Keep::Frames`), at most `most` of them (a cut file: those up to the cut);
// `Ok` false with the decoder's message when it could not be read to its end.
enum class Keep { Count, Frames };
struct Decoded {
  bool Ok = false;
  std::string Error;
  record::DecodedStream Stream;
  int64_t Count = 0;
  std::vector<record::DecodedFrame> Frames;
};

Decoded Decode(const std::string& path, Keep keep = Keep::Frames,
               int64_t most = std::numeric_limits<int64_t>::max()) {
  Decoded d;
  d.Ok = record::DecodeFile(
      path, d.Stream,
      [&](const record::DecodedFrame& f) {
        ++d.Count;
        if (keep == Keep::Frames) d.Frames.push_back(f);
        return d.Count < most;
      },
      d.Error);
  return d;
}

// A snapshot as the recording's frame shows it: placed as the window places it,
// scaled with the sharp scaler, black around.
render::Image AsRecorded(const render::Image& snapshot, int width, int height, bool square,
                         render::Filter filter = render::Filter::Sharp) {
  const record::Placement to =
      record::PlaceFrame(snapshot.Width, snapshot.Height, width, height, square);
  render::Scaler scaler;
  scaler.Configure(snapshot.Width, snapshot.Height, to.Width, to.Height, filter);
  render::Image scaled;
  scaler.Scale(snapshot, scaled);
  render::Image out;
  out.Width = width;
  out.Height = height;
  out.Pixels.assign(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < to.Height; ++y)
    for (int x = 0; x < to.Width; ++x)
      out.Pixels[static_cast<size_t>(to.Y + y) * width + static_cast<size_t>(to.X + x)] =
          scaled.At(x, y);
  return out;
}

// The exact frame rates, from the adapters' dot clocks and mode 03h's totals:
// VGA 25.175 MHz / (8 dots x 100 characters x 449 lines), EGA 16.257 MHz / (8 x
// 93 x 366), as fractions in lowest terms.
record::Rational ExpectedRate(pc::AdapterKind adapter) {
  const int64_t clock = adapter == pc::AdapterKind::Ega ? 16'257'000 : 25'175'000;
  const int64_t dots = adapter == pc::AdapterKind::Ega ? 8 * 93 * 366 : 8 * 100 * 449;
  const int64_t g = std::gcd(clock, dots);
  return {clock / g, dots / g};
}

// Frame k (from 0) of a recording at `rate` starts at k / rate seconds; its
// time in a stream of time base `tb`, when exact, is k * den * tb.den / (num *
// tb.num).
bool ExactTime(int64_t time, int64_t k, record::Rational rate, record::Rational tb) {
  return static_cast<Wide>(time) * tb.Num * rate.Num == static_cast<Wide>(k) * rate.Den * tb.Den;
}

// BT.601 limited range in full precision, chroma from 2 x 2 means: what an
// ideal encoder of the recording's H.264 and VP9 would be given.
struct Planes {
  std::vector<double> Y, Cb, Cr;
};
Planes IdealYuv420(const render::Image& rgb) {
  Planes p;
  const int w = rgb.Width, h = rgb.Height;
  const auto r = [&](uint32_t c) { return static_cast<double>(c >> 16 & 0xFF); };
  const auto g = [&](uint32_t c) { return static_cast<double>(c >> 8 & 0xFF); };
  const auto b = [&](uint32_t c) { return static_cast<double>(c & 0xFF); };
  for (uint32_t c : rgb.Pixels)
    p.Y.push_back(16 + (65.481 * r(c) + 128.553 * g(c) + 24.966 * b(c)) / 255);
  for (int y = 0; y < h; y += 2) {
    for (int x = 0; x < w; x += 2) {
      double R = 0, G = 0, B = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const uint32_t c = rgb.At(x + dx, y + dy);
          R += r(c) / 4;
          G += g(c) / 4;
          B += b(c) / 4;
        }
      p.Cb.push_back(128 + (-37.797 * R - 74.203 * G + 112 * B) / 255);
      p.Cr.push_back(128 + (112 * R - 93.786 * G - 18.214 * B) / 255);
    }
  }
  return p;
}

// The same with each pixel's own chroma (4:4:4).
Planes IdealYuv444(const render::Image& rgb) {
  Planes p;
  for (uint32_t c : rgb.Pixels) {
    const double r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    p.Y.push_back(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
    p.Cb.push_back(128 + (-37.797 * r - 74.203 * g + 112 * b) / 255);
    p.Cr.push_back(128 + (112 * r - 93.786 * g - 18.214 * b) / 255);
  }
  return p;
}

double Psnr(const std::vector<double>& ideal, const std::vector<uint8_t>& decoded) {
  double sum = 0;
  for (size_t i = 0; i < ideal.size(); ++i) {
    const double d = ideal[i] - decoded[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(ideal.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// --- What each format holds ------------------------------------------------

struct FormatCase {
  const char* Name;
  const char* Extension;
  pc::AdapterKind Adapter;
  int Width, Height;  // 0 x 0: the default
  bool Square;
  int Rate = 0;  // --record-rate (0: the adapter's)
  bool Chroma444 = false;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Name; }

class RecordedFormat : public ::testing::TestWithParam<FormatCase> {};

// A short headless run with the view moving every frame, recorded, and every
// frame also snapshotted; the recording decoded and compared.
TEST_P(RecordedFormat, HoldsEveryFrameAtItsTime) {
  const FormatCase& c = GetParam();
  constexpr uint64_t Frames = 36;
  test::Scratch dir;
  std::ofstream(dir / "k.keys") << "@1 right down\n";
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Adapter = c.Adapter;
  o.KeysPath = dir / "k.keys";
  o.Frames = Frames;
  o.SquarePixels = c.Square;
  o.RecordPath = dir / (std::string("run") + c.Extension);
  o.RecordWidth = c.Width;
  o.RecordHeight = c.Height;
  o.RecordRate = c.Rate;
  o.RecordChroma444 = c.Chroma444;
  o.Snapshots.push_back({1, dir / "snap-%03d.png", Frames, true});
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(host::RunSession(o, err), 3);  // --frames ended it
  std::rewind(err);
  std::string messages;
  for (char line[512]; std::fgets(line, sizeof line, err);) messages += line;
  std::fclose(err);
  EXPECT_EQ(messages.find("--record"), std::string::npos) << messages;

  int width = c.Width, height = c.Height;
  if (width == 0) record::DefaultFrameSize(c.Square, width, height);
  const record::Rational rate = ExpectedRate(c.Adapter);
  const std::string ext = c.Extension;
  const Decoded decoded = Decode(o.RecordPath);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  const record::DecodedStream& stream = decoded.Stream;
  const std::vector<record::DecodedFrame>& frames = decoded.Frames;
  EXPECT_EQ(stream.Width, width);
  EXPECT_EQ(stream.Height, height);
  const std::set<std::string> left = dir.Names();
  EXPECT_EQ(std::count_if(left.begin(), left.end(),
                          [](const std::string& n) { return n.find("partial") != n.npos; }),
            0);

  // Which emulated frame (from 1) each recorded frame should be, and where it
  // stands: at the adapter's rate every frame at its period; at a fixed rate R
  // (a GIF's 50) frame j is the emulated frame on show at j / R s.
  std::vector<uint64_t> expected;
  const int64_t fixed = ext == ".gif" ? 50 : c.Rate;
  const record::Rational fileRate = fixed != 0 ? record::Rational{fixed, 1} : rate;
  if (fixed != 0) {
    for (int64_t j = 0;
         static_cast<Wide>(j) * rate.Num < static_cast<Wide>(Frames) * rate.Den * fixed; ++j)
      expected.push_back(static_cast<uint64_t>(j * rate.Num / (rate.Den * fixed)) + 1);
  } else {
    for (uint64_t k = 1; k <= Frames; ++k) expected.push_back(k);
  }
  ASSERT_EQ(frames.size(), expected.size());
  const int64_t count = static_cast<int64_t>(expected.size());
  if (ext == ".gif") {
    // Two hundredths each.
    EXPECT_EQ(stream.Codec, "gif");
    EXPECT_EQ(stream.TimeBase, (record::Rational{1, 100}));
    for (size_t j = 0; j < frames.size(); ++j) {
      EXPECT_EQ(frames[j].Time, static_cast<int64_t>(2 * j)) << "GIF frame " << j;
      EXPECT_EQ(frames[j].Duration, 2) << "GIF frame " << j;
    }
  } else if (ext == ".mp4") {
    // MP4 keeps the exact rate: its time base is a whole part of the period.
    EXPECT_EQ(stream.Codec, "h264");
    EXPECT_EQ(stream.FrameRate, fileRate);
    for (size_t k = 0; k < frames.size(); ++k)
      EXPECT_TRUE(ExactTime(frames[k].Time, static_cast<int64_t>(k), fileRate, stream.TimeBase))
          << "frame " << k << " at " << frames[k].Time << " x " << stream.TimeBase.Num << "/"
          << stream.TimeBase.Den;
    EXPECT_TRUE(ExactTime(stream.Duration, count, fileRate, stream.TimeBase))
        << "the stream lasts " << count << " periods: " << stream.Duration;
  } else {
    // Matroska counts in milliseconds: each frame at its exact time to the
    // nearest millisecond.
    EXPECT_EQ(stream.Codec, ext == ".webm" ? "vp9" : "h264");
    ASSERT_EQ(stream.TimeBase, (record::Rational{1, 1000}));
    for (size_t k = 0; k < frames.size(); ++k) {
      const double exact = static_cast<double>(k) * 1000.0 * static_cast<double>(fileRate.Den) /
                           static_cast<double>(fileRate.Num);
      EXPECT_LE(std::abs(static_cast<double>(frames[k].Time) - exact), 0.5) << "frame " << k;
    }
    const double lasts = static_cast<double>(count) * static_cast<double>(fileRate.Den) /
                         static_cast<double>(fileRate.Num);
    EXPECT_NEAR(static_cast<double>(stream.ContainerDuration) / 1e6, lasts, 0.001);
  }

  // The pixels.
  const bool exact = ext == ".mkv" || ext == ".gif";
  double worstY = 99, worstC = 99;
  size_t worstFrame = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "snap-%03llu.png",
                  static_cast<unsigned long long>(expected[i]));
    render::Image snapshot;
    ASSERT_TRUE(ReadPng(dir / name, snapshot)) << name;
    record::Format format{};
    ASSERT_TRUE(record::FormatOf(o.RecordPath, format));
    const render::Image want =
        AsRecorded(snapshot, width, height, c.Square, record::ScalingFilter(format));
    if (exact) {
      size_t wrong = 0, first = 0;
      for (size_t p = 0; p < want.Pixels.size(); ++p)
        if (frames[i].Rgb[p] != want.Pixels[p] && wrong++ == 0) first = p;
      ASSERT_EQ(wrong, 0u) << "recorded frame " << i << " (emulated frame " << expected[i]
                           << "), first wrong pixel " << first % width << "," << first / width
                           << ": " << std::hex << frames[i].Rgb[first] << " not "
                           << want.Pixels[first];
    } else {
      const Planes ideal = c.Chroma444 ? IdealYuv444(want) : IdealYuv420(want);
      const double y = Psnr(ideal.Y, frames[i].Y);
      const double cb = Psnr(ideal.Cb, frames[i].Cb), cr = Psnr(ideal.Cr, frames[i].Cr);
      if (y < worstY) {
        worstY = y;
        worstFrame = i;
      }
      worstC = std::min({worstC, cb, cr});
    }
  }
  if (ext == ".mkv") {
    EXPECT_EQ(stream.PixelFormat, "gbrp");
  }
  if (!exact) {
    EXPECT_TRUE(stream.Bt601LimitedRange) << "tagged BT.601, limited range";
    EXPECT_EQ(stream.PixelFormat, c.Chroma444 ? "yuv444p" : "yuv420p");
    EXPECT_GE(worstY, 40.0) << "luma, frame " << worstFrame;
    EXPECT_GE(worstC, 40.0) << "chroma";
    RecordProperty("worst_luma_psnr_db", std::to_string(worstY));
    RecordProperty("worst_chroma_psnr_db", std::to_string(worstC));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordedFormat,
    ::testing::Values(
        FormatCase{"Mp4", ".mp4", pc::AdapterKind::Vga, 0, 0, false},
        FormatCase{"WebM", ".webm", pc::AdapterKind::Vga, 0, 0, false},
        FormatCase{"Mkv", ".mkv", pc::AdapterKind::Vga, 0, 0, false},
        FormatCase{"Gif", ".gif", pc::AdapterKind::Vga, 0, 0, false},
        // The EGA's own rate; its 350 lines to 4:3, and letterboxed
        // with square pixels.
        FormatCase{"Mp4Ega", ".mp4", pc::AdapterKind::Ega, 0, 0, false},
        // The EGA's 16 colours blended from 350 lines to 480: every
        // GIF frame exact all the same.
        FormatCase{"GifEga", ".gif", pc::AdapterKind::Ega, 0, 0, false},
        FormatCase{"MkvEgaSquare", ".mkv", pc::AdapterKind::Ega, 0, 0, true},
        // Larger than the default, blended both ways; and a GIF in
        // whole multiples.
        FormatCase{"Mkv1024x768", ".mkv", pc::AdapterKind::Vga, 1024, 768, false},
        FormatCase{"GifSquare1280x800", ".gif", pc::AdapterKind::Vga, 1280, 800, true},
        // Fixed rates, the emulated frame on show at each moment.
        FormatCase{"Mp4At60", ".mp4", pc::AdapterKind::Vga, 0, 0, false, 60},
        FormatCase{"WebMAt30", ".webm", pc::AdapterKind::Vga, 0, 0, false, 30},
        FormatCase{"MkvEgaAt50", ".mkv", pc::AdapterKind::Ega, 0, 0, false, 50},
        // Each pixel its own colour.
        FormatCase{"Mp4Chroma444", ".mp4", pc::AdapterKind::Vga, 0, 0, false, 0, true},
        FormatCase{"WebMChroma444", ".webm", pc::AdapterKind::Vga, 0, 0, false, 0, true}),
    [](const auto& p) { return p.param.Name; });

// --- Key recording ---------------------------------------------------------

int RunCaptured(const host::Options& o, std::string& messages);

std::vector<pc::ScheduledKey> Parsed(const std::string& text) {
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  EXPECT_TRUE(host::ParseKeyScript(text, "script", keys, error)) << error << "\n" << text;
  return keys;
}

// Every event that reached the keyboard, at its frame: named keys, raw keys,
// bytes sent as they stand, @0 events; the script written replays the run (the
// same trace) and is written again the same.
TEST(KeyRecording, TheScriptWrittenReplaysTheRun) {
  test::Scratch dir;
  const std::string script =
      "@0 lshift tap\n@5 right down\n@40 right up\n@41 0xE0 0x1D down\n@42 0xE0 0x1D up\n"
      "@50 left down\n@50 kp6 tap\n@90 left up\n@91 0xE0 0x1D 0xE0 0x9D\n@120 esc tap\n";
  std::ofstream(dir / "typed.keys") << script;
  const auto run = [&](const std::string& keys, const std::string& trace,
                       const std::string& recorded) {
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.KeysPath = keys;
    o.TracePath = trace;
    o.RecordKeysPath = recorded;
    std::FILE* err = std::tmpfile();
    const int code = host::RunSession(o, err);
    std::fclose(err);
    return code;
  };
  ASSERT_EQ(run(dir / "typed.keys", dir / "first.trace", dir / "first.keys"), 0);
  ASSERT_EQ(run(dir / "first.keys", dir / "second.trace", dir / "second.keys"), 0);
  const std::string first = ReadText(dir / "first.keys");
  EXPECT_EQ(ReadText(dir / "first.trace"), ReadText(dir / "second.trace"));
  EXPECT_GT(ReadText(dir / "first.trace").size(), 1000u);
  EXPECT_EQ(first, ReadText(dir / "second.keys"));

  const auto typed = Parsed(script), recorded = Parsed(first);
  ASSERT_EQ(recorded.size(), typed.size()) << first;
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(recorded[i].Frame, typed[i].Frame) << i;
    EXPECT_EQ(recorded[i].What, typed[i].What) << i;
    EXPECT_EQ(recorded[i].Bytes, typed[i].Bytes) << i;
  }
  EXPECT_NE(first.find("@5 right down"), std::string::npos) << first;
  EXPECT_NE(first.find("@50 kp6 tap"), std::string::npos) << first;
}

// Bytes sent as they stand that are a named key's press and release (a
// window's closing sends Esc so: 0x01 0x81) are written as that key's tap; a
// script ending so ends the run (no warning that nothing ends it), and its
// replay is the same run.
TEST(KeyRecording, ANamedKeysBytesAreWrittenByName) {
  test::Scratch dir;
  std::ofstream(dir / "sent.keys")
      << "@5 right down\n@40 right up\n@60 0xE0 0x46 0xE0 0xC6\n@70 0x2A\n@71 0xAA\n"
         "@100 0x01 0x81\n";
  const auto run = [&](const std::string& keys, const std::string& trace,
                       const std::string& recorded, std::string& messages) {
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.KeysPath = keys;
    o.TracePath = trace;
    o.RecordKeysPath = recorded;
    return RunCaptured(o, messages);
  };
  std::string messages;
  ASSERT_EQ(run(dir / "sent.keys", dir / "first.trace", dir / "first.keys", messages), 0);
  EXPECT_EQ(messages.find("no --frames"), std::string::npos) << messages;
  const std::string first = ReadText(dir / "first.keys");
  EXPECT_NE(first.find("@100 esc tap\n"), std::string::npos) << first;
  EXPECT_NE(first.find("@60 break tap\n"), std::string::npos) << first;
  // One byte at a time stays as it was sent.
  EXPECT_NE(first.find("@70 0x2A\n@71 0xAA\n"), std::string::npos) << first;
  ASSERT_EQ(run(dir / "first.keys", dir / "second.trace", dir / "second.keys", messages), 0);
  EXPECT_EQ(messages.find("no --frames"), std::string::npos) << messages;
  EXPECT_EQ(ReadText(dir / "first.trace"), ReadText(dir / "second.trace"));
  EXPECT_GT(ReadText(dir / "first.trace").size(), 1000u);
  EXPECT_EQ(first, ReadText(dir / "second.keys"));
}

// --- The command line ------------------------------------------------------

TEST(FramePath, ThePatternsOneNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"frame-%05d.png", "frame-00042.png"},
      {"%d.png", "42.png"},
      {"a%%b%3d.png", "a%b 42.png"},
      {"f%1d.png", "f42.png"},
  };
  for (const auto& [pattern, path] : cases) EXPECT_EQ(host::FramePath(pattern, 42), path);
}

bool Parse(std::vector<const char*> args, host::Options& options, std::string& error) {
  args.insert(args.begin(), "intro");
  return host::ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(RecordingOptions, BadOnesAreNamed) {
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{"--record="}, "--record"},
      {{"--record=a.mp4", "--record-size=641x480"}, "641x480"},
      {{"--record=a.mp4", "--record-size=640"}, "640"},
      {{"--record=a.mp4", "--record-size=0x0"}, "0x0"},
      {{"--record=a.webm", "--record-size=8192x8192"},
       "8192x8192 is 67108864 pixels, more than the 8294400 (3840x2160)"},
      {{"--record=a.mkv", "--record-size=16384x508"}, "16384x508 is 8323072 pixels"},
      {{"--record-size=1280x960"}, "--record=FILE"},
      {{"--record-keys="}, "--record-keys"},
      {{"--snapshot=5-3:a%d.png"}, "before the first"},
      {{"--snapshot=1-3:a.png"}, "needs one %d"},
      {{"--snapshot=1-3:a%d%d.png"}, "has 2"},
      {{"--snapshot=1-3:a%s.png"}, "only %d"},
      {{"--snapshot=0-3:a%d.png"}, "0-3"},
      {{"--snapshot=1-x:a%d.png"}, "1-x"},
      {{"--record=a.mp4", "--record-rate=24"}, "'24' is not one of adapter, 60, 50, 30"},
      {{"--record=a.gif", "--record-rate=60"}, "a GIF has 50 frames a second"},
      {{"--record-rate=60"}, "--record-rate: there is no --record=FILE"},
      {{"--record=a.mp4", "--record-quality=-1"}, "'-1'"},
      {{"--record=a.mp4", "--record-quality=64"}, "'64'"},
      {{"--record=a.mp4", "--record-quality=52"}, "H.264 in MP4 takes 0 to 51, not 52"},
      {{"--record=a.mkv", "--record-quality=10"}, "--record-quality: H.264 lossless RGB"},
      {{"--record=a.gif", "--record-chroma=444"}, "--record-chroma: GIF takes none"},
      {{"--record=a.webm", "--record-chroma=422"}, "'422' is not one of 420, 444"},
      {{"--record-chroma=444"}, "--record-chroma: there is no --record=FILE"},
      {{"--record=a.mp4", "--record-tail=-1"}, "'-1' is not a number of seconds"},
      {{"--record=a.mp4", "--record-tail=601"}, "'601'"},
      {{"--record=a.mp4", "--record-tail=2s"}, "'2s'"},
      {{"--record-tail=0"}, "--record-tail: there is no --record=FILE"},
  };
  for (const auto& [args, named] : cases) {
    host::Options o;
    std::string error;
    EXPECT_FALSE(Parse(args, o, error)) << args[0];
    EXPECT_NE(error.find(named), std::string::npos) << args[0] << " -> " << error;
  }
  host::Options o;
  std::string error;
  ASSERT_TRUE(Parse(
      {"--record=x.webm", "--record-size=1280x960", "--record-keys=k", "--snapshot=3-9:f%04d.png"},
      o, error))
      << error;
  EXPECT_EQ(o.RecordPath, "x.webm");
  EXPECT_EQ(o.RecordWidth, 1280);
  EXPECT_EQ(o.RecordHeight, 960);
  EXPECT_EQ(o.RecordKeysPath, "k");
  ASSERT_EQ(o.Snapshots.size(), 1u);
  EXPECT_TRUE(o.Snapshots[0].Series);
  EXPECT_EQ(o.Snapshots[0].Last, 9u);
  EXPECT_EQ(o.RecordRate, 0);
  EXPECT_EQ(o.RecordQuality, -1);
  EXPECT_FALSE(o.RecordChroma444);
  EXPECT_EQ(o.RecordTail, 2.0);
  host::Options p;
  ASSERT_TRUE(Parse({"--record=x.webm", "--record-rate=30", "--record-quality=0",
                     "--record-chroma=444", "--record-tail=0.5"},
                    p, error))
      << error;
  EXPECT_EQ(p.RecordRate, 30);
  EXPECT_EQ(p.RecordQuality, 0);
  EXPECT_TRUE(p.RecordChroma444);
  EXPECT_EQ(p.RecordTail, 0.5);
}

// Before the run: a message naming what is wrong, exit code 2, nothing written.
TEST(RecordingOptions, UnusablePathsStopTheRunBeforeItStarts) {
  test::Scratch dir;
  std::ofstream(dir / "plain") << "a file\n";
  fs::create_directory(dir / "folder");
  // A recording goes back over what it wrote: a regular file only.
  ASSERT_EQ(mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", dir / "null.webm");
  const struct {
    std::string Record, RecordKeys, Named, Trace = "trace.txt";
  } cases[] = {
      {dir / "run.avi", "", "no format"},
      {dir / "run", "", "no format"},
      {dir / "missing/run.mp4", "", "no folder"},
      {dir / "pipe.mp4", "", "a FIFO, not a regular file"},
      {dir / "null.webm", "", "a character device, not a regular file"},
      {dir / "plain/run.mp4", "", "plain/run.mp4"},
      {dir / "folder", "", "no format"},
      {dir / "folder.mkv/", "", "folder.mkv"},
      {"", dir / "missing/k.keys", "--record-keys"},
      // A recording already begun is dropped when another output fails.
      {dir / "run.mp4", dir / "k.keys", "--trace", "missing/trace.txt"},
  };
  for (const auto& c : cases) {
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.Frames = 5;
    o.RecordPath = c.Record;
    o.RecordKeysPath = c.RecordKeys;
    o.TracePath = dir / c.Trace;
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(host::RunSession(o, err), 2) << c.Record << c.RecordKeys;
    std::rewind(err);
    std::string messages;
    for (char line[512]; std::fgets(line, sizeof line, err);) messages += line;
    std::fclose(err);
    EXPECT_NE(messages.find(c.Named), std::string::npos) << messages;
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder", "null.webm", "pipe.mp4", "plain"}))
        << c.Record << c.RecordKeys;
  }
}

// The session's messages, with its exit code.
int RunCaptured(const host::Options& o, std::string& messages) {
  std::FILE* err = std::tmpfile();
  const int code = host::RunSession(o, err);
  std::rewind(err);
  messages.clear();
  for (char line[512]; std::fgets(line, sizeof line, err);) messages += line;
  std::fclose(err);
  return code;
}

// Two outputs naming one file (the same name, another spelling of it, a link
// to it, a hard link) are refused before the run: nothing is written, and
// both are named. A character device may take both.
TEST(RecordingOptions, TwoOutputsNamingOneFileAreRefused) {
  test::Scratch dir;
  std::ofstream(dir / "a.txt") << "kept\n";
  fs::create_hard_link(dir / "a.txt", dir / "b.txt");
  fs::create_symlink("z.mp4", dir / "link.mp4");  // to a name not there yet
  fs::create_directory(dir / "sub");
  const std::string d = dir.Path().string() + "/";
  const struct {
    std::string Record, RecordKeys, Trace, Snapshot, Named;
  } cases[] = {
      {d + "z.mp4", d + "z.mp4", "", "", "--record=" + d + "z.mp4 and --record-keys"},
      {d + "x.mp4", "", d + "x.mp4", "", "--trace=" + d + "x.mp4 and --record"},
      {d + "z.mp4", d + "sub/../z.mp4", "", "", "--record-keys=" + d + "sub/../z.mp4"},
      {d + "link.mp4", d + "z.mp4", "", "", "--record=" + d + "link.mp4"},
      {"", d + "b.txt", d + "a.txt", "", "--record-keys=" + d + "b.txt"},
      {"", "", d + "s.png", d + "s.png", "--snapshot=" + d + "s.png"},
  };
  for (const auto& c : cases) {
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.Frames = 5;
    o.RecordPath = c.Record;
    o.RecordKeysPath = c.RecordKeys;
    o.TracePath = c.Trace;
    if (!c.Snapshot.empty()) o.Snapshots.push_back({2, c.Snapshot});
    std::string messages;
    EXPECT_EQ(RunCaptured(o, messages), 2) << c.Named;
    EXPECT_NE(messages.find(c.Named), std::string::npos) << messages;
    EXPECT_NE(messages.find("name the same file"), std::string::npos) << messages;
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.txt", "b.txt", "link.mp4", "sub"})) << c.Named;
    EXPECT_EQ(ReadText(dir / "a.txt"), "kept\n");
  }
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Frames = 5;
  o.TracePath = "/dev/null";
  o.RecordKeysPath = "/dev/null";
  std::string messages;
  EXPECT_EQ(RunCaptured(o, messages), 3) << messages;
}

// Every frame of each range is written. A range that reaches past --frames is
// refused before the run; frames that never come because the program ended
// first are reported after it (exit code 1), the frames before them kept.
TEST(SnapshotSeries, EveryFrameOfTheRangeAndWhatNeverCame) {
  test::Scratch dir;
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Frames = 12;
  o.Snapshots = {{5, dir / "s-%02d.png", 7, true}, {10, dir / "t%d.png", 12, true}};
  std::string messages;
  EXPECT_EQ(RunCaptured(o, messages), 3) << messages;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"s-05.png", "s-06.png", "s-07.png", "t10.png",
                                                "t11.png", "t12.png"}));

  test::Scratch late;
  o.Snapshots = {{5, late / "s-%02d.png", 7, true}, {10, late / "t%d.png", 20, true}};
  EXPECT_EQ(RunCaptured(o, messages), 2);
  EXPECT_NE(messages.find("frame 20 comes after --frames=12; " + (late / "t20.png").string()),
            std::string::npos)
      << messages;
  EXPECT_TRUE(late.Names().empty());

  // Esc at frame 5: the intro ends in that frame's retrace, before frame 6.
  test::Scratch ended;
  std::ofstream(ended / "keys.txt") << "@5 esc tap\n";
  o.Frames = 0;
  o.KeysPath = ended / "keys.txt";
  o.Snapshots = {{3, ended / "e%d.png", 1000, true}};
  EXPECT_EQ(RunCaptured(o, messages), 1);
  EXPECT_EQ(ended.Names(), (std::set<std::string>{"e3.png", "e4.png", "e5.png", "keys.txt"}));
  EXPECT_NE(messages.find("frames 6-1000 were never displayed"), std::string::npos) << messages;
}

TEST(ProgressLine, SaysFramesSpeedAndTimeLeft) {
  const struct {
    uint64_t Frames, Total;
    double Machine, Host;
    const char* Line;
  } cases[] = {
      {350, 1400, 5.0, 0.5, "silkscroll: rec: frame 350 of 1400 (25 %), 10.0x real time, 2 s left"},
      {350, 0, 5.0, 0.5, "silkscroll: rec: frame 350, 10.0x real time"},
      {1400, 1400, 20.0, 2.5, "silkscroll: rec: frame 1400 of 1400 (100 %), 8.0x real time"},
      {10, 1400, 0.0, 0.0, "silkscroll: rec: frame 10 of 1400 (0 %)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(host::ProgressLine::Text("rec", c.Frames, c.Total, c.Machine, c.Host), c.Line);
}

// --- Runs of the program itself --------------------------------------------

struct Process {
  pid_t Pid = -1;
  // Starts the intro in `cwd` with standard error into `err`; `limitFileSize`
  // bounds every file it writes (writes beyond it fail), started with SIGXFSZ
  // ignored or not as `xfszIgnored` says.
  bool Start(const std::vector<std::string>& args, const std::string& cwd, const std::string& err,
             rlim_t limitFileSize = 0, bool xfszIgnored = true) {
    std::vector<std::string> all = {INTRO_EXECUTABLE};
    all.insert(all.end(), args.begin(), args.end());
    test::Launch launch;
    launch.Err = err;
    launch.NullInput = false;
    if (limitFileSize != 0) {
      if (xfszIgnored) launch.Ignored = {SIGXFSZ};
      launch.FileSizeLimit = static_cast<long long>(limitFileSize);
    }
    Pid = test::Spawn(all, cwd, launch);
    return Pid > 0;
  }
  // The exit code, 128 + the signal, or -1 when it did not end in time.
  int Wait(std::chrono::seconds patience = std::chrono::seconds(60)) {
    const auto until = Clock::now() + patience;
    int status = 0;
    while (Clock::now() < until) {
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  ~Process() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
};

int64_t DecodedFrames(const std::string& path, std::string& error) {
  const Decoded decoded = Decode(path, Keep::Count);
  error = decoded.Error;
  return decoded.Ok ? decoded.Count : -1;
}

// The temporary file of a recording being written in `dir`, once it holds more
// than `bytes` (empty if that does not come within 30 seconds).
fs::path PartialOnceLarger(const fs::path& dir, uintmax_t bytes, int seconds = 30) {
  const auto until = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < until) {
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().string().find(".partial") != std::string::npos && entry.file_size() > bytes)
        return entry.path();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

struct SignalCase {
  const char* Name;
  int Signal;
  bool Stops;  // the run stops and finishes the file (else none is left)
  friend void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.Name; }
};

class RecordingSignals : public ::testing::TestWithParam<SignalCase> {};

// A signal while a headless run records: SIGINT, SIGTERM and SIGHUP stop the
// run, and the file so far is finished and playable; any other signal that
// ends the process (a crash among them) leaves no file and no temporary. The
// exit status is the signal's either way.
TEST_P(RecordingSignals, LeaveAPlayableFileOrNone) {
  const SignalCase& c = GetParam();
  test::Scratch dir;
  Process intro;
  ASSERT_TRUE(intro.Start({"--display=none", "--frames=200000", "--record=run.mp4"},
                          dir.Path().string(), dir / "err.txt"));
  // Until the encoder has written some of it.
  ASSERT_FALSE(PartialOnceLarger(dir.Path(), 200'000).empty()) << ReadText(dir / "err.txt");
  kill(intro.Pid, c.Signal);
  EXPECT_EQ(intro.Wait(), 128 + c.Signal) << ReadText(dir / "err.txt");
  if (!c.Stops) {
    EXPECT_EQ(dir.Names(), std::set<std::string>{"err.txt"});
    return;
  }
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"err.txt", "run.mp4"}));
  std::string error;
  EXPECT_GT(DecodedFrames(dir / "run.mp4", error), 50) << error;
  EXPECT_NE(ReadText(dir / "err.txt").find(std::string("stopped by ") + c.Name), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordingSignals,
    ::testing::Values(SignalCase{"SIGINT", SIGINT, true}, SignalCase{"SIGTERM", SIGTERM, true},
                      SignalCase{"SIGHUP", SIGHUP, true}, SignalCase{"SIGQUIT", SIGQUIT, false},
                      SignalCase{"SIGSEGV", SIGSEGV, false}, SignalCase{"SIGABRT", SIGABRT, false}),
    [](const auto& p) { return std::string(p.param.Name); });

// What --help says each extension records as, its lines joined: ".mkv
// (H.264, lossless RGB)" gives "H.264, lossless RGB".
std::string HelpSaysOf(const std::string& ext) {
  std::string help;
  bool space = false;
  for (const char c : host::Usage()) {
    if (c == '\n' || c == ' ') {
      space = true;
      continue;
    }
    if (space && !help.empty()) help += ' ';
    space = false;
    help += c;
  }
  const size_t at = help.find(ext + " (");
  if (at == std::string::npos) return {};
  const size_t from = at + ext.size() + 2;
  return help.substr(from, help.find(')', from) - from);
}

// record_frames says how long each format's recording lasts: the stream's
// duration, or the container's where only that is stated (WebM, Matroska);
// and its codec is the one --help names for the extension.
TEST(RecordFrames, SaysTheDurationOfEveryFormat) {
  constexpr int Frames = 36;
  const record::Rational rate = ExpectedRate(pc::AdapterKind::Vga);
  const double lasts = Frames * static_cast<double>(rate.Den) / static_cast<double>(rate.Num);
  // What --help says, and the codec and pixel format record_frames reports.
  const struct {
    const char* Ext;
    const char* Help;
    const char* Stream;
  } named[] = {{".mp4", "H.264", "h264 yuv420p "},
               {".webm", "VP9", "vp9 yuv420p "},
               {".mkv", "H.264, lossless RGB", "h264 gbrp "},
               {".gif", "50 frames a second", "gif "}};
  for (const auto& [ext, help, stream] : named) {
    EXPECT_EQ(HelpSaysOf(ext), help) << ext;
    test::Scratch dir;
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.Frames = Frames;
    o.RecordPath = dir / (std::string("run") + ext);
    std::string messages;
    ASSERT_EQ(RunCaptured(o, messages), 3) << messages;
    const test::Finished f =
        test::Run({std::string(INTRO_BINARY_DIR) + "/record_frames", o.RecordPath}, dir.Path());
    ASSERT_EQ(f.Code, 0) << f.Err;
    const size_t at = f.Out.find(", duration ");
    ASSERT_NE(at, std::string::npos) << f.Out;
    long long units = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(f.Out.c_str() + at, ", duration %lld (%lf s)", &units, &seconds), 2)
        << f.Out;
    // A GIF lasts its 50ths of a second, rounded up.
    const double want = std::string(ext) == ".gif" ? std::ceil(lasts * 50) / 50 : lasts;
    EXPECT_NEAR(seconds, want, 0.0015) << ext << ": " << f.Out.substr(0, f.Out.find('\n'));
    EXPECT_GT(units, 0) << ext;
    EXPECT_EQ(f.Out.rfind(stream, 0), 0u) << ext << ": " << f.Out.substr(0, f.Out.find('\n'));
  }
}

// A recording cut short (truncated, or the temporary a SIGKILL leaves) is
// damaged input in every format alike: record_frames lists the frames before
// the cut, says it is cut short, and exits 1; the whole file exits 0.
TEST(RecordFrames, AFileCutShortFailsInEveryFormat) {
  const auto frames = [](const fs::path& file) {
    return test::Run({std::string(INTRO_BINARY_DIR) + "/record_frames", file.string()},
                     file.parent_path());
  };
  for (const char* ext : {".mp4", ".webm", ".mkv", ".gif"}) {
    SCOPED_TRACE(ext);
    test::Scratch dir;
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.Frames = 200;
    o.RecordPath = dir / (std::string("run") + ext);
    std::string messages;
    ASSERT_EQ(RunCaptured(o, messages), 3) << messages;
    ASSERT_EQ(frames(o.RecordPath).Code, 0);
    const std::string whole = ReadText(o.RecordPath);
    for (const size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 1}) {
      const fs::path cut = dir / ("cut" + std::to_string(keep) + ext);
      std::ofstream(cut, std::ios::binary) << whole.substr(0, keep);
      const test::Finished f = frames(cut);
      EXPECT_EQ(f.Code, 1) << keep << " bytes: " << f.Err;
      EXPECT_NE(f.Err.find(": cut short: "), std::string::npos) << f.Err;
      EXPECT_NE(f.Out.find("frame 1 time "), std::string::npos) << "the frames before the cut";
    }
  }
  // The temporary of a run killed while it records to Matroska: its segment
  // and last cluster have no size yet.
  test::Scratch dir;
  Process intro;
  ASSERT_TRUE(intro.Start({"--display=none", "--frames=200000", "--record=run.mkv"},
                          dir.Path().string(), dir / "err.txt"));
  const fs::path partial = PartialOnceLarger(dir.Path(), 3'000'000);
  ASSERT_FALSE(partial.empty()) << ReadText(dir / "err.txt");
  kill(intro.Pid, SIGKILL);
  EXPECT_EQ(intro.Wait(), 128 + SIGKILL);
  fs::copy_file(partial, dir / "left.mkv");
  const test::Finished f = frames(dir / "left.mkv");
  EXPECT_EQ(f.Code, 1) << f.Err;
  EXPECT_NE(f.Err.find(": cut short: "), std::string::npos) << f.Err;
  EXPECT_NE(f.Out.find("frame 1 time "), std::string::npos);
}

// A GIF of a `width` x `height` screen and `frames` frames of one pixel each:
// a few kilobytes that ask the decoder for the whole screen at every frame.
std::string OnePixelFrames(int width, int height, int frames) {
  const auto word = [](int v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
  };
  std::string gif = "GIF89a" + word(width) + word(height) + std::string("\x80\0\0", 3) +
                    std::string("\0\0\0\xFF\xFF\xFF", 6);
  for (int i = 0; i < frames; ++i) {
    gif += std::string("\x21\xF9\x04\0\x02\0\0\0", 8);              // 2/100 s
    gif += "\x2C" + word(i % width) + word(0) + word(1) + word(1);  // one pixel,
    gif += std::string("\0\x02\x02\x44\x01\0", 6);                  // colour 0
  }
  return gif + "\x3B";
}

// record_frames's work is bounded: a frame larger than any recording's is
// refused at once, saying so, whatever the file's size (an 8000 x 8000 screen
// took 534 MB to list); one of a recording's largest size is listed without
// its pixels and only the frames asked for are converted, within 512 MiB.
TEST(RecordFrames, WorkIsBoundedByTheFrameSize) {
  test::Scratch dir;
  std::ofstream(dir / "huge.gif", std::ios::binary) << OnePixelFrames(8000, 8000, 200);
  std::ofstream(dir / "large.gif", std::ios::binary) << OnePixelFrames(3840, 2160, 200);
  fs::create_directory(dir / "png");
  test::Launch launch;
  launch.MemoryLimitMiB = 512;
  const auto frames = [&](std::vector<std::string> args) {
    args.insert(args.begin(), std::string(INTRO_BINARY_DIR) + "/record_frames");
    return test::Run(args, dir.Path(), launch);
  };
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"huge.gif"}, std::vector<std::string>{"huge.gif", "png"}}) {
    const test::Finished f = frames(args);
    EXPECT_EQ(f.Code, 1) << f.Err;
    EXPECT_NE(f.Err.find("huge.gif: its frames are 8000 x 8000 (64000000 pixels), larger than "
                         "any recording's (at most 3840 x 2160"),
              std::string::npos)
        << f.Err;
    EXPECT_EQ(f.Out.find("frame 1 "), std::string::npos) << f.Out;
  }
  EXPECT_TRUE(fs::is_empty(dir / "png"));
  const test::Finished f = frames({"large.gif", "png", "1", "2"});
  EXPECT_EQ(f.Code, 0) << f.Err;
  EXPECT_NE(f.Out.find("\n200 frames\n"), std::string::npos) << f.Out;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"huge.gif", "large.gif", "png"}));
  EXPECT_TRUE(fs::exists(dir / "png" / "frame-00002.png"));
  EXPECT_FALSE(fs::exists(dir / "png" / "frame-00003.png"));
}

// Frames of a recording, decoded (none when it cannot be read).
std::vector<std::vector<uint32_t>> DecodedRgb(const std::string& path) {
  Decoded decoded = Decode(path);
  EXPECT_TRUE(decoded.Ok) << decoded.Error;
  std::vector<std::vector<uint32_t>> frames;
  for (record::DecodedFrame& f : decoded.Frames) frames.push_back(std::move(f.Rgb));
  return frames;
}

// After the program ends the recording goes on for --record-tail seconds (2
// by default), the frames those of the emulated screen (the credits, DOS's
// prompt), at the adapter's rate; with 0 it ends with the program. The run's
// exit code stays the program's.
TEST(RecordingTail, TheEndScreenForItsSeconds) {
  test::Scratch dir;
  std::ofstream(dir / "k.keys") << "@1 right down\n@60 esc tap\n";
  const auto run = [&](const std::string& name, bool tail, double seconds, uint64_t snapshot) {
    host::Options o;
    o.Display = frontend::DisplayKind::None;
    o.KeysPath = dir / "k.keys";
    o.RecordPath = dir / name;
    if (tail) {
      o.RecordTail = seconds;
      o.RecordTailGiven = true;
    }
    if (snapshot != 0) o.Snapshots.push_back({snapshot, dir / "last.png"});
    std::string messages;
    EXPECT_EQ(RunCaptured(o, messages), 0) << messages;
    EXPECT_EQ(messages.find("--record"), std::string::npos) << messages;
    return DecodedRgb(dir / name);
  };
  const auto none = run("none.mkv", true, 0, 0);
  const auto tail = run("tail.mkv", false, 0, 0);
  const auto half = run("half.mkv", true, 0.5, 0);
  ASSERT_GE(none.size(), 50u);
  const record::Rational rate = ExpectedRate(pc::AdapterKind::Vga);
  const auto periods = [&](double seconds) {
    return static_cast<size_t>(
        std::ceil(seconds * static_cast<double>(rate.Num) / static_cast<double>(rate.Den)));
  };
  EXPECT_EQ(tail.size(), none.size() + periods(2));
  EXPECT_EQ(half.size(), none.size() + periods(0.5));
  // The same run up to the program's end; then DOS's prompt comes.
  for (size_t i = 0; i < none.size() && i < tail.size(); ++i)
    ASSERT_EQ(tail[i], none[i]) << "frame " << i;
  EXPECT_NE(tail.back(), none.back()) << "the prompt below what the program left";
  // The last frame is the emulated screen at that moment.
  run("again.mkv", false, 0, tail.size());
  render::Image shown;
  ASSERT_TRUE(ReadPng(dir / "last.png", shown));
  const render::Image want = AsRecorded(shown, 640, 480, false);
  EXPECT_EQ(tail.back(), want.Pixels);
}

// The top-level boxes of an MP4 file, in order.
std::vector<std::string> Mp4Boxes(const std::string& bytes) {
  std::vector<std::string> boxes;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    uint64_t size = 0;
    for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {
      size = 0;
      for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// The frames ffprobe counts in a file's video stream (-1: it could not read
// it); ffprobe's own reading, apart from our decoder's.
int64_t FfprobeFrames(const std::string& path, std::string& said) {
  const test::Finished f =
      test::Run({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path},
                fs::path(path).parent_path());
  said = f.Err;
  if (f.Code != 0) return -1;
  return std::atoll(f.Out.c_str());
}

// An MP4 is fragmented: its index (moov) comes before the data, each fragment
// (moof) before its frames (mdat), so that a player starts without reading to
// the end; and a run killed by a signal nothing catches leaves a temporary that
// ffprobe and our decoder read up to the last whole fragment.
TEST(Mp4File, IndexFirstAndReadableWhenKilled) {
  if (access("/usr/bin/ffprobe", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ffprobe (ffmpeg)";
  test::Scratch dir;
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Frames = 300;
  o.RecordPath = dir / "run.mp4";
  std::string messages;
  ASSERT_EQ(RunCaptured(o, messages), 3) << messages;
  const std::vector<std::string> boxes = Mp4Boxes(ReadText(o.RecordPath));
  ASSERT_GE(boxes.size(), 4u);
  EXPECT_EQ(boxes[0], "ftyp");
  EXPECT_EQ(boxes[1], "moov");
  const auto first = [&](const char* name) {
    return std::find(boxes.begin(), boxes.end(), name) - boxes.begin();
  };
  EXPECT_LT(first("moof"), first("mdat"));
  std::string said;
  EXPECT_EQ(FfprobeFrames(o.RecordPath, said), 300) << said;

  fs::create_directory(dir / "killed");
  Process intro;
  ASSERT_TRUE(intro.Start({"--display=none", "--frames=200000", "--record=run.mp4"},
                          (dir / "killed").string(), dir / "err.txt"));
  const fs::path partial = PartialOnceLarger(dir / "killed", 1'500'000);
  ASSERT_FALSE(partial.empty()) << ReadText(dir / "err.txt");
  kill(intro.Pid, SIGKILL);
  EXPECT_EQ(intro.Wait(), 128 + SIGKILL);
  fs::copy_file(partial, dir / "left.mp4");
  // Two seconds' fragments: at least the first is whole.
  EXPECT_GE(FfprobeFrames(dir / "left.mp4", said), 140) << said;
  const Decoded decoded = Decode(dir / "left.mp4", Keep::Count);
  EXPECT_GE(decoded.Count, 140) << decoded.Error;
}

// A GIF of one frame gives it its duration (two hundredths), not 0 (which
// browsers show as a tenth of a second).
TEST(GifFile, OneFrameLastsItsTime) {
  test::Scratch dir;
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Frames = 1;
  o.RecordPath = dir / "one.gif";
  std::string messages;
  ASSERT_EQ(RunCaptured(o, messages), 3) << messages;
  const Decoded decoded = Decode(o.RecordPath);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  std::vector<int64_t> durations;
  for (const record::DecodedFrame& f : decoded.Frames) durations.push_back(f.Duration);
  EXPECT_EQ(durations, std::vector<int64_t>{2});
  // The frame's delay in the file itself: the graphic control extension's.
  const std::string bytes = ReadText(o.RecordPath);
  const size_t control = bytes.find("\x21\xF9\x04");
  ASSERT_NE(control, std::string::npos);
  EXPECT_EQ(
      static_cast<uint8_t>(bytes[control + 4]) | static_cast<uint8_t>(bytes[control + 5]) << 8, 2);
}

// A GIF left half-written by a kill nothing can catch (SIGKILL, its temporary
// file left behind) shows its frames in their colours: the colour table is
// kept as it should be while the file is written, not only at its end.
TEST(GifFile, ATemporaryLeftByAKillHasTheFramesColours) {
  test::Scratch dir;
  // The first frames as a finished file shows them.
  host::Options o;
  o.Display = frontend::DisplayKind::None;
  o.Frames = 40;
  o.RecordPath = dir / "whole.gif";
  std::string messages;
  ASSERT_EQ(RunCaptured(o, messages), 3) << messages;
  const Decoded whole = Decode(o.RecordPath);
  ASSERT_TRUE(whole.Ok) << whole.Error;
  fs::create_directory(dir / "killed");
  Process intro;
  ASSERT_TRUE(intro.Start({"--display=none", "--frames=200000", "--record=run.gif"},
                          (dir / "killed").string(), dir / "err.txt"));
  const fs::path partial = PartialOnceLarger(dir / "killed", 300'000);
  ASSERT_FALSE(partial.empty()) << ReadText(dir / "err.txt");
  kill(intro.Pid, SIGKILL);
  EXPECT_EQ(intro.Wait(), 128 + SIGKILL);
  // A cut file: its frames up to the cut.
  const Decoded left = Decode(partial, Keep::Frames, whole.Count);
  ASSERT_GE(left.Count, whole.Count) << left.Error;
  for (size_t i = 0; i < whole.Frames.size(); ++i) {
    const std::vector<uint32_t>& a = whole.Frames[i].Rgb;
    const std::vector<uint32_t>& b = left.Frames[i].Rgb;
    size_t wrong = 0;
    for (size_t p = 0; p < a.size(); ++p) wrong += b[p] != a[p];
    ASSERT_EQ(wrong, 0u) << "frame " << i << " of the killed run's temporary";
  }
}

// A stop signal during the end screen's tail ends the tail: the file so far is
// finished and playable, the message says when it came, and the exit status is
// the signal's.
TEST(RecordingTail, AStopSignalEndsIt) {
  test::Scratch dir;
  std::ofstream(dir / "k.keys") << "@10 esc tap\n";
  Process run;
  ASSERT_TRUE(
      run.Start({"--display=none", "--keys=k.keys", "--record=run.mkv", "--record-tail=600"},
                dir.Path().string(), dir / "err.txt"));
  // Until the tail is well on: DOS's prompt shows after frame 10, and its still
  // frames add little to the file (so the wait is long on a slow machine).
  ASSERT_FALSE(PartialOnceLarger(dir.Path(), 2'000'000, 100).empty()) << ReadText(dir / "err.txt");
  kill(run.Pid, SIGTERM);
  EXPECT_EQ(run.Wait(), 128 + SIGTERM) << ReadText(dir / "err.txt");
  EXPECT_NE(ReadText(dir / "err.txt")
                .find("stopped by SIGTERM after the program ended; the recording ends there"),
            std::string::npos)
      << ReadText(dir / "err.txt");
  std::string error;
  const int64_t frames = DecodedFrames(dir / "run.mkv", error);
  EXPECT_GT(frames, 100) << error;
  EXPECT_LT(frames, 600 * 70) << "the tail was cut short";
}

// A write that fails during the run (here the file size limit, as a full disk
// would): reported, the partial file removed, exit code 1; the same whether the
// run started with SIGXFSZ ignored (`trap '' XFSZ`) or not (a plain `ulimit -f`,
// whose SIGXFSZ would otherwise end the process with nothing said).
TEST(RecordingRun, WriteFailureRemovesThePartialFile) {
  for (const auto& [name, ignored] : {std::pair{"run.mkv", true}, std::pair{"run.gif", true},
                                      std::pair{"run.mp4", false}, std::pair{"run.gif", false}}) {
    SCOPED_TRACE(std::string(name) + (ignored ? ", SIGXFSZ ignored" : ", SIGXFSZ by default"));
    test::Scratch dir;
    Process intro;
    ASSERT_TRUE(intro.Start({"--display=none", "--frames=3000", std::string("--record=") + name},
                            dir.Path().string(), dir / "err.txt", 300'000, ignored));
    EXPECT_EQ(intro.Wait(), 1) << name;
    const std::string err = ReadText(dir / "err.txt");
    EXPECT_NE(err.find("File too large"), std::string::npos) << err;
    EXPECT_NE(err.find("removed"), std::string::npos) << err;
    EXPECT_EQ(dir.Names(), std::set<std::string>{"err.txt"}) << name;
    EXPECT_EQ(err.find('\r'), std::string::npos) << "no progress line off a terminal: " << err;
  }
}

// On a terminal (here the one `script` makes) a headless recording shows a
// progress line and clears it at the end.
TEST(RecordingRun, ProgressLineOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/script (bsdutils)";
  test::Scratch dir;
  const std::string command = std::string(INTRO_EXECUTABLE) +
                              " --display=none --frames=1000 --record=run.mp4 2>&1 >/dev/null";
  test::Launch launch;
  launch.Out = (dir / "typescript.txt").string();
  launch.NullInput = false;  // script forwards its input to the terminal it makes
  const pid_t pid =
      test::Spawn({"/usr/bin/script", "-qec", command, "/dev/null"}, dir.Path(), launch);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string shown = ReadText(dir / "typescript.txt");
  EXPECT_NE(shown.find("\rsilkscroll: recording run.mp4: frame "), std::string::npos) << shown;
  EXPECT_NE(shown.find(" of 1000 ("), std::string::npos) << shown;
  EXPECT_NE(shown.find("x real time"), std::string::npos) << shown;
  const size_t cleared = shown.rfind("\r\x1b[K");
  ASSERT_NE(cleared, std::string::npos) << shown;
  EXPECT_EQ(shown.find("recording", cleared), std::string::npos) << "cleared at the end";
  EXPECT_TRUE(fs::exists(dir / "run.mp4"));
}

}  // namespace

// --- Files the decoder is given ------------------------------------------------

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Writes `frames` frames of a `width` x `height` 4:2:0 FFV1 stream into a
// Matroska file, tagged limited range BT.601 (SMPTE 170M): a file of the kind
// intro does not write itself (its FFV1 is RGB), for the decoder's 4:2:0 path.
bool WriteYuvMatroska(const std::string& path, int width, int height, int frames,
                      std::string& error) {
  AVFormatContext* out = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  const auto fail = [&](const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    error = std::string(what) + ": " + text;
    return false;
  };
  const auto write = [&](AVFrame* in) {
    int code = avcodec_send_frame(encoder, in);
    if (code < 0) return fail("send", code);
    while ((code = avcodec_receive_packet(encoder, packet)) == 0) {
      av_packet_rescale_ts(packet, encoder->time_base, out->streams[0]->time_base);
      packet->stream_index = 0;
      if ((code = av_interleaved_write_frame(out, packet)) < 0) return fail("write", code);
    }
    return code == AVERROR(EAGAIN) || code == AVERROR_EOF || fail("receive", code);
  };
  const bool ok = [&] {
    int code = avformat_alloc_output_context2(&out, nullptr, "matroska", path.c_str());
    if (code < 0) return fail("container", code);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* stream = avformat_new_stream(out, nullptr);
    encoder = avcodec_alloc_context3(codec);
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = {1, 25};
    encoder->colorspace = AVCOL_SPC_SMPTE170M;
    encoder->color_range = AVCOL_RANGE_MPEG;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((code = avcodec_open2(encoder, codec, nullptr)) < 0) return fail("encoder", code);
    avcodec_parameters_from_context(stream->codecpar, encoder);
    stream->time_base = encoder->time_base;
    if ((code = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0) return fail("file", code);
    if ((code = avformat_write_header(out, nullptr)) < 0) return fail("header", code);
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    if ((code = av_frame_get_buffer(frame, 0)) < 0) return fail("frame", code);
    for (int n = 0; n < frames; ++n) {
      av_frame_make_writable(frame);
      for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? (width + 1) / 2 : width, h = plane ? (height + 1) / 2 : height;
        for (int y = 0; y < h; ++y)
          std::memset(frame->data[plane] + y * frame->linesize[plane], plane ? 128 : 16 + 40 * n,
                      static_cast<size_t>(w));
      }
      frame->pts = n;
      if (!write(frame)) return false;
    }
    if (!write(nullptr)) return false;
    if ((code = av_write_trailer(out)) < 0) return fail("trailer", code);
    return true;
  }();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&encoder);
  if (out && out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// A frame one pixel wide has chroma planes one sample wide (half, rounded up).
TEST(Decoding, AFrameOnePixelWide) {
  test::Scratch dir;
  std::string error;
  ASSERT_TRUE(WriteYuvMatroska(dir / "narrow.mkv", 1, 4, 2, error)) << error;
  const Decoded decoded = Decode(dir / "narrow.mkv");
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Stream.PixelFormat, "yuv420p");
  EXPECT_TRUE(decoded.Stream.Bt601LimitedRange);
  ASSERT_EQ(decoded.Frames.size(), 2u);
  for (const record::DecodedFrame& frame : decoded.Frames) {
    EXPECT_EQ(frame.Width, 1);
    EXPECT_EQ(frame.Height, 4);
    EXPECT_EQ(frame.Y.size(), 4u);
    EXPECT_EQ(frame.Cb, std::vector<uint8_t>(2, 128));
    EXPECT_EQ(frame.Cr, std::vector<uint8_t>(2, 128));
    EXPECT_EQ(frame.Rgb.size(), 4u);
  }
  EXPECT_EQ(decoded.Frames[1].Y, std::vector<uint8_t>(4, 56));
}

// A colour space the file says that is none of FFmpeg's (the Matroska
// element's value changed to 99) is read as a number, and is not BT.601.
TEST(Decoding, AColourSpaceOfNoKnownKind) {
  test::Scratch dir;
  std::string error;
  ASSERT_TRUE(WriteYuvMatroska(dir / "space.mkv", 16, 16, 1, error)) << error;
  std::string bytes = ReadText(dir / "space.mkv");
  // MatrixCoefficients (55B1h), one byte long (81h): 6, SMPTE 170M.
  const size_t at = bytes.find("\x55\xB1\x81\x06");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 3] = 99;
  std::ofstream(dir / "space.mkv", std::ios::binary) << bytes;
  const Decoded decoded = Decode(dir / "space.mkv", Keep::Count);
  ASSERT_TRUE(decoded.Ok) << decoded.Error;
  EXPECT_EQ(decoded.Count, 1);
  EXPECT_FALSE(decoded.Stream.Bt601LimitedRange);
}

}  // namespace
