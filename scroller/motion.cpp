#include "scroller/motion.h"

namespace {

// v * 191 / 256, floored: the product fits 16 bits for |v| <= 20 and the shift
// of a negative value is arithmetic.
int16_t DampedSpeed(int16_t v) {
  return static_cast<int16_t>(static_cast<int16_t>(v * BounceFactor) >> 8);
}

}  // namespace

void StepMotion(ScrollerState& state) {
  // 1. Count the frame.
  state.FrameCount = static_cast<uint16_t>(state.FrameCount + 1);
  const bool oddFrame = (state.FrameCount & 1) == 1;

  // 2. Automatic start of the drift.
  if (state.FrameCount >= AutoStartFrame && state.Velocity == 0 && state.UserControl != 1) {
    state.Velocity = AutoSpeed;
  }

  // 3. Acceleration by a held arrow, or friction once the user has control.
  int16_t v = state.Velocity;
  if (state.LeftHeld == 1) {
    if (v <= -SpeedLimit) {
    } else if (state.ScrollPos == 0 && v >= -1) {
      v = 0;
    } else if (oddFrame) {
      v = static_cast<int16_t>(v - 1);
    }
  } else if (state.RightHeld == 1) {
    if (v >= SpeedLimit) {
    } else if (state.ScrollPos == state.MaxScroll && v <= 1) {
      v = 0;
    } else if (oddFrame) {
      v = static_cast<int16_t>(v + 1);
    }
  } else if (state.UserControl == 1) {
    if (v > 0 && oddFrame) {
      v = static_cast<int16_t>(v - 1);
    } else if (v < 0 && oddFrame) {
      v = static_cast<int16_t>(v + 1);
    }
  }

  // 4. Candidate position.
  int16_t p = static_cast<int16_t>(state.ScrollPos + v);

  if (p < 0) {
    // 5. Left end.
    if (state.UserControl != 1) {
      v = static_cast<int16_t>(-v);
      p = static_cast<int16_t>(p + v);
    } else {
      int16_t u = static_cast<int16_t>(-(DampedSpeed(v) + 1));
      if (u != 0) {
        u = static_cast<int16_t>(u - 1);
      }
      v = u;
      p = static_cast<int16_t>(-p);
    }
  } else if (p > state.MaxScroll) {
    // 6. Right end.
    if (state.UserControl != 1) {
      v = static_cast<int16_t>(-v);
      p = static_cast<int16_t>(p + v);
    } else {
      int16_t u = static_cast<int16_t>(-DampedSpeed(v));
      if (u != 0) {
        u = static_cast<int16_t>(u + 1);
      }
      v = u;
      p = static_cast<int16_t>(state.MaxScroll - (p - state.MaxScroll));
    }
  }

  // 7. Store.
  state.Velocity = v;
  state.ScrollPos = p;
}
