// Recording speed and size, headless: 500 displayed frames of the intro (7.1
// seconds, the view steered both ways) recorded per format and frame size.
//
//   Record/FORMAT/SIZE/OneCore   the whole run (machine, rendering, scaling,
//                                colour conversion, encoding) held to one CPU,
//                                the encoder with one thread;
//   Record/FORMAT/SIZE/AllCores  the encoder with as many threads as it
//                                chooses, on every CPU.
// Counters: x_real_time (emulated seconds per second of the clock on the
// wall), frames/s, MB_per_s (the file's size per second of video) and
// own_share (the share of the wall time outside the encoder's and container's
// calls: the machine, our rendering, scaling and conversion).
//
//   Yuv/WAY/SIZE                 one frame's pixels into 4:2:0 Y, Cb and Cr as
//                                the encoders take them: WAY hand (ours, the
//                                vector path the processor runs; hand-plain the
//                                plain one) or swscale (libswscale, bilinear
//                                and fast-bilinear); max_diff: the largest
//                                difference of a sample from ours.
//   Quality/FORMAT/CHROMA/CRF/SIZE  the same run at a quality setting, decoded
//                                and compared with the lossless recording of
//                                it, frame by frame in RGB: psnr_db (over all
//                                frames), worst_db (the worst frame) and
//                                MB_per_s.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/host/machine/machine.h"
#include "platform/host/record/decode.h"
#include "platform/host/record/recording.h"
#include "platform/host/record/yuv.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"

namespace {

constexpr uint64_t Frames = 500;

// Keeps the calling thread (and the threads it starts) on one CPU while it lives.
class OneCpu {
 public:
  explicit OneCpu(bool active) : active_(active) {
    if (!active_) return;
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~OneCpu() {
    if (active_) sched_setaffinity(0, sizeof before_, &before_);
  }

 private:
  bool active_;
  cpu_set_t before_{};
};

std::filesystem::path Folder() {
  static const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                           ("silkscroll-record-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct Recorded {
  double Seconds = 0;         // of video
  double WallSeconds = 0;     // to record it
  double LibrarySeconds = 0;  // of that, in the libraries
  uint64_t Bytes = 0;
};

// Runs the steered intro for `Frames` frames into `settings.Path`.
bool RecordRun(const record::RecordingSettings& settings, Recorded& out, std::string& error) {
  std::vector<pc::ScheduledKey> keys;
  host::ParseKeyScript(
      "@10 right down\n@160 right up\n@170 left down\n@370 left up\n"
      "@380 right down\n@480 right up\n",
      "bench", keys, error);
  const auto start = std::chrono::steady_clock::now();
  auto recording = record::Recording::Start(settings, error);
  if (!recording) return false;
  pc::MachineConfig config;
  config.PowerOffAfterFrame = Frames;
  pc::VirtualClock clock;
  pc::Machine machine(config, clock);
  machine.ScheduleKeys(keys);
  machine.ConsoleSink = [](const std::string&) {};
  pc::Machine* m = &machine;
  record::Recording* r = recording.get();
  machine.AddFrameListener([m, r](const pc::FrameRecord& frame, const uint8_t* text) {
    r->OnFrame(frame, text, m->Display());
  });
  machine.Run(host::StartProgram);
  if (!recording->Finish(error)) return false;
  out.WallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  out.Seconds = recording->Seconds();
  out.LibrarySeconds = recording->LibrarySeconds();
  out.Bytes = std::filesystem::file_size(settings.Path);
  return true;
}

void Record(benchmark::State& state, const std::string& extension, int width, int height,
            bool oneCore) {
  const OneCpu pin(oneCore);
  Recorded total;
  std::string error;
  for (auto _ : state) {
    record::RecordingSettings settings;
    settings.Path = (Folder() / ("bench" + extension)).string();
    settings.Width = width;
    settings.Height = height;
    settings.Threads = oneCore ? 1 : 0;
    Recorded run;
    if (!RecordRun(settings, run, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    total.Seconds += run.Seconds;
    total.WallSeconds += run.WallSeconds;
    total.LibrarySeconds += run.LibrarySeconds;
    total.Bytes = run.Bytes;
    std::filesystem::remove(settings.Path);
  }
  if (total.WallSeconds <= 0) return;
  const double runs = static_cast<double>(state.iterations());
  state.counters["x_real_time"] = total.Seconds / total.WallSeconds;
  state.counters["frames/s"] = runs * Frames / total.WallSeconds;
  state.counters["MB_per_s"] = static_cast<double>(total.Bytes) / 1e6 / (total.Seconds / runs);
  state.counters["own_share"] = 1 - total.LibrarySeconds / total.WallSeconds;
}

// Every frame of a recording in 0xRRGGBB.
std::vector<std::vector<uint32_t>> Decoded(const std::string& path, std::string& error) {
  std::vector<std::vector<uint32_t>> frames;
  record::DecodedStream stream;
  if (!record::DecodeFile(
          path, stream,
          [&](const record::DecodedFrame& f) {
            frames.push_back(f.Rgb);
            return true;
          },
          error))
    frames.clear();
  return frames;
}

// The lossless frames of the run at a size (recorded once).
const std::vector<std::vector<uint32_t>>* Reference(int width, int height, std::string& error) {
  static std::map<std::pair<int, int>, std::vector<std::vector<uint32_t>>> made;
  const auto key = std::make_pair(width, height);
  if (auto it = made.find(key); it != made.end()) return &it->second;
  record::RecordingSettings settings;
  settings.Path = (Folder() / "reference.mkv").string();
  settings.Width = width;
  settings.Height = height;
  Recorded run;
  if (!RecordRun(settings, run, error)) return nullptr;
  auto frames = Decoded(settings.Path, error);
  std::filesystem::remove(settings.Path);
  if (frames.empty()) return nullptr;
  return &(made[key] = std::move(frames));
}

// PSNR in dB of RGB frames against the reference's, over every component.
double Psnr(double squared, double samples) {
  return squared == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * samples / squared);
}

void Quality(benchmark::State& state, const std::string& extension, bool chroma444, int quality,
             int width, int height) {
  std::string error;
  const auto* reference = Reference(width, height, error);
  if (!reference) {
    state.SkipWithError(error.c_str());
    return;
  }
  double psnr = 0, worst = 99, perSecond = 0;
  for (auto _ : state) {
    record::RecordingSettings settings;
    settings.Path = (Folder() / ("quality" + extension)).string();
    settings.Width = width;
    settings.Height = height;
    settings.Quality = quality;
    settings.Chroma444 = chroma444;
    Recorded run;
    if (!RecordRun(settings, run, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    const auto frames = Decoded(settings.Path, error);
    std::filesystem::remove(settings.Path);
    if (frames.size() != reference->size()) {
      state.SkipWithError(("frames: " + std::to_string(frames.size()) + " not " +
                           std::to_string(reference->size()) + " " + error)
                              .c_str());
      return;
    }
    double all = 0, samples = 0;
    worst = 99;
    for (size_t i = 0; i < frames.size(); ++i) {
      double squared = 0;
      const auto& a = frames[i];
      const auto& b = (*reference)[i];
      for (size_t p = 0; p < a.size(); ++p)
        for (int shift = 0; shift <= 16; shift += 8) {
          const double d =
              static_cast<double>(a[p] >> shift & 0xFF) - static_cast<double>(b[p] >> shift & 0xFF);
          squared += d * d;
        }
      worst = std::min(worst, Psnr(squared, 3.0 * static_cast<double>(a.size())));
      all += squared;
      samples += 3.0 * static_cast<double>(a.size());
    }
    psnr = Psnr(all, samples);
    perSecond = static_cast<double>(run.Bytes) / 1e6 / run.Seconds;
  }
  state.counters["psnr_db"] = psnr;
  state.counters["worst_db"] = worst;
  state.counters["MB_per_s"] = perSecond;
}

// A frame as the recordings see it: cells of a 16-colour palette, glyph-like.
std::vector<uint32_t> TextLikeFrame(int width, int height) {
  static constexpr uint32_t Palette[16] = {
      0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
      0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245 + 12345;
      const uint32_t cell = static_cast<uint32_t>((x / 8) * 7 + (y / 16) * 13);
      pixels[static_cast<size_t>(y) * width + x] = Palette[(seed >> 16 & 1) ? cell & 15 : 0];
    }
  return pixels;
}

struct Planes {
  std::vector<uint8_t> Y, U, V;
  Planes(int width, int height)
      : Y(static_cast<size_t>(width) * height),
        U(static_cast<size_t>(width) * height / 4),
        V(static_cast<size_t>(width) * height / 4) {}
  record::YuvPlanes View(int width) {
    return {{Y.data(), U.data(), V.data()}, {width, width / 2, width / 2}};
  }
};

int MaxDiff(const Planes& a, const Planes& b) {
  int most = 0;
  for (const auto& [x, y] : {std::pair{&a.Y, &b.Y}, std::pair{&a.U, &b.U}, std::pair{&a.V, &b.V}})
    for (size_t i = 0; i < x->size(); ++i) most = std::max(most, std::abs((*x)[i] - (*y)[i]));
  return most;
}

// `way`: 0 ours (the chosen path), 1 ours (plain), 2 swscale bilinear, 3 swscale
// fast bilinear.
void Yuv(benchmark::State& state, int way, int width, int height) {
  const std::vector<uint32_t> pixels = TextLikeFrame(width, height);
  Planes ours(width, height), out(width, height);
  record::RgbToYuv420(pixels.data(), width, height, ours.View(width), render::simd::Path::Plain);
  SwsContext* sws = nullptr;
  if (way >= 2) {
    sws = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                         way == 2 ? SWS_BILINEAR : SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
      state.SkipWithError("sws_getContext failed");
      return;
    }
  }
  const render::simd::Path path = way == 1 ? render::simd::Path::Plain : render::simd::Chosen();
  for (auto _ : state) {
    if (sws) {
      const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels.data())};
      const int sourceStride[1] = {width * 4};
      uint8_t* target[3] = {out.Y.data(), out.U.data(), out.V.data()};
      const int targetStride[3] = {width, width / 2, width / 2};
      sws_scale(sws, source, sourceStride, 0, height, target, targetStride);
    } else {
      record::RgbToYuv420(pixels.data(), width, height, out.View(width), path);
    }
    benchmark::DoNotOptimize(out.Y.data());
    benchmark::ClobberMemory();
  }
  if (sws) sws_freeContext(sws);
  state.counters["max_diff"] = MaxDiff(ours, out);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

const bool Registered = [] {
  const std::pair<int, int> sizes[] = {{640, 480}, {1280, 960}};
  for (const char* extension : {".mp4", ".webm", ".mkv", ".gif"})
    for (const auto& [w, h] : sizes)
      for (const bool one : {true, false}) {
        const std::string name = std::string("Record/") + (extension + 1) + "/" +
                                 std::to_string(w) + "x" + std::to_string(h) +
                                 (one ? "/OneCore" : "/AllCores");
        benchmark::RegisterBenchmark(name.c_str(), Record, std::string(extension), w, h, one)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
      }
  const char* ways[] = {"hand", "hand-plain", "swscale", "swscale-fast"};
  for (const auto& [w, h] : sizes)
    for (int way = 0; way < 4; ++way) {
      const std::string name =
          std::string("Yuv/") + ways[way] + "/" + std::to_string(w) + "x" + std::to_string(h);
      benchmark::RegisterBenchmark(name.c_str(), Yuv, way, w, h)->Unit(benchmark::kMicrosecond);
    }
  for (const char* extension : {".mp4", ".webm"})
    for (const bool chroma444 : {false, true})
      for (const int quality : {10, 18, 23, 28, 35})
        for (const auto& [w, h] : sizes) {
          const std::string name = std::string("Quality/") + (extension + 1) +
                                   (chroma444 ? "/444/" : "/420/") + std::to_string(quality) + "/" +
                                   std::to_string(w) + "x" + std::to_string(h);
          benchmark::RegisterBenchmark(name.c_str(), Quality, std::string(extension), chroma444,
                                       quality, w, h)
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->Iterations(1);
        }
  return true;
}();

}  // namespace
