// What one displayed frame showed, as the adapter latched it.
//
// The emulated adapter emits one record per displayed frame, at the start of the
// vertical retrace that ends it. Together with the text memory of that moment it
// is all a renderer needs to make the frame's pixels.
#pragma once

#include <cstdint>

namespace pc {

// None: a colour card without the EGA's BIOS (text memory at B800h, as on a
// CGA); Mda: the monochrome display adapter (text memory at B000h, mode 07h).
// The display adapter. PlainColour is a colour adapter with none of the EGA's
// registers (a CGA-class card whose ports the program never reaches): colour
// text memory at B800h, no BIOS services of the EGA's, no port that answers;
// the command line and the page call it "none".
enum class AdapterKind : uint8_t { Vga, Ega, PlainColour, Mda };

// The command line's and the page's name of each ("vga", "ega", "none", "mda").
constexpr const char* AdapterName(AdapterKind kind) {
  switch (kind) {
    case AdapterKind::Ega:
      return "ega";
    case AdapterKind::PlainColour:
      return "none";
    case AdapterKind::Mda:
      return "mda";
    case AdapterKind::Vga:
      break;
  }
  return "vga";
}
// The adapter a name names; false when it names none.
bool AdapterFromName(const char* name, AdapterKind& kind);

constexpr int MaxScanLines = 480;

struct FrameRecord {
  uint64_t Number = 0;  // displayed frames since power-on, from 1
  AdapterKind Adapter = AdapterKind::Vga;
  uint16_t StartAddress = 0;   // cell at which row 0 begins (latched at the last retrace)
  uint16_t RowPitch = 80;      // cells from one text row to the next (2 x CRTC offset)
  uint16_t Columns = 80;       // character columns shown
  uint16_t ScanLines = 400;    // scan lines shown
  uint8_t CharWidth = 9;       // dots per character: 8 or 9
  uint8_t CharHeight = 16;     // scan lines per character row
  uint8_t ModeControl = 0x0C;  // attribute controller 10h: bit 3 blink, bit 2 line graphics
  // Attribute controller 00h-0Fh (6-bit rgbRGB colours), as mode 03h sets them.
  uint8_t Palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                         0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  uint16_t CursorAddress = 0;  // CRTC 0Eh/0Fh, in cells
  uint8_t CursorStart = 0x0D;  // CRTC 0Ah (bit 5: cursor off)
  uint8_t CursorEnd = 0x0E;    // CRTC 0Bh
  // Per scan line as drawn: the pixel panning in force (attribute controller 13h)
  // and whether the screen was blanked (palette address source bit clear). A
  // panning write during active display changes the lines after it: a shear.
  // How many times text memory had been taken for writing when the frame ended
  // (counted from 1 at power-on): two frames with the same count show the same
  // text memory. 0: not counted (a record made elsewhere).
  uint64_t TextChanges = 0;
  uint8_t Panning[MaxScanLines] = {};
  uint8_t Blanked[MaxScanLines] = {};

  // Panning of the first scan line: what the frame showed, unless it was sheared.
  uint8_t FirstPanning() const { return Panning[0]; }
  bool Sheared() const {
    for (int y = 1; y < ScanLines; ++y)
      if (Panning[y] != Panning[0]) return true;
    return false;
  }
};

}  // namespace pc
