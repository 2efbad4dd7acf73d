// The emulated PC: the processor's state and actions, the port map its devices
// answer on, and beside the chips the BIOS and DOS, which reach it as a
// Processor (processor.h).
//
// The program runs natively on the host; every platform operation it makes is a
// processor action on this machine (an I/O instruction, cli/sti, an `int` call).
// Time passes only in actions. Before and after each one the machine brings
// its devices up to the current time, and while the interrupt flag is set it
// takes pending hardware interrupts there, one after another, as a processor
// takes a pending interrupt at the end of the instruction in which it came and
// right after an iret. Enabling interrupts is one action made of sti and the
// instruction in its shadow (the processor runs the instruction after sti
// before it takes an interrupt; the DOS build makes it a nop), so the
// interrupts held back while the flag was clear come at its end, before the
// program's next step. Interrupt handlers are routines at far addresses found
// through the interrupt vector table in emulated memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/machine/bus_activity.h"
#include "platform/host/machine/clock.h"
#include "platform/host/machine/dos_services.h"
#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/key_schedule.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/keyboard_bios.h"
#include "platform/host/machine/keyboard_controller.h"
#include "platform/host/machine/low_memory.h"
#include "platform/host/machine/pic8259.h"
#include "platform/host/machine/port_b.h"
#include "platform/host/machine/port_map.h"
#include "platform/host/machine/processor.h"
#include "platform/host/machine/video_adapter.h"
#include "platform/host/machine/video_bios.h"

namespace pc {

struct MachineConfig {
  AdapterKind Adapter = AdapterKind::Vga;
  std::string Command = "INTRO";  // what the DOS prompt on the screen shows
  bool DosBreakChecking = false;  // DOS's BREAK setting: check for Ctrl-C on every call
  bool Typematic = true;
  uint64_t KeyboardByteGap = 0;     // ns between two bytes of the keyboard controller
  uint64_t PowerOffAfterFrame = 0;  // 0: run until the program exits
};

class Machine {
 public:
  // Where the emulated BIOS keeps its routines.
  static constexpr FarAddress BiosKeyboardHandler{0xF000, 0xE987};
  static constexpr FarAddress BiosIret{0xF000, 0xFF53};
  static constexpr FarAddress DosCtrlC{0x0070, 0x0756};
  static constexpr FarAddress DosCtrlBreak{0x0070, 0x0760};

  Machine(const MachineConfig& config, Clock& clock);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // Powers on (screen with a DOS prompt), starts the program through `start`
  // (the platform's start-up, which ends in the program's entry), and runs until
  // the program exits, the machine is powered off or it faults.
  RunResult Run(void (*start)());

  // After a run in which the program exited: DOS shows its prompt again below
  // what the program left on the screen, and the machine stays there, the
  // display running on and the keyboard served, until it is powered off (by
  // PollInput, or after PowerOffAfterFrame). Returns how it was powered off.
  RunResult StayAtPrompt();

  // The run's key events (given once, before it runs: they take the place of
  // any still waiting), to raise at the vertical retraces of their frames, in
  // their order within a frame. Taken by value: a caller that moves its script
  // in keeps no second copy of it.
  void ScheduleKeys(std::vector<ScheduledKey> keys) { keys_.Set(std::move(keys)); }
  using FrameListener = std::function<void(const FrameRecord&, const uint8_t* textMemory)>;
  void AddFrameListener(FrameListener listener) { frameListeners_.push_back(std::move(listener)); }
  std::function<void(const BusEvent&)> BusObserver;
  // Told of the accesses and the changes that show how the picture is made
  // (bus_activity.h); null: nothing is noted.
  BusActivity* Activity = nullptr;
  // The page offers neither the x-ray view nor the bus trace: its build
  // leaves the notes out (the bytes count in its first load).
#ifdef __EMSCRIPTEN__
  static constexpr bool NotesBus = false;
#else
  static constexpr bool NotesBus = true;
#endif
  // Console lines as UTF-8, one call per line (default: standard output).
  std::function<void(const std::string&)> ConsoleSink;
  // Called at each platform operation: frontends feed their input here.
  std::function<void()> PollInput;

  const MachineConfig& Config() const { return config_; }
  Clock& Time() { return clock_; }
  VideoAdapter& Display() { return adapter_; }
  Keyboard& Keys() { return keyboard_; }
  PortB& SystemPortB() { return portB_; }
  LowMemory& Memory() { return memory_; }
  bool InterruptFlag() const { return if_; }

  // The BIOS's video services and DOS's.
  VideoBios& Video() { return video_; }
  DosServices& Dos() { return dos_; }

  // Processor actions.
  uint8_t In8(uint16_t port);
  void Out8(uint16_t port, uint8_t value);
  uint16_t In16(uint16_t port);
  void Out16(uint16_t port, uint16_t value);
  void SetInterruptFlag(bool enabled);
  void CallInterrupt(uint8_t vector);  // INT n, through the vector table
  void Spend(uint64_t nanoseconds) { clock_.Spend(nanoseconds); }
  void Copy(uint32_t bytes);  // account for a block move
  // The display memory at `segment`:0000 (32 KB), or null where the adapter
  // has none: B800h on the colour adapters, B000h on the MDA.
  uint8_t* TextMemoryAt(uint16_t segment);
  void RegisterRoutine(FarAddress at, std::function<void()> routine);
  void Record(BusEvent::Kind kind, uint16_t port, uint16_t value);

  // Ends the run now, as a fault of the program (a message saying what it did).
  [[noreturn]] void Fault(const std::string& message);
  // Ends the run now as a power-off.
  [[noreturn]] void PowerOff(const std::string& message);
  // Ends the run as a power-off at the next platform operation: for a frame
  // listener, which cannot end it in the middle of the display's step.
  void RequestPowerOff(const std::string& message) { powerOffRequest_ = message; }

  // The platform's start-up is done: raise the key script's frame-0 events.
  void StartupDone();

  // Brings the devices up to now and takes pending interrupts.
  void Sync();

 private:
  friend class Processor;

  // A service the program calls, as a processor action (processor.h).
  void BeginService(BusEvent::Kind kind, uint16_t function, uint16_t value);
  void EndService(uint64_t cost);
  [[noreturn]] void Stop(const RunResult& result);
  // Every processor action begins and ends with these: the devices brought up
  // to now, pending interrupts taken.
  void BeginAction();
  void EndAction();
  void Advance();
  void DeliverInterrupts();
  uint64_t NextDeviceEvent() const;
  void OnFrame(const FrameRecord& frame);
  void RaiseKeys(uint64_t frame);
  void PowerOnSelfTest();
  uint8_t ReadStatusPort();
  // With an Activity: the port access just made, and whatever it (or time)
  // changed of IRQ 1, the interrupt flag, the start address and the panning.
  void NoteAccess(bool write, uint16_t port, uint8_t value);
  void NoteState();

  MachineConfig config_;
  Clock& clock_;
  LowMemory memory_;
  VideoAdapter adapter_;
  Pic8259 pic_;
  KeyboardController kbc_;
  Keyboard keyboard_;
  PortB portB_;
  PortMap ports_;
  // The adapter's status port, whose reads the machine takes first.
  struct StatusPort {
    explicit StatusPort(Machine& machine) : machine_(machine) {}
    uint8_t Read(uint16_t, uint64_t) { return machine_.ReadStatusPort(); }
    void Write(uint16_t port, uint8_t value, uint64_t now) {
      machine_.adapter_.Write(port, value, now);
    }
    Machine& machine_;
  } statusPort_{*this};
  VideoBios video_;
  KeyboardBios keyboardBios_;
  DosServices dos_;
  bool if_ = false;
  int depth_ = 0;
  std::map<uint32_t, std::function<void()>> routines_;
  std::vector<FrameListener> frameListeners_;
  KeySchedule keys_;
  bool powerOffPending_ = false;
  std::string powerOffRequest_;
  RunResult stopResult_;
  // The last read of input status 1, to tell a poll that cannot see a change.
  uint64_t actions_ = 0;
  uint64_t lastStatusAction_ = 0;
  uint8_t lastStatus_ = 0;
  // What the Activity was last told.
  uint8_t notedIrq1_ = 0, notedIf_ = 0, notedPanning_ = 0xFF;
  uint32_t notedStart_ = 0x10000;
  uint64_t notedRetimings_ = 0;
  uint8_t crtcIndex_ = 0;
};

// The machine the host platform's operations go to while a run is in progress.
extern Machine* ActiveMachine;

}  // namespace pc
