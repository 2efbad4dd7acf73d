// Power-on of the emulated PC, and the few DOS services the intro uses.
//
// At power-on the BIOS fills the vector table (every vector an iret, 09h its
// keyboard handler), sets up its data area and text mode 03h; DOS then shows its
// prompt with the command that starts the program, and the cursor below it.
//
// DOS: int 21h functions 25h and 35h for any vector, 4Ch to end the program. With
// BREAK ON, DOS looks for a Ctrl-C (or the Ctrl-Break mark 0000h) at the head of
// the type-ahead buffer on every call, takes it out and issues INT 23h; its own
// INT 23h handler ends the program with exit code 0.
#include "platform/host/machine/machine.h"

namespace host {

namespace {
constexpr uint64_t IntCall = 10'000;
}

void Machine::PowerOnSelfTest() {
  for (int vector = 0; vector < 256; ++vector) {
    memory_.SetVector(static_cast<uint8_t>(vector), BiosIret.Segment, BiosIret.Offset);
  }
  memory_.SetVector(0x09, BiosKeyboardHandler.Segment, BiosKeyboardHandler.Offset);
  memory_.SetVector(0x1B, DosCtrlBreak.Segment, DosCtrlBreak.Offset);
  memory_.SetVector(0x23, DosCtrlC.Segment, DosCtrlC.Offset);
  RegisterRoutine(BiosIret, [] {});
  RegisterRoutine(BiosKeyboardHandler, [this] { BiosKeyboardInterrupt(); });
  // DOS's Ctrl-Break hook only marks the break for DOS's next check, which finds
  // the 0000h the BIOS put into the buffer.
  RegisterRoutine(DosCtrlBreak, [] {});
  RegisterRoutine(DosCtrlC, [this] { DosTerminate(0); });

  memory_.Write16(bda::BufferStart, 0x001E);
  memory_.Write16(bda::BufferEnd, 0x003E);
  memory_.Write16(bda::BufferHead, 0x001E);
  memory_.Write16(bda::BufferTail, 0x001E);
  memory_.Write8(bda::KeyboardFlags3, 0x10);  // enhanced keyboard

  auto observer = std::move(BusObserver);
  BusObserver = nullptr;
  VideoSetMode(0x03);
  const std::string prompt = "C:\\>" + config_.Command;
  for (char c : prompt) VideoTeletype(static_cast<uint8_t>(c));
  VideoTeletype('\r');
  VideoTeletype('\n');
  BusObserver = std::move(observer);
  if_ = true;  // DOS starts programs with interrupts enabled
}

void Machine::DosBreakCheck() {
  if (!config_.DosBreakChecking) return;
  const uint16_t head = memory_.Read16(bda::BufferHead);
  if (head == memory_.Read16(bda::BufferTail)) return;
  const uint16_t word = memory_.Read16(LowMemory::BiosData + head);
  if ((word & 0xFF) != 0x03 && word != 0x0000) return;
  uint16_t next = static_cast<uint16_t>(head + 2);
  if (next >= memory_.Read16(bda::BufferEnd)) next = memory_.Read16(bda::BufferStart);
  memory_.Write16(bda::BufferHead, next);
  CallInterrupt(0x23);
}

FarAddress Machine::DosGetVector(uint8_t vector) {
  BeginAction();
  Record(BusEvent::Kind::Dos, 0x35, vector);
  DosBreakCheck();
  clock_.Spend(IntCall);
  const uint32_t value = memory_.Vector(vector);
  EndAction();
  return FarAddress{static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)};
}

void Machine::DosSetVector(uint8_t vector, FarAddress handler) {
  BeginAction();
  Record(BusEvent::Kind::Dos, 0x25, vector);
  DosBreakCheck();
  clock_.Spend(IntCall);
  memory_.SetVector(vector, handler.Segment, handler.Offset);
  EndAction();
}

}  // namespace host
