// The x-ray view: how the hardware makes the picture, drawn from one frame
// period's record of the bus (machine/bus_activity.h) and the text memory.
//   - the adapter's whole text memory, laid out as the CRTC reads it (a row
//     every offset register x 2 cells), two pixels a cell, each cell in its
//     character's colour where it has one, else its background; with the
//     window the adapter shows outlined where it stands: start address x
//     character width + the panning's shift, in the map's pixels;
//   - the registers that decide it, with what they mean, and the program's
//     motion state as its memory holds it, by the program's names;
//   - the beam's timeline of the frame period: one period across, from the
//     vertical retrace before the frame to its own; display, blanking and
//     retrace shaded; a mark at each port write where the beam was, the status
//     port's reads as a density, the keyboard's interrupt request and service,
//     and the start address's latch at the end.
// A pure function of its inputs: the same record and memory give the same
// pixels.
#pragma once

#include <cstdint>

#include "platform/host/machine/bus_activity.h"
#include "platform/host/render/renderer.h"

namespace render {

// What the view shows, in numbers.
struct XrayReadout {
  uint16_t Start = 0;  // the start address the frame showed (cells)
  int RowPitch = 0;    // cells a row (2 x CRTC 13h)
  int CharWidth = 0;   // 8 or 9
  int Panning = 0;     // attribute controller 13h, as the frame's first line had it
  int Shift = 0;       // the pixels it shifts by
  int WindowX = 0;     // the window's left edge in the memory's pixels: column x width + shift
  int WindowRow = 0;   // its top row
  // Where the outline stands in the image: its left column and top row.
  int OutlineLeft = 0, OutlineTop = 0, OutlineWidth = 0, OutlineHeight = 0;
  int StatusReads = 0, PortWrites = 0, Interrupts = 0;
  pc::ProgramMotion Motion;
};

// The outline's colour, for a reader of the image.
constexpr uint32_t XrayOutline = 0xFFFF55;

// Draws the view of `record` over `text` (the adapter's text memory) into
// `image`; returns what it shows.
XrayReadout DrawXray(const pc::FrameActivityRecord& record, const uint8_t* text, Image& image);

// `in` `scale` times in each direction, each pixel a block (1: a copy).
void ScaleXray(const Image& in, int scale, Image& out);

}  // namespace render
