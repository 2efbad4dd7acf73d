// Turns raw keyboard codes into the scroller's key flags.
#pragma once

#include <stdint.h>

#include "scroller/scroller_state.h"

// Scan code set 1 codes the intro reacts to.
constexpr uint8_t KeyEscDown = 0x01;
constexpr uint8_t KeyLeftDown = 0x4B;
constexpr uint8_t KeyLeftUp = 0xCB;
constexpr uint8_t KeyRightDown = 0x4D;
constexpr uint8_t KeyRightUp = 0xCD;

// Applies one key code's row of the decoding table to the four flags of `state`.
void ApplyKeyCode(ScrollerState& state, uint8_t code);

// The keyboard interrupt's body (declared in platform/platform.h): reads one
// code from the keyboard controller, applies it, acknowledges it through port B
// and ends the interrupt at the interrupt controller.
