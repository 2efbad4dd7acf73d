// The picture: 240 x 25 text cells, character then attribute, row-major.
#pragma once

#include <stdint.h>

constexpr uint16_t IntroPictureBytes = 12000;

// Read-only, part of the program image.
extern const uint8_t IntroPicture[IntroPictureBytes];
