// The one record through which the intro's parts meet.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

struct ScrollerState {
  int16_t MaxScroll;    // largest ScrollPos: (240 - 80) * 8 - 1 = 1279
  uint16_t FrameCount;  // frames begun since the scroller started, mod 65536
  // The four key flags: written by the keyboard interrupt only, read by the
  // main flow at the moment a step tests them, never copied.
  volatile uint8_t UserControl;
  volatile uint8_t QuitRequested;
  volatile uint8_t LeftHeld;
  volatile uint8_t RightHeld;
  int16_t Velocity;   // pixels per frame, -20 to 20; positive moves the view right
  int16_t ScrollPos;  // pixels from the picture's left edge, 0 to MaxScroll
  platform::FarPointer SavedKeyboardVector;
};

// The program's single instance.
extern ScrollerState Scroller;
