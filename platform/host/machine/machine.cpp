#include "platform/host/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace host {

Machine* ActiveMachine = nullptr;

namespace {

// What processor actions cost on the virtual clock: an ISA I/O cycle, a BIOS or
// DOS call, a word moved into display memory.
constexpr uint64_t IoCycle = 1'000;
constexpr uint64_t DisplayMemoryWord = 500;

// Unwinds a run back to Machine::Run.
struct MachineStop {};

}  // namespace

Machine::Machine(const MachineConfig& config, Clock& clock)
    : config_(config),
      clock_(clock),
      vga_(config.Adapter),
      kbc_(pic_, config.KeyboardByteGap),
      keyboard_(kbc_, config.Typematic) {
  vga_.OnFrame = [this](const FrameRecord& frame) { OnFrame(frame); };
  ConsoleSink = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

Machine::~Machine() {
  if (ActiveMachine == this) ActiveMachine = nullptr;
}

void Machine::ScheduleKeys(const std::vector<ScheduledKey>& keys) {
  for (const ScheduledKey& key : keys) keys_.emplace(key.Frame, key);
}

void Machine::RegisterRoutine(FarAddress at, std::function<void()> routine) {
  routines_[at.Linear()] = std::move(routine);
}

void Machine::Record(BusEvent::Kind kind, uint16_t port, uint16_t value) {
  if (BusObserver) BusObserver(BusEvent{kind, port, value, clock_.Now(), if_, depth_});
}

// --- Time and interrupts ---------------------------------------------------

uint64_t Machine::NextDeviceEvent() const {
  return std::min(kbc_.NextEvent(), keyboard_.NextEvent());
}

void Machine::Advance() {
  if (PollInput) PollInput();
  const uint64_t now = clock_.Now();
  vga_.AdvanceTo(now);
  keyboard_.Service(now);
  kbc_.Service(now);
  if (!powerOffRequest_.empty()) {
    const std::string message = std::move(powerOffRequest_);
    powerOffRequest_.clear();
    PowerOff(message);
  }
  if (powerOffPending_) {
    powerOffPending_ = false;
    PowerOff("powered off after frame " + std::to_string(config_.PowerOffAfterFrame));
  }
}

void Machine::DeliverInterrupts() {
  while (if_ && pic_.HasRequest()) {
    CallInterrupt(pic_.Acknowledge());
    Advance();
  }
}

void Machine::Sync() {
  Advance();
  DeliverInterrupts();
}

void Machine::BeginAction() {
  Sync();
  ++actions_;
}

void Machine::EndAction() { Sync(); }

void Machine::CallInterrupt(uint8_t vector) {
  const uint32_t target = memory_.Vector(vector);
  const auto routine = routines_.find(target);
  if (routine == routines_.end()) {
    char message[96];
    std::snprintf(message, sizeof message,
                  "interrupt %02Xh went to %04X:%04X, where there is no code", vector, target >> 16,
                  target & 0xFFFF);
    Fault(message);
  }
  Record(BusEvent::Kind::Interrupt, vector, 0);
  const bool savedIf = if_;
  if_ = false;  // the processor clears IF on interrupt entry
  ++depth_;
  routine->second();
  --depth_;
  if_ = savedIf;  // iret restores the interrupted flags
  Record(BusEvent::Kind::InterruptReturn, vector, 0);
}

// Enabling interrupts is sti and the instruction in its shadow (the DOS build
// emits a nop there), so the interrupts it lets through come at its end,
// before any code of the program after it.
void Machine::SetInterruptFlag(bool enabled) {
  BeginAction();
  if_ = enabled;
  Record(enabled ? BusEvent::Kind::Sti : BusEvent::Kind::Cli, 0, 0);
  EndAction();
}

void Machine::OnFrame(const FrameRecord& frame) {
  const uint8_t* text = std::as_const(vga_).TextMemory();
  for (const FrameListener& listener : frameListeners_) listener(frame, text);
  RaiseKeys(frame.Number);
  if (config_.PowerOffAfterFrame != 0 && frame.Number == config_.PowerOffAfterFrame) {
    powerOffPending_ = true;
  }
}

void Machine::RaiseKeys(uint64_t frame) {
  const auto [first, last] = keys_.equal_range(frame);
  const uint64_t now = clock_.Now();
  for (auto it = first; it != last; ++it) {
    const ScheduledKey& key = it->second;
    switch (key.What) {
      case ScheduledKey::Action::Down:
        keyboard_.Press(key.Bytes, now);
        break;
      case ScheduledKey::Action::Up:
        keyboard_.Release(key.Bytes, now);
        break;
      case ScheduledKey::Action::Send:
        keyboard_.Send(key.Bytes);
        break;
    }
  }
  keys_.erase(first, last);
  kbc_.Service(now);
}

void Machine::StartupDone() {
  RaiseKeys(0);
  Sync();
}

// --- The bus ---------------------------------------------------------------

uint8_t Machine::ReadStatusPort() {
  uint64_t now = clock_.Now();
  uint8_t status = vga_.Status(now);
  // A poll that cannot see a change yet: idle until the next change, instead of
  // spinning through reads that would all give the same value.
  if (lastStatusAction_ + 1 == actions_ && status == lastStatus_) {
    const uint64_t until = std::min(vga_.NextStatusChange(now), NextDeviceEvent());
    clock_.WaitUntil(until);
    Sync();
    now = clock_.Now();
    status = vga_.Status(now);
  }
  lastStatusAction_ = actions_;
  lastStatus_ = status;
  return vga_.ReadStatus(now);  // on the VGA also puts the attribute flip-flop to "index"
}

uint8_t Machine::In8(uint16_t port) {
  BeginAction();
  uint8_t value = 0xFF;
  const uint64_t now = clock_.Now();
  if (vga_.Claims(port)) {
    value = port == vga_.StatusPort() ? ReadStatusPort() : vga_.Read(port, now);
  } else if (port == 0x60 || port == 0x64) {
    value = kbc_.Read(port, now);
  } else if (port == 0x61) {
    value = portB_.Read(now);
  } else if (port == 0x20 || port == 0x21) {
    value = pic_.Read(port);
  }
  Record(BusEvent::Kind::In, port, value);
  clock_.Spend(IoCycle);
  EndAction();
  return value;
}

void Machine::Out8(uint16_t port, uint8_t value) {
  BeginAction();
  Record(BusEvent::Kind::Out, port, value);
  const uint64_t now = clock_.Now();
  if (vga_.Claims(port)) {
    vga_.Write(port, value, now);
  } else if (port == 0x60 || port == 0x64) {
    kbc_.Write(port, value);
  } else if (port == 0x61) {
    portB_.Write(value);
  } else if (port == 0x20 || port == 0x21) {
    pic_.Write(port, value);
  }
  clock_.Spend(IoCycle);
  EndAction();
}

uint16_t Machine::In16(uint16_t port) {
  Record(BusEvent::Kind::InWord, port, 0);
  const uint8_t low = In8(port);
  const uint8_t high = In8(static_cast<uint16_t>(port + 1));
  return static_cast<uint16_t>(low | high << 8);
}

// An 8-bit device sees a 16-bit write as two byte writes, low byte first.
void Machine::Out16(uint16_t port, uint16_t value) {
  Record(BusEvent::Kind::OutWord, port, value);
  Out8(port, static_cast<uint8_t>(value));
  Out8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t* Machine::TextMemoryAt(uint16_t segment) {
  return segment == vga_.TextSegment() ? vga_.TextMemory() : nullptr;
}

void Machine::Copy(uint32_t bytes) {
  BeginAction();
  Record(BusEvent::Kind::Copy, 0, static_cast<uint16_t>(bytes / 2));
  clock_.Spend(bytes / 2 * DisplayMemoryWord);
  EndAction();
}

// --- Runs ------------------------------------------------------------------

RunResult Machine::Run(void (*start)()) {
  ActiveMachine = this;
  RunResult result;
  try {
    PowerOnSelfTest();
    start();
    result.End = RunResult::Outcome::Faulted;
    result.Message = "the program returned without exiting";
  } catch (const MachineStop&) {
    result = stopResult_;
  }
  ActiveMachine = nullptr;
  return result;
}

RunResult Machine::StayAtPrompt() {
  ActiveMachine = this;
  RunResult result;
  try {
    Sync();
    // COMMAND.COM: a blank line, then the prompt, the cursor after it.
    uint8_t row = 0, column = 0;
    VideoGetCursor(0, row, column);
    if (column != 0) VideoTeletype('\r'), VideoTeletype('\n');
    VideoTeletype('\r');
    VideoTeletype('\n');
    for (const char c : std::string("C:\\>")) VideoTeletype(static_cast<uint8_t>(c));
    if_ = true;
    // Nothing runs but the devices: idle from one of their events to the next,
    // and at least once a frame, so that the display's frames and a power-off
    // come when they are due.
    for (;;) {
      const uint64_t now = clock_.Now();
      const uint64_t frame = vga_.BeamAt(now).Frame;
      clock_.WaitUntil(
          std::min(vga_.TimeOf(frame + 1, 0, 0), std::max(now + 1, NextDeviceEvent())));
      Sync();
    }
  } catch (const MachineStop&) {
    result = stopResult_;
  }
  ActiveMachine = nullptr;
  return result;
}

void Machine::DosTerminate(uint8_t code) {
  Record(BusEvent::Kind::Dos, 0x4C, code);
  stopResult_ = RunResult{RunResult::Outcome::Exited, code, {}};
  throw MachineStop{};
}

void Machine::Fault(const std::string& message) {
  stopResult_ = RunResult{RunResult::Outcome::Faulted, 0, message};
  throw MachineStop{};
}

void Machine::PowerOff(const std::string& message) {
  stopResult_ = RunResult{RunResult::Outcome::PoweredOff, 0, message};
  throw MachineStop{};
}

}  // namespace host
