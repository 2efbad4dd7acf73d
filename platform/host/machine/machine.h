// The emulated PC: processor state, bus, devices, BIOS and DOS.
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
#include <vector>

#include "platform/host/machine/clock.h"
#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/keyboard.h"
#include "platform/host/machine/keyboard_controller.h"
#include "platform/host/machine/low_memory.h"
#include "platform/host/machine/pic8259.h"
#include "platform/host/machine/port_b.h"
#include "platform/host/machine/vga.h"

namespace host {

struct MachineConfig {
  AdapterKind Adapter = AdapterKind::Vga;
  std::string Command = "INTRO";  // what the DOS prompt on the screen shows
  bool DosBreakChecking = false;  // DOS's BREAK setting: check for Ctrl-C on every call
  bool Typematic = true;
  uint64_t KeyboardByteGap = 0;     // ns between two bytes of the keyboard controller
  uint64_t PowerOffAfterFrame = 0;  // 0: run until the program exits
};

// A key event of a key script: raised at the start of the vertical retrace that
// ends displayed frame `Frame` (0: once the program's start-up is done).
struct ScheduledKey {
  enum class Action : uint8_t { Down, Up, Send };
  uint64_t Frame = 0;
  Action What = Action::Send;
  std::vector<uint8_t> Bytes;  // make code for Down/Up, the bytes themselves for Send
};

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

  void ScheduleKeys(const std::vector<ScheduledKey>& keys);
  using FrameListener = std::function<void(const FrameRecord&, const uint8_t* textMemory)>;
  void AddFrameListener(FrameListener listener) { frameListeners_.push_back(std::move(listener)); }
  std::function<void(const BusEvent&)> BusObserver;
  // Console lines as UTF-8, one call per line (default: standard output).
  std::function<void(const std::string&)> ConsoleSink;
  // Called at each platform operation: frontends feed their input here.
  std::function<void()> PollInput;

  const MachineConfig& Config() const { return config_; }
  Clock& Time() { return clock_; }
  Vga& Display() { return vga_; }
  Pic8259& Pic() { return pic_; }
  KeyboardController& Controller() { return kbc_; }
  Keyboard& Keys() { return keyboard_; }
  PortB& SystemPortB() { return portB_; }
  LowMemory& Memory() { return memory_; }
  bool InterruptFlag() const { return if_; }
  int InterruptDepth() const { return depth_; }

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

  // Video BIOS (int 10h).
  void VideoSetMode(uint8_t mode);
  void VideoSetCursor(uint8_t page, uint8_t row, uint8_t column);
  void VideoGetCursor(uint8_t page, uint8_t& row, uint8_t& column);
  uint16_t VideoReadCell(uint8_t page);  // AH=08h: attribute << 8 | character
  // AH=12h BL=10h: BH, BL, CH, CL as the adapter's BIOS answers (unchanged
  // registers on a BIOS without the service).
  void VideoEgaInformation(uint8_t& bh, uint8_t& bl, uint8_t& ch, uint8_t& cl);
  // AX=1A00h: AL=1Ah, BL/BH display codes on a VGA BIOS; unchanged elsewhere.
  void VideoDisplayCombination(uint8_t& al, uint8_t& bl, uint8_t& bh);
  void VideoTeletype(uint8_t character);  // AH=0Eh, used by DOS for its prompt
  // The last text row: 40:84h, or 24 where a BIOS before the EGA's leaves it 0.
  uint8_t LastRow() const;

  // DOS (int 21h).
  FarAddress DosGetVector(uint8_t vector);
  void DosSetVector(uint8_t vector, FarAddress handler);
  [[noreturn]] void DosTerminate(uint8_t code);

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
  // Every processor action begins and ends with these: the devices brought up
  // to now, pending interrupts taken.
  void BeginAction();
  void EndAction();
  void Advance();
  void DeliverInterrupts();
  uint64_t NextDeviceEvent() const;
  void OnFrame(const FrameRecord& frame);
  void RaiseKeys(uint64_t frame);
  void BiosKeyboardInterrupt();
  bool BufferPut(uint16_t word);
  void PowerOnSelfTest();
  void DosBreakCheck();
  uint8_t ReadStatusPort();

  MachineConfig config_;
  Clock& clock_;
  LowMemory memory_;
  Vga vga_;
  Pic8259 pic_;
  KeyboardController kbc_;
  Keyboard keyboard_;
  PortB portB_;
  bool if_ = false;
  int depth_ = 0;
  std::map<uint32_t, std::function<void()>> routines_;
  std::vector<FrameListener> frameListeners_;
  std::multimap<uint64_t, ScheduledKey> keys_;
  bool powerOffPending_ = false;
  std::string powerOffRequest_;
  RunResult stopResult_;
  // The last read of input status 1, to tell a poll that cannot see a change.
  uint64_t actions_ = 0;
  uint64_t lastStatusAction_ = 0;
  uint8_t lastStatus_ = 0;
};

// The machine the host platform's operations go to while a run is in progress.
extern Machine* ActiveMachine;

}  // namespace host
