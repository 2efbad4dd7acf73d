// The video BIOS (int 10h) of the emulated PC: the services the intro and DOS
// use.
//
// Mode 03h programs every register for the mode, fills all 32 KB of text memory
// with light grey blanks (0720h), puts the cursor at 0,0 and sets the BIOS data
// area's video fields as an EGA/VGA BIOS does. On the MDA every request gets
// mode 07h, and the fields of the EGA and later (40:84h on) stay 0, as the
// monochrome BIOS leaves them. Cursor positions are kept in the data area and
// programmed into CRTC 0Eh/0Fh as row x columns + column, with the columns of
// 40:4Ah.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/host/machine/frame_record.h"
#include "platform/host/machine/processor.h"
#include "platform/host/machine/video_adapter.h"

namespace pc {

class VideoBios {
 public:
  VideoBios(Processor cpu, VideoAdapter& adapter, AdapterKind kind)
      : cpu_(cpu), adapter_(adapter), kind_(kind) {}

  // Services the program calls, each a processor action.
  void SetMode(uint8_t mode);                                 // AH=00h
  void SetCursor(uint8_t page, uint8_t row, uint8_t column);  // AH=02h
  // AH=12h BL=10h: BH, BL, CH, CL as the adapter's BIOS answers (unchanged
  // registers on a BIOS without the service).
  void EgaInformation(uint8_t& bh, uint8_t& bl, uint8_t& ch, uint8_t& cl);
  // AX=1A00h: AL=1Ah, BL/BH display codes on a VGA BIOS; unchanged elsewhere.
  void DisplayCombination(uint8_t& al, uint8_t& bl, uint8_t& bh);
  // AX=1003h: BL=00h makes attribute bit 7 a bright background (sixteen
  // background colours, nothing blinks), BL=01h makes it blink, as mode 03h
  // has it: bit 3 of the attribute controller's mode control register (10h),
  // on the EGA and the VGA; the MDA's BIOS has no such service.
  void SetBlinking(uint8_t bl);

  // What DOS and the platform use inside their own actions.
  void GetCursor(uint8_t page, uint8_t& row, uint8_t& column) const;  // AH=03h
  uint16_t ReadCell(uint8_t page) const;  // AH=08h: attribute << 8 | character
  // AH=0Eh on page 0: `character` at the cursor, the cursor after it (CR to
  // column 0, LF a row down, BS a column back, BEL nothing shown), on to the
  // next row at the row's end, and the screen scrolled up a row past the last
  // one. The cell keeps its attribute and a scroll's new row takes the
  // attribute at the cursor, as the BIOS does; with `attribute` (a program's
  // own console: character and attribute, then AH=06h for the scroll) the cell
  // and the new row take that. Into the text memory of the mode set (B000h in
  // mode 07h, else B800h, from page 0's start); where the adapter has none
  // there, nothing is stored.
  void Teletype(uint8_t character, std::optional<uint8_t> attribute = std::nullopt);
  // The last text row: 40:84h, or 24 where a BIOS before the EGA's leaves it 0.
  uint8_t LastRow() const;

 private:
  void SetModeFields();
  void ProgramCursor(uint16_t cell);

  Processor cpu_;
  VideoAdapter& adapter_;
  AdapterKind kind_;
};

}  // namespace pc
