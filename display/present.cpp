#include "display/present.h"

#include "display/adapter.h"
#include "platform/platform.h"

ScrollRegisters ComputeScrollRegisters(int16_t position) {
  const uint16_t start = static_cast<uint16_t>(static_cast<uint16_t>(position) >> 3);
  ScrollRegisters registers;
  registers.StartHigh = static_cast<uint8_t>(start >> 8);
  registers.StartLow = static_cast<uint8_t>(start & 0xFF);
  registers.Panning = static_cast<uint8_t>(position & 7);
  return registers;
}

void PresentFrame(int16_t position) {
  const ScrollRegisters registers = ComputeScrollRegisters(position);

  while ((platform::InByte(vga::InputStatus1) & vga::StatusDisplayDisabled) != 0) {
  }
  WriteIndexed(vga::CrtcIndex, vga::CrtcStartHigh, registers.StartHigh);
  WriteIndexed(vga::CrtcIndex, vga::CrtcStartLow, registers.StartLow);

  platform::DisableInterrupts();
  while ((platform::InByte(vga::InputStatus1) & vga::StatusVerticalRetrace) == 0) {
  }
  // The last status read left the attribute controller expecting an index.
  // The panning is taken from the position here: kept from the start across
  // the waits, whose port operations use AX and DX, it would take a stack
  // slot and six bytes more of INTRO.COM.
  platform::OutByte(vga::AttributeController, vga::AttributePanningIndex);
  platform::OutByte(vga::AttributeController, ComputeScrollRegisters(position).Panning);
  platform::EnableInterrupts();
}
