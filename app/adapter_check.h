#pragma once

#include <stdint.h>

// Judges the answer of the video BIOS's "return EGA information" service: BL
// left at 10h means no EGA-class BIOS; otherwise the switch settings in CL,
// shifted right by one, must be 0 or 4.
bool JudgeEgaInformation(uint8_t bl, uint8_t cl);

// Asks the video BIOS and judges its answer.
bool EgaPresent();
