/*
 * Answers the int 10h video services out of the emulated machine's own state: the BIOS data area
 * holds the screen's geometry and the cursor positions, the adapter holds the text memory and the
 * registers. Services the program calls run between BeginService and EndService; the helpers for
 * DOS and the platform open no action and work inside their caller's. A mode has to be set first,
 * because the column count, page start and mode number read later are written then.
 */
#include "platform/host/machine/video_bios.h"

#include <utility>

#include "platform/host/machine/timing.h"

namespace pc {

void VideoBios::SetMode(uint8_t mode) {
  cpu_.BeginService(BusEvent::Kind::VideoBios, 0x00, mode);
  // Only the text mode of the adapter is modelled; any request gets it.
  adapter_.LoadTextMode(cpu_.Now());
  SetModeFields();
  cpu_.EndService(timing::ModeSet);
}

void VideoBios::SetModeFields() {
  LowMemory& memory = cpu_.Memory();
  const bool ega = kind_ == AdapterKind::Ega;
  const bool mda = kind_ == AdapterKind::Mda;
  memory.Write8(bda::VideoMode, mda ? 0x07 : 0x03);
  memory.Write16(bda::Columns, 80);
  // In bytes: 80 x 25 cells of two bytes take 4000, rounded up to 4096, so page 1 starts at cell
  // 2048.
  memory.Write16(bda::PageSize, 0x1000);
  memory.Write16(bda::PageStart, 0);
  for (uint32_t page = 0; page < 8; ++page) memory.Write16(bda::CursorPositions + 2 * page, 0);
  // The high byte is the cursor's first scan line and the low byte its last: 11 to 12 on the EGA
  // and MDA, 6 to 7 otherwise.
  memory.Write16(bda::CursorType, ega || mda ? 0x0B0C : 0x0607);
  memory.Write8(bda::ActivePage, 0);
  memory.Write16(bda::CrtcBase, mda ? 0x3B4 : 0x3D4);
  memory.Write8(bda::ModeSelect, 0x29);
  memory.Write8(bda::CgaPalette, 0x30);
  if (!mda) memory.Write8(bda::Rows, 24);
  if (kind_ == AdapterKind::Vga || ega) {
    memory.Write16(bda::CharHeight, ega ? 14 : 16);
    memory.Write8(bda::EgaMisc, 0x60);
    memory.Write8(bda::EgaSwitches, 0x09);
    memory.Write8(bda::VgaFlags, ega ? 0x00 : 0x11);
  }
}

// The CRTC takes the position as a cell number, not a byte offset, high byte first: row 12, column
// 40 at 80 columns is cell 1000 (03E8h), so 0Eh gets 03h and 0Fh gets E8h.
void VideoBios::ProgramCursor(uint16_t cell) {
  adapter_.SetCrtc(0x0E, static_cast<uint8_t>(cell >> 8), cpu_.Now());
  adapter_.SetCrtc(0x0F, static_cast<uint8_t>(cell), cpu_.Now());
}

void VideoBios::SetCursor(uint8_t page, uint8_t row, uint8_t column) {
  cpu_.BeginService(BusEvent::Kind::VideoBios, 0x02, static_cast<uint16_t>(row << 8 | column));
  LowMemory& memory = cpu_.Memory();
  // The data area has eight cursor words; the mask keeps a larger page number from writing past
  // them.
  page &= 7;
  memory.Write16(bda::CursorPositions + 2u * page, static_cast<uint16_t>(row << 8 | column));
  // For a page not on show only the stored position changes; the hardware cursor stays where it
  // is.
  if (page == memory.Read8(bda::ActivePage)) {
    const uint16_t cell = static_cast<uint16_t>(row * memory.Read16(bda::Columns) + column +
                                                memory.Read16(bda::PageStart) / 2);
    ProgramCursor(cell);
  }
  cpu_.EndService(timing::ServiceCall);
}

void VideoBios::GetCursor(uint8_t page, uint8_t& row, uint8_t& column) const {
  const uint16_t position = cpu_.Memory().Read16(bda::CursorPositions + 2u * (page & 7));
  row = static_cast<uint8_t>(position >> 8);
  column = static_cast<uint8_t>(position);
}

uint8_t VideoBios::LastRow() const {
  const uint8_t last = cpu_.Memory().Read8(bda::Rows);
  return last != 0 ? last : 24;
}

uint16_t VideoBios::ReadCell(uint8_t page) const {
  const LowMemory& memory = cpu_.Memory();
  uint8_t row, column;
  GetCursor(page, row, column);
  // PageSize is in bytes, hence the halving; the remainder keeps the cell inside text memory
  // whatever the stored cursor says.
  const uint32_t cell = (row * memory.Read16(bda::Columns) + column +
                         (page & 7) * memory.Read16(bda::PageSize) / 2u) %
                        (VideoAdapter::TextMemorySize / 2);
  const uint8_t* text = std::as_const(adapter_).TextMemory();
  return static_cast<uint16_t>(text[cell * 2 + 1] << 8 | text[cell * 2]);
}

void VideoBios::EgaInformation(uint8_t& bh, uint8_t& bl, uint8_t& ch, uint8_t& cl) {
  // The request is recorded before BL is overwritten with the answer.
  cpu_.BeginService(BusEvent::Kind::VideoBios, 0x12, bl);
  if (kind_ == AdapterKind::Vga || kind_ == AdapterKind::Ega) {
    bh = 0x00;  // colour
    bl = 0x03;  // 256 KB
    ch = 0x00;  // feature bits
    cl = 0x09;  // switches: enhanced colour display
  }
  cpu_.EndService(timing::ServiceCall);
}

void VideoBios::DisplayCombination(uint8_t& al, uint8_t& bl, uint8_t& bh) {
  cpu_.BeginService(BusEvent::Kind::VideoBios, 0x1A, al);
  if (kind_ == AdapterKind::Vga) {
    al = 0x1A;
    bl = 0x08;  // VGA with colour display
    bh = 0x00;
  }
  cpu_.EndService(timing::ServiceCall);
}

void VideoBios::SetBlinking(uint8_t bl) {
  cpu_.BeginService(BusEvent::Kind::VideoBios, 0x10, static_cast<uint16_t>(0x0300 | bl));
  if (kind_ == AdapterKind::Vga || kind_ == AdapterKind::Ega) {
    constexpr int ModeControl = 0x10;
    constexpr uint8_t BlinkEnable = 0x08;
    // Read, change one bit and write back, so that the register's other bits survive: 0Ch becomes
    // 04h with BL=00h.
    const uint8_t mode = adapter_.Attribute(ModeControl);
    adapter_.SetAttribute(
        ModeControl, static_cast<uint8_t>((bl & 1) != 0 ? mode | BlinkEnable : mode & ~BlinkEnable),
        cpu_.Now());
  }
  cpu_.EndService(timing::ServiceCall);
}

void VideoBios::Teletype(uint8_t character, std::optional<uint8_t> attribute) {
  LowMemory& memory = cpu_.Memory();
  uint8_t row, column;
  GetCursor(0, row, column);
  const uint32_t columns = memory.Read16(bda::Columns);
  const uint32_t rows = LastRow() + 1u;
  const uint32_t base = memory.Read16(bda::PageStart);
  const uint16_t segment = memory.Read8(bda::VideoMode) == 0x07 ? 0xB000 : 0xB800;
  // With no text memory at the mode's segment the pointer is null: nothing is stored or scrolled,
  // but the cursor still moves.
  uint8_t* text = segment == adapter_.TextSegment() ? adapter_.TextMemory() : nullptr;
  const auto at = [&](uint32_t r, uint32_t c) {
    return (base + 2 * (r * columns + c)) % VideoAdapter::TextMemorySize;
  };
  switch (character) {
    case '\r':
      column = 0;
      break;
    case '\n':
      ++row;
      break;
    case '\b':
      if (column > 0) --column;
      break;
    case 0x07:  // the bell: a beep, nothing shown
      break;
    default:
      if (text) {
        text[at(row, column)] = character;
        if (attribute) text[at(row, column) + 1] = *attribute;
      }
      // At 80 columns, a character in column 79 of row 24 moves the cursor to column 0 of row 25,
      // which the check below turns into a scroll.
      if (++column >= columns) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= rows) {
    row = static_cast<uint8_t>(rows - 1);
    if (text) {
      // Must be read before the rows move, while the last row still holds its old attributes.
      const uint8_t blank = attribute ? *attribute : text[at(row, column) + 1];
      // Runs from the top down, so each row is copied up before it is overwritten itself.
      for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c) {
          text[at(r, c)] = text[at(r + 1, c)];
          text[at(r, c) + 1] = text[at(r + 1, c) + 1];
        }
      for (uint32_t c = 0; c < columns; ++c) {
        text[at(row, c)] = ' ';
        text[at(row, c) + 1] = blank;
      }
    }
  }
  memory.Write16(bda::CursorPositions, static_cast<uint16_t>(row << 8 | column));
  ProgramCursor(static_cast<uint16_t>(row * columns + column + base / 2));
}

}  // namespace pc
