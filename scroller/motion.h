// The motion model: one frame's advance of speed and position.
#pragma once

#include "scroller/scroller_state.h"

constexpr uint16_t AutoStartFrame = 60;
constexpr int16_t AutoSpeed = 3;
constexpr int16_t SpeedLimit = 20;
constexpr int16_t BounceFactor = 191;

// Advances `state` by one displayed frame. Touches nothing but `state`.
void StepMotion(ScrollerState& state);
