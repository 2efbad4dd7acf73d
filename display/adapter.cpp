/*
 * Sets an indexed register in one word write: 13h with 78h goes out as 7813h.
 */
#include "display/adapter.h"

#include "platform/platform.h"

void WriteIndexed(uint16_t indexPort, uint8_t index, uint8_t value) {
  platform::OutWord(indexPort, static_cast<uint16_t>(index | (value << 8)));
}
