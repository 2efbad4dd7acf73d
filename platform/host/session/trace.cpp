/*
 * Selects the displayed frames that belong in the trace and formats their lines.
 */
#include "platform/host/session/trace.h"

#include <cstdio>

namespace host {

bool InTrace(const pc::VideoAdapter& vga, const pc::FrameRecord& frame) {
  // Strictly later: a frame starting exactly at the write is left out.
  return vga.PanningWrites() > 0 && vga.TimeOf(frame.Number, 0, 0) > vga.FirstPanningWriteTime();
}

std::string TraceLine(const pc::FrameRecord& frame) {
  const unsigned panning = frame.FirstPanning();
  char line[80];
  // Start address 80 with panning 3 gives position 643.
  std::snprintf(line, sizeof line, "%llu %u %u %u", static_cast<unsigned long long>(frame.Number),
                frame.StartAddress, panning, frame.StartAddress * 8u + panning);
  return line;
}

}  // namespace host
