/*
 * Writes DOS's console text through the video BIOS and serves vector calls from the emulated low
 * memory. GetVector and SetVector open a service, run BreakCheck, then touch the vector, so an INT
 * 23h handler runs before the access. Terminate skips that check and stops the processor.
 */
#include "platform/host/machine/dos_services.h"

#include "platform/host/machine/timing.h"

namespace pc {

void DosServices::Start(const std::string& command) {
  const std::string prompt = "C:\\>" + command;
  for (char c : prompt) video_.Teletype(static_cast<uint8_t>(c));
  video_.Teletype('\r');
  video_.Teletype('\n');
}

void DosServices::ShowPrompt() {
  // COMMAND.COM: a blank line, then the prompt, the cursor after it.
  uint8_t row = 0, column = 0;
  video_.GetCursor(0, row, column);
  // A partly filled line is ended first; at column 0 the current line itself becomes the blank
  // one.
  if (column != 0) video_.Teletype('\r'), video_.Teletype('\n');
  video_.Teletype('\r');
  video_.Teletype('\n');
  for (const char c : std::string("C:\\>")) video_.Teletype(static_cast<uint8_t>(c));
}

void DosServices::WriteLine(const char* text, uint8_t attribute) {
  for (const char* p = text; *p != 0; ++p) {
    video_.Teletype(static_cast<uint8_t>(*p), attribute);
    cpu_.Spend(timing::ConsoleCharacter);
  }
  for (const uint8_t end : {'\r', '\n'}) {
    video_.Teletype(end, attribute);
    cpu_.Spend(timing::ConsoleCharacter);
  }
  uint8_t row = 0, column = 0;
  video_.GetCursor(0, row, column);
  video_.SetCursor(0, row, column);
}

// Looks at the head word only: a Ctrl-C behind another key waits until that key is taken.
void DosServices::BreakCheck() {
  if (!breakChecking_) return;
  LowMemory& memory = cpu_.Memory();
  const uint16_t head = memory.Read16(bda::BufferHead);
  if (head == memory.Read16(bda::BufferTail)) return;
  const uint16_t word = memory.Read16(LowMemory::BiosData + head);
  // 2E03h matches by its low byte; 3B00h (F1) does not, since the mark needs all 16 bits zero.
  if ((word & 0xFF) != 0x03 && word != 0x0000) return;
  uint16_t next = static_cast<uint16_t>(head + 2);
  // With the buffer at 1Eh-3Eh, a head of 3Ch wraps to 1Eh.
  if (next >= memory.Read16(bda::BufferEnd)) next = memory.Read16(bda::BufferStart);
  // Removed before the call, or a DOS call inside the handler would find the same word again.
  memory.Write16(bda::BufferHead, next);
  cpu_.CallInterrupt(0x23);
}

FarAddress DosServices::GetVector(uint8_t vector) {
  cpu_.BeginService(BusEvent::Kind::Dos, 0x35, vector);
  BreakCheck();
  const uint32_t value = cpu_.Memory().Vector(vector);
  cpu_.EndService(timing::ServiceCall);
  return FarAddress{static_cast<uint16_t>(value >> 16), static_cast<uint16_t>(value)};
}

void DosServices::SetVector(uint8_t vector, FarAddress handler) {
  cpu_.BeginService(BusEvent::Kind::Dos, 0x25, vector);
  BreakCheck();
  cpu_.Memory().SetVector(vector, handler.Segment, handler.Offset);
  cpu_.EndService(timing::ServiceCall);
}

void DosServices::Terminate(uint8_t code) {
  cpu_.Record(BusEvent::Kind::Dos, 0x4C, code);
  cpu_.Stop(RunResult{RunResult::Outcome::Exited, code, {}});
}

}  // namespace pc
