// Recording speed, headless at 640 x 480: ten seconds of the intro (700
// displayed frames, the view steered both ways) recorded per format, as a
// multiple of real time (x_real_time: emulated seconds per second of the
// clock on the wall).
//
//   OneCore   the whole run (machine, rendering, scaling, encoding) held to one
//             CPU, the encoder with one thread;
//   AllCores  the encoder with as many threads as it chooses, on every CPU.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>

#include "platform/host/machine/machine.h"
#include "platform/host/record/recording.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"

namespace {

constexpr uint64_t Frames = 700;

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

void Record(benchmark::State& state, const char* extension, bool oneCore) {
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  host::ParseKeyScript("@100 right down\n@300 right up\n@400 left down\n@600 left up\n", "bench",
                       keys, error);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("intro-record-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const OneCpu pin(oneCore);
  double seconds = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    record::RecordingSettings settings;
    settings.Path = (dir / (std::string("bench") + extension)).string();
    settings.Threads = oneCore ? 1 : 0;
    auto recording = record::Recording::Start(settings, error);
    if (!recording) {
      state.SkipWithError(error.c_str());
      break;
    }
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
    if (!recording->Finish(error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    seconds += recording->Seconds();
    bytes = std::filesystem::file_size(settings.Path);
  }
  std::filesystem::remove_all(dir);
  state.counters["x_real_time"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * Frames),
                                                  benchmark::Counter::kIsRate);
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_RecordMp4OneCore(benchmark::State& s) { Record(s, ".mp4", true); }
void BM_RecordWebMOneCore(benchmark::State& s) { Record(s, ".webm", true); }
void BM_RecordMkvOneCore(benchmark::State& s) { Record(s, ".mkv", true); }
void BM_RecordGifOneCore(benchmark::State& s) { Record(s, ".gif", true); }
void BM_RecordMp4AllCores(benchmark::State& s) { Record(s, ".mp4", false); }
void BM_RecordWebMAllCores(benchmark::State& s) { Record(s, ".webm", false); }
void BM_RecordMkvAllCores(benchmark::State& s) { Record(s, ".mkv", false); }
void BM_RecordGifAllCores(benchmark::State& s) { Record(s, ".gif", false); }

BENCHMARK(BM_RecordMp4OneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordWebMOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordMkvOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordGifOneCore)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordMp4AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordWebMAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordMkvAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecordGifAllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
