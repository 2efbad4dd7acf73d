// The processor, as the BIOS and DOS see it: what their code does on it (port
// I/O, the interrupt flag, INT n through the vector table, reads and writes of
// low memory), and a service the program calls as one processor action. The
// services reach the machine through this alone.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/machine/low_memory.h"

namespace pc {

// One processor action, for tests that watch the bus like a logic analyser.
struct BusEvent {
  enum class Kind : uint8_t {
    In,
    Out,
    InWord,
    OutWord,
    Cli,
    Sti,
    Interrupt,
    InterruptReturn,
    VideoBios,
    Dos,
    Copy
  };
  Kind What;
  uint16_t Port = 0;  // port; for VideoBios/Dos the function (AH) ; for Interrupt the vector
  uint16_t Value = 0;
  uint64_t Time = 0;
  bool InterruptsEnabled = false;
  int Depth = 0;  // interrupt nesting: 0 in the main flow
};

struct RunResult {
  enum class Outcome : uint8_t { Exited, PoweredOff, Faulted };
  Outcome End = Outcome::Exited;
  int ExitCode = 0;
  std::string Message;
};

struct FarAddress {
  uint16_t Segment;
  uint16_t Offset;
  uint32_t Linear() const { return static_cast<uint32_t>(Segment) << 16 | Offset; }
};

class Machine;

// The machine as its BIOS and DOS reach it (defined with the machine).
class Processor {
 public:
  explicit Processor(Machine& machine) : machine_(machine) {}

  // The vector table and the BIOS data area.
  LowMemory& Memory() const;
  uint64_t Now();

  // What a service's own code does.
  uint8_t In8(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  void SetInterruptFlag(bool enabled);
  void CallInterrupt(uint8_t vector);

  // A service the program calls (int 10h, int 21h) is one action: it begins
  // (the devices brought up to now, the call seen on the bus as `kind` with
  // the function and a value), takes `cost` ns, and ends (pending interrupts
  // taken).
  void BeginService(BusEvent::Kind kind, uint16_t function, uint16_t value);
  void EndService(uint64_t cost);
  // Time a service's code takes outside such an action (a console line's
  // characters, each as it is written).
  void Spend(uint64_t nanoseconds);

  // What a bus observer sees, outside any action of its own.
  void Record(BusEvent::Kind kind, uint16_t port, uint16_t value);
  // Ends the run now with `result` (the program's exit through DOS).
  [[noreturn]] void Stop(const RunResult& result);

 private:
  Machine& machine_;
};

}  // namespace pc
