// The bus trace (--bus-trace): its values at each port access and each frame
// against the bus as the machine saw it and the adapter's own frame records,
// and the same bytes from the same run.
#include "platform/host/session/bus_trace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/session/trace.h"
#include "scroller/scroller_state.h"
#include "tests/harness.h"
#include "tests/support/vcd.h"

namespace {

struct Observed {
  test::Run Run;
  std::string Vcd;
  struct Frame {
    pc::FrameRecord Record;
    uint64_t Start, Retrace;
    int16_t ScrollPos, Velocity;
  };
  std::vector<Frame> Frames;
};

// A steered run: drift, a push right, one left, to Esc.

Observed Observe(pc::AdapterKind adapter, const char* keys = test::SteeringKeys) {
  Observed seen;
  std::unique_ptr<host::BusTrace> trace;
  test::Setup setup;
  setup.Config.Adapter = adapter;
  setup.Keys = keys;
  setup.KeepBus = true;
  setup.Prepare = [&](pc::Machine& m) {
    trace = std::make_unique<host::BusTrace>(
        m.Display(),
        [&seen](const char* data, size_t size) {
          seen.Vcd.append(data, size);
          return true;
        },
        "test");
    m.Activity = trace.get();
    pc::Machine* machine = &m;
    m.AddFrameListener([&seen, machine](const pc::FrameRecord& f, const uint8_t*) {
      const pc::VideoAdapter& vga = machine->Display();
      seen.Frames.push_back({f, vga.TimeOf(f.Number, 0, 0),
                             vga.TimeOf(f.Number, vga.CurrentGeometry().VRetraceStart, 0),
                             Scroller.ScrollPos, Scroller.Velocity});
    });
  };
  seen.Run = test::RunMachine(setup);
  const uint64_t end = seen.Run.Bus.empty() ? 0 : seen.Run.Bus.back().Time;
  EXPECT_TRUE(trace->Finish(end));
  return seen;
}

struct AdapterCase {
  pc::AdapterKind Kind;
  friend void PrintTo(const AdapterCase& c, std::ostream* os) { *os << pc::AdapterName(c.Kind); }
};

class BusTraceOf : public ::testing::TestWithParam<AdapterCase> {};

// At every read of the status port the dump's two bits are what the read
// gave; at every frame its start address, panning and frame number are what
// the adapter's record of that frame says, and the program's position and
// velocity what its memory held; each keyboard interrupt is a request taken
// into service, each byte read from port 60h shows, the interrupt flag
// follows every cli and sti.
TEST_P(BusTraceOf, AgreesWithTheBusAndTheFrameRecords) {
  const Observed seen = Observe(GetParam().Kind);
  ASSERT_TRUE(test::Exited(seen.Run, 0)) << seen.Run.Result.Message;
  const test::Dump dump = test::ReadDump(seen.Vcd);
  ASSERT_EQ(dump.Error, "");
  ASSERT_GT(seen.Frames.size(), 300u);

  int statusReads = 0, interrupts = 0;
  for (const pc::BusEvent& e : seen.Run.Bus) {
    if (e.What == pc::BusEvent::Kind::In && e.Port == 0x3DA) {
      ++statusReads;
      EXPECT_EQ(dump.At("vretrace", e.Time), (e.Value >> 3) & 1u) << "read at " << e.Time;
      EXPECT_EQ(dump.At("display_disabled", e.Time), e.Value & 1u) << "read at " << e.Time;
    } else if (e.What == pc::BusEvent::Kind::In && e.Port == 0x60) {
      EXPECT_EQ(dump.At("port60", e.Time), e.Value) << "read at " << e.Time;
    } else if (e.What == pc::BusEvent::Kind::Interrupt && e.Port == 0x09) {
      ++interrupts;
      EXPECT_EQ(dump.At("irq1_in_service", e.Time), 1u) << "interrupt at " << e.Time;
      EXPECT_EQ(dump.At("irq1_request", e.Time), 0u) << "interrupt at " << e.Time;
      EXPECT_EQ(dump.Before("irq1_in_service", e.Time), 0u) << "interrupt at " << e.Time;
    } else if (e.What == pc::BusEvent::Kind::Cli || e.What == pc::BusEvent::Kind::Sti) {
      EXPECT_EQ(dump.At("interrupt_flag", e.Time), e.What == pc::BusEvent::Kind::Sti ? 1u : 0u);
    }
  }
  EXPECT_GT(statusReads, 300);
  EXPECT_GE(interrupts, 12) << "every key event's bytes";
  EXPECT_EQ(dump.Rises("irq1_request"), interrupts);
  EXPECT_EQ(dump.Rises("irq1_in_service"), interrupts);

  int moving = 0;
  for (const Observed::Frame& f : seen.Frames) {
    const uint64_t n = f.Record.Number;
    EXPECT_EQ(dump.At("frame", f.Start), n);
    if (n > 1) {
      EXPECT_EQ(dump.Before("frame", f.Start), n - 1);
      EXPECT_EQ(dump.Before("start_address", f.Retrace), f.Record.StartAddress) << "frame " << n;
    }
    EXPECT_EQ(dump.At("vretrace", f.Retrace), 1u);
    EXPECT_EQ(dump.Before("vretrace", f.Retrace), 0u);
    EXPECT_EQ(dump.At("panning", f.Start), f.Record.FirstPanning()) << "frame " << n;
    // The trace's line of the frame, from the dump.
    if (n > 1) {
      const uint64_t start = dump.Before("start_address", f.Retrace);
      const uint64_t panning = dump.At("panning", f.Start);
      EXPECT_EQ(host::TraceLine(f.Record), std::to_string(n) + " " + std::to_string(start) + " " +
                                               std::to_string(panning) + " " +
                                               std::to_string(start * 8 + panning));
    }
    EXPECT_EQ(static_cast<int16_t>(dump.At("ScrollPos", f.Retrace)), f.ScrollPos);
    EXPECT_EQ(static_cast<int16_t>(dump.At("Velocity", f.Retrace)), f.Velocity);
    moving += f.Velocity != 0;
  }
  EXPECT_GT(moving, 100) << "the run drifts and is steered";
}

INSTANTIATE_TEST_SUITE_P(Adapters, BusTraceOf,
                         ::testing::Values(AdapterCase{pc::AdapterKind::Vga},
                                           AdapterCase{pc::AdapterKind::Ega}),
                         [](const auto& p) { return std::string(pc::AdapterName(p.param.Kind)); });

// The same key script gives the same dump, byte for byte.
TEST(BusTrace, TheSameRunGivesTheSameBytes) {
  const Observed first = Observe(pc::AdapterKind::Vga);
  const Observed second = Observe(pc::AdapterKind::Vga);
  ASSERT_GT(first.Vcd.size(), 10000u);
  EXPECT_TRUE(first.Vcd == second.Vcd);
  EXPECT_EQ(first.Vcd.find("$date"), std::string::npos);
}

// A sink that stops taking the dump stops it: nothing more is offered.
TEST(BusTrace, ASinkThatFailsStopsTheDump) {
  pc::VideoAdapter adapter(pc::AdapterKind::Vga);
  int offered = 0;
  host::BusTrace trace(
      adapter,
      [&offered](const char*, size_t) {
        ++offered;
        return false;
      },
      "test");
  for (uint64_t t = 1; t < 200000; ++t)
    trace.Mark({pc::BusMark::Kind::KeyboardRead, 0, static_cast<uint16_t>(t & 0xFF), t * 10});
  EXPECT_TRUE(trace.Failed());
  EXPECT_FALSE(trace.Finish(2000000));
  EXPECT_EQ(offered, 1);
}

}  // namespace
