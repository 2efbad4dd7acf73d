// Displayed frames per second of the whole intro, headless, on the virtual clock;
// and with the bus trace made of it (--bus-trace), its bytes counted and dropped.
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/host/machine/machine.h"
#include "platform/host/runtime.h"
#include "platform/host/session/bus_trace.h"
#include "platform/host/session/key_script.h"

namespace {

// Times whole runs of the intro, each ended by the machine's power-off after the benchmark's
// argument in frames. The script is parsed once, outside the timing; building the machine is
// inside it.
void RunFrames(benchmark::State& state, const char* script, bool busTrace = false) {
  const uint64_t frames = static_cast<uint64_t>(state.range(0));
  std::vector<pc::ScheduledKey> keys;
  std::string error;
  host::ParseKeyScript(script, "bench", keys, error);
  for (auto _ : state) {
    pc::MachineConfig config;
    config.PowerOffAfterFrame = frames;
    // A new clock and machine for each iteration, so that no run starts from the state the last
    // one left.
    pc::VirtualClock clock;
    pc::Machine machine(config, clock);
    machine.ScheduleKeys(keys);
    machine.ConsoleSink = [](const std::string&) {};
    uint64_t bytes = 0;
    std::unique_ptr<host::BusTrace> trace;
    if (busTrace) {
      // The sink holds a reference to bytes, so bytes is declared first and outlives the trace.
      trace = std::make_unique<host::BusTrace>(
          machine.Display(),
          [&bytes](const char*, size_t size) {
            bytes += size;
            return true;
          },
          "bench");
      // The machine gets a plain pointer; ownership stays with trace, which must live until Run
      // returns.
      machine.Activity = trace.get();
    }
    pc::RunResult result = machine.Run(host::StartProgram);
    // Closes the trace at the virtual time the run ended, before bytes is read.
    if (trace) trace->Finish(clock.Now());
    benchmark::DoNotOptimize(result.End);  // non-const: newer Benchmark deprecates the const form
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(frames));
  // Two iterations of 5000 frames in 4 s of measured time give 2500 frames/s.
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                  benchmark::Counter::kIsRate);
}

void BM_ProgramDrift(benchmark::State& state) { RunFrames(state, ""); }
void BM_ProgramSteered(benchmark::State& state) {
  RunFrames(state, "@100 right down\n@400 right up\n@600 left down\n@1200 left up\n");
}

void BM_ProgramDriftBusTrace(benchmark::State& state) { RunFrames(state, "", true); }

BENCHMARK(BM_ProgramDrift)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramDriftBusTrace)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramSteered)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
