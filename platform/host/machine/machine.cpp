#include "platform/host/machine/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/host/machine/timing.h"

namespace pc {

Machine* ActiveMachine = nullptr;

namespace {

// Unwinds a run back to Machine::Run.
struct MachineStop {};

// The platform's operations reach the machine through ActiveMachine, and the
// binding keeps its state in globals beside it: one machine runs at a time in
// a process. A second one started while the first runs is a fault of the
// caller, stopped here before the two share that state.
class ActiveRun {
 public:
  explicit ActiveRun(Machine* machine) {
    if (ActiveMachine != nullptr) {
      std::fputs("silkscroll: a second machine started while one runs (one at a time)\n", stderr);
      std::abort();
    }
    ActiveMachine = machine;
  }
  ~ActiveRun() { ActiveMachine = nullptr; }
  ActiveRun(const ActiveRun&) = delete;
  ActiveRun& operator=(const ActiveRun&) = delete;
};

}  // namespace

Machine::Machine(const MachineConfig& config, Clock& clock)
    : config_(config),
      clock_(clock),
      adapter_(config.Adapter),
      kbc_(pic_, config.KeyboardByteGap),
      keyboard_(kbc_, config.Typematic),
      video_(Processor(*this), adapter_, config.Adapter),
      keyboardBios_(Processor(*this)),
      dos_(Processor(*this), video_, config.DosBreakChecking) {
  adapter_.OnFrame = [this](const FrameRecord& frame) { OnFrame(frame); };
  adapter_.Attach(ports_);
  pic_.Attach(ports_);
  kbc_.Attach(ports_);
  portB_.Attach(ports_);
  // Reads of the status port go through the machine, which idles through polls
  // that cannot see a change yet.
  if (ports_.Answers(adapter_.StatusPort()))
    ports_.Register(adapter_.StatusPort(), adapter_.StatusPort(), statusPort_);
  ConsoleSink = [](const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  };
}

Machine::~Machine() {
  if (ActiveMachine == this) ActiveMachine = nullptr;
}

void Machine::RegisterRoutine(FarAddress at, std::function<void()> routine) {
  routines_[at.Linear()] = std::move(routine);
}

// Kept a call of its own: the page's Asyncify remove list names it, and its
// indirect call of the observer, inlined into every action, would have each of
// them instrumented for a sleep that never comes from there.
[[gnu::noinline]] void Machine::Record(BusEvent::Kind kind, uint16_t port, uint16_t value) {
  if (BusObserver) BusObserver(BusEvent{kind, port, value, clock_.Now(), if_, depth_});
}

// --- Time and interrupts ---------------------------------------------------

uint64_t Machine::NextDeviceEvent() const {
  return std::min(kbc_.NextEvent(), keyboard_.NextEvent());
}

void Machine::Advance() {
  if (PollInput) PollInput();
  const uint64_t now = clock_.Now();
  adapter_.AdvanceTo(now);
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
  if (NotesBus && Activity) [[unlikely]]
    NoteState();
}

void Machine::DeliverInterrupts() {
  while (if_ && pic_.HasRequest()) {
    CallInterrupt(pic_.Acknowledge());  // which notes the acknowledge with the flag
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

void Machine::BeginService(BusEvent::Kind kind, uint16_t function, uint16_t value) {
  BeginAction();
  Record(kind, function, value);
}

void Machine::EndService(uint64_t cost) {
  clock_.Spend(cost);
  EndAction();
}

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
  if (NotesBus && Activity) [[unlikely]]
    NoteState();
  ++depth_;
  routine->second();
  --depth_;
  if_ = savedIf;  // iret restores the interrupted flags
  if (NotesBus && Activity) [[unlikely]]
    NoteState();
  Record(BusEvent::Kind::InterruptReturn, vector, 0);
}

// Enabling interrupts is sti and the instruction in its shadow (the DOS build
// emits a nop there), so the interrupts it lets through come at its end,
// before any code of the program after it.
void Machine::SetInterruptFlag(bool enabled) {
  BeginAction();
  if_ = enabled;
  if (NotesBus && Activity) [[unlikely]]
    NoteState();
  Record(enabled ? BusEvent::Kind::Sti : BusEvent::Kind::Cli, 0, 0);
  EndAction();
}

void Machine::OnFrame(const FrameRecord& frame) {
  if (NotesBus && Activity) {
    const VideoAdapter::Geometry& geo = adapter_.CurrentGeometry();
    const uint16_t latched = static_cast<uint16_t>(adapter_.Crtc(0x0C) << 8 | adapter_.Crtc(0x0D));
    Activity->FrameEnded(frame, adapter_.TimeOf(frame.Number, geo.VRetraceStart, 0), latched);
  }
  const uint8_t* text = std::as_const(adapter_).TextMemory();
  for (const FrameListener& listener : frameListeners_) listener(frame, text);
  RaiseKeys(frame.Number);
  if (config_.PowerOffAfterFrame != 0 && frame.Number == config_.PowerOffAfterFrame) {
    powerOffPending_ = true;
  }
}

void Machine::RaiseKeys(uint64_t frame) {
  const uint64_t now = clock_.Now();
  keys_.Raise(frame, keyboard_, now);
  kbc_.Service(now);
}

void Machine::StartupDone() {
  RaiseKeys(0);
  Sync();
}

// --- The bus ---------------------------------------------------------------

uint8_t Machine::ReadStatusPort() {
  uint64_t now = clock_.Now();
  uint8_t status = adapter_.Status(now);
  // A poll that cannot see a change yet: idle until the next change, instead of
  // spinning through reads that would all give the same value.
  if (lastStatusAction_ + 1 == actions_ && status == lastStatus_) {
    const uint64_t until = std::min(adapter_.NextStatusChange(now), NextDeviceEvent());
    clock_.WaitUntil(until);
    Sync();
    now = clock_.Now();
    status = adapter_.Status(now);
  }
  lastStatusAction_ = actions_;
  lastStatus_ = status;
  return adapter_.ReadStatus(now);  // on the VGA also puts the attribute flip-flop to "index"
}

[[gnu::noinline, gnu::cold]] void Machine::NoteAccess(bool write, uint16_t port, uint8_t value) {
  const uint64_t now = clock_.Now();
  const bool mda = adapter_.Kind() == AdapterKind::Mda;
  const uint16_t crtc = mda ? 0x3B4 : 0x3D4;
  BusMark mark{BusMark::Kind::CrtcIndex, 0, value, now};
  if (write && port == crtc) {
    crtcIndex_ = value;
  } else if (write && port == crtc + 1) {
    mark.What = BusMark::Kind::CrtcData;
    mark.Index = crtcIndex_;
  } else if (write && port == 0x3C0 && !mda) {
    mark.What = BusMark::Kind::Attribute;
  } else if (!write && port == adapter_.StatusPort()) {
    mark.What = BusMark::Kind::StatusRead;
  } else if (!write && port == 0x60) {
    mark.What = BusMark::Kind::KeyboardRead;
  } else {
    if (write) NoteState();  // an end of interrupt at 20h, say
    return;
  }
  Activity->Mark(mark);
  NoteState();
}

[[gnu::noinline, gnu::cold]] void Machine::NoteState() {
  const uint64_t now = clock_.Now();
  const uint8_t irq1 =
      static_cast<uint8_t>((pic_.Requests() >> 1 & 1) | (pic_.InService() >> 1 & 1) << 1);
  if (irq1 != notedIrq1_) {
    notedIrq1_ = irq1;
    Activity->Mark({BusMark::Kind::Irq1, 0, irq1, now});
  }
  if (static_cast<uint8_t>(if_) != notedIf_) {
    notedIf_ = if_;
    Activity->Mark({BusMark::Kind::InterruptFlag, 0, notedIf_, now});
  }
  if (adapter_.Retimings() != notedRetimings_) {
    notedRetimings_ = adapter_.Retimings();
    Activity->Mark({BusMark::Kind::Retimed, 0, 0, now});
  }
  if (adapter_.Kind() == AdapterKind::PlainColour) return;
  const uint32_t start = static_cast<uint32_t>(adapter_.Crtc(0x0C) << 8 | adapter_.Crtc(0x0D));
  if (start != notedStart_) {
    notedStart_ = start;
    Activity->Mark({BusMark::Kind::CrtcStart, 0, static_cast<uint16_t>(start), now});
  }
  const uint8_t panning = adapter_.Kind() == AdapterKind::Mda ? 0 : adapter_.Attribute(0x13) & 0x0F;
  if (panning != notedPanning_) {
    notedPanning_ = panning;
    Activity->Mark({BusMark::Kind::Panning, 0, panning, now});
  }
}

uint8_t Machine::In8(uint16_t port) {
  BeginAction();
  const uint8_t value = ports_.Read(port, clock_.Now());
  if (NotesBus && Activity) [[unlikely]]
    NoteAccess(false, port, value);
  Record(BusEvent::Kind::In, port, value);
  clock_.Spend(timing::IoCycle);
  EndAction();
  return value;
}

void Machine::Out8(uint16_t port, uint8_t value) {
  BeginAction();
  Record(BusEvent::Kind::Out, port, value);
  ports_.Write(port, value, clock_.Now());
  if (NotesBus && Activity) [[unlikely]]
    NoteAccess(true, port, value);
  clock_.Spend(timing::IoCycle);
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
  return segment == adapter_.TextSegment() ? adapter_.TextMemory() : nullptr;
}

void Machine::Copy(uint32_t bytes) {
  BeginAction();
  Record(BusEvent::Kind::Copy, 0, static_cast<uint16_t>(bytes / 2));
  clock_.Spend(bytes / 2 * timing::DisplayMemoryWord);
  EndAction();
}

// --- Runs ------------------------------------------------------------------

RunResult Machine::Run(void (*start)()) {
  const ActiveRun active(this);
  RunResult result;
  try {
    PowerOnSelfTest();
    start();
    result.End = RunResult::Outcome::Faulted;
    result.Message = "the program returned without exiting";
  } catch (const MachineStop&) {
    result = stopResult_;
  }
  return result;
}

RunResult Machine::StayAtPrompt() {
  const ActiveRun active(this);
  RunResult result;
  try {
    Sync();
    dos_.ShowPrompt();
    if_ = true;
    // Nothing runs but the devices: idle from one of their events to the next,
    // and at least once a frame, so that the display's frames and a power-off
    // come when they are due.
    for (;;) {
      const uint64_t now = clock_.Now();
      const uint64_t frame = adapter_.BeamAt(now).Frame;
      clock_.WaitUntil(
          std::min(adapter_.TimeOf(frame + 1, 0, 0), std::max(now + 1, NextDeviceEvent())));
      Sync();
    }
  } catch (const MachineStop&) {
    result = stopResult_;
  }
  return result;
}

void Machine::Stop(const RunResult& result) {
  stopResult_ = result;
  throw MachineStop{};
}

void Machine::Fault(const std::string& message) {
  Stop(RunResult{RunResult::Outcome::Faulted, 0, message});
}

void Machine::PowerOff(const std::string& message) {
  Stop(RunResult{RunResult::Outcome::PoweredOff, 0, message});
}

// --- The processor as the BIOS and DOS reach it ------------------------------

LowMemory& Processor::Memory() const { return machine_.memory_; }
uint64_t Processor::Now() { return machine_.clock_.Now(); }
uint8_t Processor::In8(uint16_t port) { return machine_.In8(port); }
void Processor::Out8(uint16_t port, uint8_t value) { machine_.Out8(port, value); }
void Processor::SetInterruptFlag(bool enabled) { machine_.SetInterruptFlag(enabled); }
void Processor::CallInterrupt(uint8_t vector) { machine_.CallInterrupt(vector); }
void Processor::BeginService(BusEvent::Kind kind, uint16_t function, uint16_t value) {
  machine_.BeginService(kind, function, value);
}
void Processor::EndService(uint64_t cost) { machine_.EndService(cost); }
void Processor::Spend(uint64_t nanoseconds) { machine_.Spend(nanoseconds); }
void Processor::Record(BusEvent::Kind kind, uint16_t port, uint16_t value) {
  machine_.Record(kind, port, value);
}
void Processor::Stop(const RunResult& result) { machine_.Stop(result); }

// --- Power-on --------------------------------------------------------------

// The BIOS fills the vector table (every vector an iret, 09h its keyboard
// handler), sets up its data area and text mode 03h; DOS then shows its prompt
// with the command that starts the program, and the cursor below it.
void Machine::PowerOnSelfTest() {
  for (int vector = 0; vector < 256; ++vector) {
    memory_.SetVector(static_cast<uint8_t>(vector), BiosIret.Segment, BiosIret.Offset);
  }
  memory_.SetVector(0x09, BiosKeyboardHandler.Segment, BiosKeyboardHandler.Offset);
  memory_.SetVector(0x1B, DosCtrlBreak.Segment, DosCtrlBreak.Offset);
  memory_.SetVector(0x23, DosCtrlC.Segment, DosCtrlC.Offset);
  RegisterRoutine(BiosIret, [] {});
  RegisterRoutine(BiosKeyboardHandler, [this] { keyboardBios_.Interrupt(); });
  // DOS's Ctrl-Break hook only marks the break for DOS's next check, which finds
  // the 0000h the BIOS put into the buffer.
  RegisterRoutine(DosCtrlBreak, [] {});
  RegisterRoutine(DosCtrlC, [this] { dos_.Terminate(0); });
  keyboardBios_.PowerOn();

  auto observer = std::move(BusObserver);
  BusObserver = nullptr;
  video_.SetMode(0x03);
  dos_.Start(config_.Command);
  BusObserver = std::move(observer);
  if_ = true;  // DOS starts programs with interrupts enabled
}

}  // namespace pc
