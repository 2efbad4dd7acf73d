// Compares a screenshot of DOSBox, taken while the intro scrolls, with the
// frames the host renderer makes of the picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/machine/frame_record.h"
#include "platform/host/render/renderer.h"

namespace dos_test {

// The frame the intro shows on `adapter` (VideoAdapter or Ega) with start address `start`
// (0 to 159) and pixel panning `panning` (0 to 7): text memory as the virtual
// screen set-up leaves it (the picture in cells 0 to 5,999 with rows 240 cells
// apart, blanks in attribute 07h after them), 8-dot characters, 25 rows of 16
// scan lines on the VGA and of 14 on the EGA, the mode's palette, the cursor out
// of sight, blinking cells in the half of the blink cycle `blinkOn` says; with
// `ice` (a picture whose SAUCE record says iCE colours) blinking off, bit 7 a
// bright background.
pc::FrameRecord IntroFrame(pc::AdapterKind adapter, uint16_t start, bool blinkOn,
                           uint8_t panning = 0, bool ice = false);
void RenderIntroFrame(const uint8_t* picture, pc::AdapterKind adapter, uint16_t start, bool blinkOn,
                      uint8_t panning, render::Image& out, bool ice = false);

// The colour DOSBox 0.74 shows for `colour`, one of ours, on `adapter`. Its EGA
// shows colour 6 (palette register 6 = 14h, brown AA5500h) as AAAA00h, the
// colour of palette value 06h; everything else as we do.
uint32_t DosBoxColour(pc::AdapterKind adapter, uint32_t colour);

// The colour in 16 bits (5 of red, 6 of green, 5 of blue): what the DOSBox of
// SDL 2 (Debian 13's, through sdl12-compat), which cannot draw on an 8-bit
// visual, shows of its VGA on a 24-bit one (A8h for AAh, F8h or FCh for FFh).
constexpr uint32_t Rgb565(uint32_t colour) { return colour & 0xFFF8FCF8u; }

struct ScreenshotMatch {
  bool Found = false;
  int Start = -1;  // the start address of the matching (or the closest) frame
  bool BlinkOn = true;
  long Differences = 0;  // pixels that differ from the closest frame
  long Compared = 0;     // pixels compared: all of them
  long Colour6 = 0;      // of those, pixels in colour 6 in our frame
};

// Finds the start address (0 to 159) whose frame on `adapter`, in DOSBox's
// colours, equals `shot` pixel for pixel. DOSBox 0.74 ignores pixel panning in
// 8-dot text, so its frame at scroll position p is the host frame at position
// (p >> 3) << 3. `shot` must be the frame's size (640 x 400 or 640 x 350).
// With `ice`, bit 7 of an attribute is a bright background; with `rgb565`, the
// shot's colours are Rgb565's of ours.
ScreenshotMatch MatchScreenshot(const render::Image& shot, const uint8_t* picture,
                                pc::AdapterKind adapter, bool ice = false, bool rgb565 = false);

// A screenshot of an emulator that draws the pixel panning (Bochs), placed at
// a scroll position: the host VGA frame at position p (start address p / 8,
// panning p % 8) that it equals pixel for pixel, outside the cells whose
// character and attribute are both 00h (Bochs does not repaint them after a
// panning write). Every position from 0 to 1279 is tried, each in both halves
// of the blink cycle, as the emulator draws with whatever register values it
// finds.
struct PannedMatch {
  bool Found = false;
  int Position = -1;     // the matching position, or the closest one
  long Differences = 0;  // pixels that differ there, outside the cells left out
  long Compared = 0;
};
std::vector<PannedMatch> MatchPannedScreenshots(const std::vector<render::Image>& shots,
                                                const uint8_t* picture);

// Bochs shows each 6-bit DAC component as the value times 4 (00h, 54h, A8h,
// FCh for the mode's colours); this maps every component c to c * 255 / 252.
void MapSixBitColours(render::Image& shot);

using render::ReadPng;

}  // namespace dos_test
