// Displayed frames per second of the whole intro, headless, on the virtual clock.
#include <benchmark/benchmark.h>

#include "platform/host/machine/machine.h"
#include "platform/host/runtime.h"
#include "platform/host/session/key_script.h"

namespace {

void RunFrames(benchmark::State& state, const char* script) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0));
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  host::ParseKeyScript(script, "bench", keys, error);
  for (auto _ : state) {
    pc::MachineConfig config;
    config.PowerOffAfterFrame = frames;
    pc::VirtualClock clock;
    pc::Machine machine(config, clock);
    machine.ScheduleKeys(keys);
    machine.ConsoleSink = [](const std::string&) {};
    pc::RunResult result = machine.Run(host::StartProgram);
    benchmark::DoNotOptimize(result.End);  // non-const: newer Benchmark deprecates the const form
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                  benchmark::Counter::kIsRate);
}

void BM_ProgramDrift(benchmark::State& state) { RunFrames(state, ""); }
void BM_ProgramSteered(benchmark::State& state) {
  RunFrames(state, "@100 right down\n@400 right up\n@600 left down\n@1200 left up\n");
}

BENCHMARK(BM_ProgramDrift)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramSteered)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
