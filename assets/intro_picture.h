// The picture: 240 x 25 text cells, character then attribute, row-major.
#pragma once

#include <stdint.h>

constexpr uint16_t IntroPictureBytes = 12000;

// Read-only, part of the program image.
extern const uint8_t IntroPicture[IntroPictureBytes];

// How the picture's attributes are shown: IceColours when its bit 7 is a bright
// background (the SAUCE record's iCE flag), else 0 and bit 7 blinks. Read
// through platform::ReadImageByte, as pack may set it in INTRO.COM.
constexpr uint8_t IceColours = 0x01;
extern const uint8_t IntroPictureMode;
