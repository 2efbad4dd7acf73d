#include "scroller/motion.h"

namespace {

// v * 191 / 256, floored: the product fits 16 bits for |v| <= 20 and the shift
// of a negative value is arithmetic.
int16_t DampedSpeed(int16_t v) {
  return static_cast<int16_t>(static_cast<int16_t>(v * BounceFactor) >> 8);
}

}  // namespace

void StepMotion(ScrollerState& state) {
  state.FrameCount = static_cast<uint16_t>(state.FrameCount + 1);
  // The speed changes by one every other frame.
  const bool oddFrame = (state.FrameCount & 1) == 1;

  // Until the user takes over, the picture starts drifting by itself.
  if (state.FrameCount >= AutoStartFrame && state.Velocity == 0 && state.UserControl != 1) {
    state.Velocity = AutoSpeed;
  }

  // A held arrow speeds the view up to the limit; pushing against the end it
  // stands at stops it. Once the user has had control, friction slows it.
  int16_t v = state.Velocity;
  if (state.LeftHeld == 1) {
    if (v > -SpeedLimit) {
      if (state.ScrollPos == 0 && v >= -1) {
        v = 0;
      } else if (oddFrame) {
        v = static_cast<int16_t>(v - 1);
      }
    }
  } else if (state.RightHeld == 1) {
    if (v < SpeedLimit) {
      if (state.ScrollPos == state.MaxScroll && v <= 1) {
        v = 0;
      } else if (oddFrame) {
        v = static_cast<int16_t>(v + 1);
      }
    }
  } else if (state.UserControl == 1) {
    if (v > 0 && oddFrame) {
      v = static_cast<int16_t>(v - 1);
    } else if (v < 0 && oddFrame) {
      v = static_cast<int16_t>(v + 1);
    }
  }

  // Past an end the view comes back: the drift bounces whole, the user's
  // motion damped (and mirrored about the end, so that no frame stands past it).
  int16_t p = static_cast<int16_t>(state.ScrollPos + v);
  if (p < 0) {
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

  state.Velocity = v;
  state.ScrollPos = p;
}
