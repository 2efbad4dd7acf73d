// Frame presentation: the scroll position as start address and pixel panning.
#pragma once

#include <stdint.h>

struct ScrollRegisters {
  uint8_t StartHigh;
  uint8_t StartLow;
  uint8_t Panning;
};

ScrollRegisters ComputeScrollRegisters(int16_t position);

// Shows `position`: writes the start address in the display's active phase and
// the panning in the following vertical retrace, with interrupts disabled from
// the retrace wait to the panning write. Returns during that retrace.
void PresentFrame(int16_t position);
