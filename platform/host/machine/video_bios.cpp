// The video BIOS (int 10h) of the emulated PC: the services the intro and DOS use.
//
// Mode 03h programs every register for the mode, fills all 32 KB of text memory
// with light grey blanks (0720h), puts the cursor at 0,0 and sets the BIOS data
// area's video fields as an EGA/VGA BIOS does. On the MDA every request gets
// mode 07h, and the fields of the EGA and later (40:84h on) stay 0, as the
// monochrome BIOS leaves them. Cursor positions are kept in the
// data area and programmed into CRTC 0Eh/0Fh as row x columns + column, with the
// columns of 40:4Ah.
#include "platform/host/machine/machine.h"

namespace host {

namespace {
constexpr uint64_t IntCall = 10'000;
constexpr uint64_t ModeSet = 2'000'000;
}  // namespace

void Machine::VideoSetMode(uint8_t mode) {
  BeginAction();
  Record(BusEvent::Kind::VideoBios, 0x00, mode);
  const bool ega = config_.Adapter == AdapterKind::Ega;
  const bool mda = config_.Adapter == AdapterKind::Mda;
  // Only the text mode of the adapter is modelled; any request gets it.
  vga_.LoadTextMode(clock_.Now());
  memory_.Write8(bda::VideoMode, mda ? 0x07 : 0x03);
  memory_.Write16(bda::Columns, 80);
  memory_.Write16(bda::PageSize, 0x1000);
  memory_.Write16(bda::PageStart, 0);
  for (uint32_t page = 0; page < 8; ++page) memory_.Write16(bda::CursorPositions + 2 * page, 0);
  memory_.Write16(bda::CursorType, ega || mda ? 0x0B0C : 0x0607);
  memory_.Write8(bda::ActivePage, 0);
  memory_.Write16(bda::CrtcBase, mda ? 0x3B4 : 0x3D4);
  memory_.Write8(bda::ModeSelect, 0x29);
  memory_.Write8(bda::CgaPalette, 0x30);
  if (!mda) memory_.Write8(bda::Rows, 24);
  if (config_.Adapter == AdapterKind::Vga || ega) {
    memory_.Write16(bda::CharHeight, ega ? 14 : 16);
    memory_.Write8(bda::EgaMisc, 0x60);
    memory_.Write8(bda::EgaSwitches, 0x09);
    memory_.Write8(bda::VgaFlags, ega ? 0x00 : 0x11);
  }
  clock_.Spend(ModeSet);
  EndAction();
}

void Machine::VideoSetCursor(uint8_t page, uint8_t row, uint8_t column) {
  BeginAction();
  Record(BusEvent::Kind::VideoBios, 0x02, static_cast<uint16_t>(row << 8 | column));
  page &= 7;
  memory_.Write16(bda::CursorPositions + 2u * page, static_cast<uint16_t>(row << 8 | column));
  if (page == memory_.Read8(bda::ActivePage)) {
    const uint16_t cell = static_cast<uint16_t>(row * memory_.Read16(bda::Columns) + column +
                                                memory_.Read16(bda::PageStart) / 2);
    vga_.SetCrtc(0x0E, static_cast<uint8_t>(cell >> 8), clock_.Now());
    vga_.SetCrtc(0x0F, static_cast<uint8_t>(cell), clock_.Now());
  }
  clock_.Spend(IntCall);
  EndAction();
}

void Machine::VideoGetCursor(uint8_t page, uint8_t& row, uint8_t& column) {
  const uint16_t position = memory_.Read16(bda::CursorPositions + 2u * (page & 7));
  row = static_cast<uint8_t>(position >> 8);
  column = static_cast<uint8_t>(position);
}

uint8_t Machine::LastRow() const {
  const uint8_t last = memory_.Read8(bda::Rows);
  return last != 0 ? last : 24;
}

uint16_t Machine::VideoReadCell(uint8_t page) {
  uint8_t row, column;
  VideoGetCursor(page, row, column);
  const uint32_t cell = (row * memory_.Read16(bda::Columns) + column +
                         (page & 7) * memory_.Read16(bda::PageSize) / 2u) %
                        (Vga::TextMemorySize / 2);
  const uint8_t* text = vga_.TextMemory();
  return static_cast<uint16_t>(text[cell * 2 + 1] << 8 | text[cell * 2]);
}

void Machine::VideoEgaInformation(uint8_t& bh, uint8_t& bl, uint8_t& ch, uint8_t& cl) {
  BeginAction();
  Record(BusEvent::Kind::VideoBios, 0x12, bl);
  if (config_.Adapter == AdapterKind::Vga || config_.Adapter == AdapterKind::Ega) {
    bh = 0x00;  // colour
    bl = 0x03;  // 256 KB
    ch = 0x00;  // feature bits
    cl = 0x09;  // switches: enhanced colour display
  }
  clock_.Spend(IntCall);
  EndAction();
}

void Machine::VideoDisplayCombination(uint8_t& al, uint8_t& bl, uint8_t& bh) {
  BeginAction();
  Record(BusEvent::Kind::VideoBios, 0x1A, al);
  if (config_.Adapter == AdapterKind::Vga) {
    al = 0x1A;
    bl = 0x08;  // VGA with colour display
    bh = 0x00;
  }
  clock_.Spend(IntCall);
  EndAction();
}

void Machine::VideoTeletype(uint8_t character) {
  uint8_t row, column;
  VideoGetCursor(0, row, column);
  const int columns = memory_.Read16(bda::Columns);
  uint8_t* text = vga_.TextMemory();
  if (character == '\r') {
    column = 0;
  } else if (character == '\n') {
    ++row;
  } else {
    text[(row * columns + column) * 2] = character;
    if (++column >= columns) {
      column = 0;
      ++row;
    }
  }
  if (row > LastRow() || row >= 25) {
    const int rows = row;
    for (int i = 0; i < (rows - 1) * columns * 2; ++i) text[i] = text[i + columns * 2];
    for (int c = 0; c < columns; ++c) text[((rows - 1) * columns + c) * 2] = ' ';
    row = static_cast<uint8_t>(rows - 1);
  }
  memory_.Write16(bda::CursorPositions, static_cast<uint16_t>(row << 8 | column));
  const uint16_t cell = static_cast<uint16_t>(row * columns + column);
  vga_.SetCrtc(0x0E, static_cast<uint8_t>(cell >> 8), clock_.Now());
  vga_.SetCrtc(0x0F, static_cast<uint8_t>(cell), clock_.Now());
}

}  // namespace host
