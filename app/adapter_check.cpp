/*
 * Turns the video BIOS's EGA answer into a yes or no.
 */
#include "app/adapter_check.h"

#include "platform/platform.h"

bool JudgeEgaInformation(uint8_t bl, uint8_t cl) {
  if (bl == 0x10) {
    return false;
  }
  // The shift drops bit 0, so 08h and 09h both give 4.
  const uint8_t switches = static_cast<uint8_t>(cl >> 1);
  return switches == 0 || switches == 4;
}

bool EgaPresent() {
  const platform::EgaInformation answer = platform::BiosEgaInformation();
  return JudgeEgaInformation(answer.Bl, answer.Cl);
}
