// EGA/VGA register access in colour text mode.
#pragma once

#include <stdint.h>

namespace vga {

constexpr uint16_t AttributeController = 0x3C0;
constexpr uint16_t MiscOutputWrite = 0x3C2;
constexpr uint16_t SequencerIndex = 0x3C4;
constexpr uint16_t SequencerData = 0x3C5;
constexpr uint16_t MiscOutputRead = 0x3CC;
constexpr uint16_t CrtcIndex = 0x3D4;
constexpr uint16_t InputStatus1 = 0x3DA;

constexpr uint8_t StatusDisplayDisabled = 0x01;  // bit 0: no pixels shown now
constexpr uint8_t StatusVerticalRetrace = 0x08;  // bit 3: vertical retrace

constexpr uint8_t SequencerReset = 0x00;
constexpr uint8_t SequencerClockingMode = 0x01;
constexpr uint8_t CrtcStartHigh = 0x0C;
constexpr uint8_t CrtcStartLow = 0x0D;
constexpr uint8_t CrtcOffset = 0x13;
// Horizontal pixel panning, index 13h with the palette address source bit set.
constexpr uint8_t AttributePanningIndex = 0x33;
// Mode control, index 10h with the palette address source bit set: bit 3
// blinking (else bit 7 of an attribute is a bright background).
constexpr uint8_t AttributeModeControlIndex = 0x30;

constexpr uint8_t TextMode = 0x03;

}  // namespace vga

// One 16-bit index/value write: index in the low byte, value in the high byte.
void WriteIndexed(uint16_t indexPort, uint8_t index, uint8_t value);
