// The motion model, frame by frame, against the sequences it must give.
#include "scroller/motion.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Filled by position, so each row reads frame, velocity, position. A row holds the state after the
// step that brought FrameCount to that value.
struct Expect {
  uint16_t Frame;
  int16_t Velocity;
  int16_t ScrollPos;
};

ScrollerState Fresh() {
  // The braces zero the remaining fields, so a test sets only what it needs. With MaxScroll at
  // 1279, positions run from 0 to 1279 inclusive.
  ScrollerState s{};
  s.MaxScroll = 1279;
  return s;
}

// Runs frames until `last` (FrameCount after the step), checking the listed ones.
void RunAndCheck(ScrollerState& s, uint16_t last, const std::vector<Expect>& expects) {
  // Rows are matched strictly in order: one listed out of sequence holds back those behind it, and
  // the count after the loop then fails.
  size_t next = 0;
  for (;;) {
    StepMotion(s);
    // The range checks cover unlisted frames too. A failed ASSERT leaves this helper but not the
    // calling test.
    ASSERT_GE(s.Velocity, -20);
    ASSERT_LE(s.Velocity, 20);
    ASSERT_GE(s.ScrollPos, 0);
    ASSERT_LE(s.ScrollPos, s.MaxScroll);
    if (next < expects.size() && s.FrameCount == expects[next].Frame) {
      EXPECT_EQ(s.Velocity, expects[next].Velocity) << "frame " << s.FrameCount;
      EXPECT_EQ(s.ScrollPos, expects[next].ScrollPos) << "frame " << s.FrameCount;
      ++next;
    }
    // Testing for equality rather than for reaching `last` lets a run cross the 16-bit wrap, where
    // `last` is smaller than the starting count.
    if (s.FrameCount == last) break;
  }
  EXPECT_EQ(next, expects.size()) << "not every listed frame was reached";
}

TEST(Motion, StillThenDriftWithLosslessTurns) {
  ScrollerState s = Fresh();
  std::vector<Expect> expects;
  for (uint16_t f = 1; f <= 59; ++f) expects.push_back({f, 0, 0});
  // From frame 60 the drift adds 3 a frame, so frame 485 is at 426 * 3 = 1278. A turn spends one
  // frame changing sign without moving, which makes each leg 427 frames: 486, 913, 1340, 1767.
  expects.insert(expects.end(), {{60, 3, 3},
                                 {61, 3, 6},
                                 {62, 3, 9},
                                 {485, 3, 1278},
                                 {486, -3, 1278},
                                 {487, -3, 1275},
                                 {912, -3, 0},
                                 {913, 3, 0},
                                 {914, 3, 3},
                                 {1340, -3, 1278},
                                 {1767, 3, 0}});
  RunAndCheck(s, 1767, expects);
}

TEST(Motion, DriftStaysOnMultiplesOfThreeAndNeverReaches1279) {
  ScrollerState s = Fresh();
  // Long enough for several turns at both ends. Since 1279 is 3 * 426 + 1, a turn that clamped to
  // the end would break the multiple of three.
  for (int f = 0; f < 5000; ++f) {
    StepMotion(s);
    ASSERT_EQ(s.ScrollPos % 3, 0) << "frame " << s.FrameCount;
    ASSERT_LE(s.ScrollPos, 1278);
  }
}

TEST(Motion, RightHeldFromTheStartAcceleratesReboundsAndSettles) {
  ScrollerState s = Fresh();
  s.UserControl = 1;
  s.RightHeld = 1;
  // Speed grows by 1 on odd frames up to 20, giving 2 * (1 + ... + 19) + 20 = 400 at frame 39. At
  // frame 83, 1260 + 20 = 1280 overshoots by 1 and is mirrored to 1278, with the speed damped to
  // -13.
  RunAndCheck(s, 200,
              {{1, 1, 1},
               {2, 1, 2},
               {3, 2, 4},
               {4, 2, 6},
               {5, 3, 9},
               {6, 3, 12},
               {39, 20, 400},
               {40, 20, 420},
               {60, 20, 820},
               {82, 20, 1260},
               {83, -13, 1278},
               {189, 2, 1279},
               {190, 0, 1277},
               {191, 1, 1278},
               {192, 1, 1279},
               {193, 0, 1279},
               {200, 0, 1279}});
}

TEST(Motion, FrictionAfterLettingGo) {
  ScrollerState s = Fresh();
  s.UserControl = 1;
  s.RightHeld = 1;
  RunAndCheck(s, 60, {{60, 20, 820}});
  s.RightHeld = 0;
  // Continues from frame 60 with the same state. Friction takes 1 off on odd frames, so coasting
  // covers 2 * (19 + ... + 1) = 380 pixels and stops at 1200, where the drift does not resume.
  RunAndCheck(s, 150,
              {{61, 19, 839},
               {62, 19, 858},
               {63, 18, 876},
               {64, 18, 894},
               {97, 1, 1199},
               {98, 1, 1200},
               {99, 0, 1200},
               {150, 0, 1200}});
}

TEST(Motion, RightPressedDuringTheDrift) {
  ScrollerState s = Fresh();
  RunAndCheck(s, 99, {{99, 3, 120}});
  s.UserControl = 1;
  s.RightHeld = 1;
  // The key takes over the drift's speed of 3 instead of restarting from 0; the first gain waits
  // for odd frame 101.
  RunAndCheck(s, 103, {{100, 3, 123}, {101, 4, 127}, {102, 4, 131}, {103, 5, 136}});
}

// Single frames from a given state: (before) -> (after).
struct OneFrame {
  const char* Name;
  uint16_t FrameBefore;
  // The starting values are position then velocity, but the wanted ones are velocity then
  // position; keep the rows below in that order.
  int16_t Pos, Vel;
  uint8_t Left, Right;
  int16_t WantVel, WantPos;
};

TEST(Motion, SingleFramesAtTheEnds) {
  const OneFrame cases[] = {
      {"right end, coasting at full speed", 100, 1270, 20, 0, 0, -13, 1269},
      {"right end, Right still held", 100, 1270, 20, 0, 1, -13, 1268},
      {"left end, coasting at full speed", 100, 10, -20, 0, 0, 13, 9},
      {"left end, Left still held", 100, 10, -20, 1, 0, 13, 10},
      {"slow contact at the left end", 99, 1, -2, 0, 0, 0, 1},
      {"slow contact at the right end", 99, 1278, 2, 0, 0, 0, 1278},
      {"Left held at rest at 0", 100, 0, 0, 1, 0, 0, 0},
      {"Left held at 0 with speed 5", 100, 0, 5, 1, 0, 0, 0},
      {"Right held at rest at 1279", 100, 1279, 0, 0, 1, 0, 1279},
  };
  for (const OneFrame& c : cases) {
    ScrollerState s = Fresh();
    s.UserControl = 1;
    // 100 makes the step an odd frame, when friction or the held key acts: coasting, 1270 + 19 =
    // 1289 mirrors to 1269, while with Right held 1290 mirrors to 1268. 99 gives an even frame,
    // with the speed unchanged before contact.
    s.FrameCount = c.FrameBefore;
    s.ScrollPos = c.Pos;
    s.Velocity = c.Vel;
    s.LeftHeld = c.Left;
    s.RightHeld = c.Right;
    StepMotion(s);
    EXPECT_EQ(s.Velocity, c.WantVel) << c.Name;
    EXPECT_EQ(s.ScrollPos, c.WantPos) << c.Name;
  }
}

TEST(Motion, LeftHeldNearTheLeftEnd) {
  ScrollerState s = Fresh();
  s.UserControl = 1;
  s.FrameCount = 100;
  s.ScrollPos = 2;
  s.Velocity = -1;
  s.LeftHeld = 1;
  // At frame 102, 0 - 2 mirrors to 2 and the slow rebound is damped to 0. Left then pulls back to
  // 0, and rest begins at odd frame 105.
  RunAndCheck(s, 110,
              {{101, -2, 0}, {102, 0, 2}, {103, -1, 1}, {104, -1, 0}, {105, 0, 0}, {110, 0, 0}});
}

TEST(Motion, FrameCountWrapKeepsFrictionOnEverySecondFrame) {
  ScrollerState s = Fresh();
  s.UserControl = 1;
  s.FrameCount = 65533;
  s.Velocity = 5;
  s.ScrollPos = 600;
  // 65536 is even, so odd and even frames still alternate across the wrap: speed drops at 65535
  // and 1, not at 0.
  RunAndCheck(s, 1, {{65534, 5, 605}, {65535, 4, 609}, {0, 4, 613}, {1, 3, 616}});
}

// The damped rebound for every incoming speed, at both ends.
TEST(Motion, ReboundTable) {
  // Indexed by incoming speed; entry 0 is not read. The values equal speed - speed / 4 - 2 in
  // whole numbers, not below 0: 7 gives 7 - 1 - 2 = 4, and 8 gives 8 - 2 - 2 = 4.
  const int16_t left[21] = {0, 0, 0, 1, 1, 2, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 10, 11, 12, 13, 13};
  for (int16_t speed = 1; speed <= 20; ++speed) {
    // Left end: one pixel from 0, coasting on an even frame so friction is idle.
    ScrollerState s = Fresh();
    s.UserControl = 1;
    s.FrameCount = 99;
    s.ScrollPos = static_cast<int16_t>(speed - 1);
    s.Velocity = static_cast<int16_t>(-speed);
    StepMotion(s);
    EXPECT_EQ(s.Velocity, left[speed]) << "left end, speed " << speed;
    EXPECT_EQ(s.ScrollPos, 1) << "left end, speed " << speed;

    ScrollerState r = Fresh();
    r.UserControl = 1;
    r.FrameCount = 99;
    // Starting at 1280 - speed puts the unmirrored position at 1280 whatever the speed, one past
    // the end, so 1278 is expected throughout.
    r.ScrollPos = static_cast<int16_t>(1279 - speed + 1);
    r.Velocity = speed;
    StepMotion(r);
    EXPECT_EQ(r.Velocity, -left[speed]) << "right end, speed " << speed;
    EXPECT_EQ(r.ScrollPos, 1278) << "right end, speed " << speed;
  }
}

// Whatever the keys do, speed and position stay in range and the arrows never
// both count as held.
TEST(Motion, InvariantsUnderRandomKeys) {
  ScrollerState s = Fresh();
  uint32_t seed = 12345;
  for (int f = 0; f < 200000; ++f) {
    // A fixed seed and wrapping unsigned arithmetic repeat the same key sequence on each run. The
    // upper bits are used because the low bits of such a generator repeat quickly.
    seed = seed * 1103515245u + 12345u;
    switch ((seed >> 16) % 23) {
      case 0:
        s.UserControl = 1;
        s.LeftHeld = 1;
        // Pressing one arrow releases the other, so this test does not feed in both held. Four of
        // 23 outcomes touch the keys, leaving stretches of several frames between changes.
        s.RightHeld = 0;
        break;
      case 1:
        s.UserControl = 1;
        s.RightHeld = 1;
        s.LeftHeld = 0;
        break;
      case 2:
        s.LeftHeld = 0;
        break;
      case 3:
        s.RightHeld = 0;
        break;
      default:
        break;
    }
    StepMotion(s);
    ASSERT_GE(s.Velocity, -20);
    ASSERT_LE(s.Velocity, 20);
    ASSERT_GE(s.ScrollPos, 0);
    ASSERT_LE(s.ScrollPos, 1279);
  }
}

}  // namespace
