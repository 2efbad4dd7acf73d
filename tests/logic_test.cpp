// Key decoding, scroll registers and the adapter judgement.
#include <gtest/gtest.h>

#include "app/adapter_check.h"
#include "display/present.h"
#include "input/keyboard.h"

namespace {

struct Flags {
  uint8_t Quit, User, Left, Right;
};

Flags Of(const ScrollerState& s) {
  return {s.QuitRequested, s.UserControl, s.LeftHeld, s.RightHeld};
}

TEST(KeyDecoding, EachCodeFromEveryStartingState) {
  // Start states: (Quit, User, Left, Right), then the code and the expected flags.
  struct Row {
    Flags Before;
    uint8_t Code;
    Flags After;
  };
  const Row rows[] = {
      {{0, 0, 0, 0}, 0x01, {1, 1, 0, 0}},  // Esc down sets both
      {{0, 1, 1, 0}, 0x01, {1, 1, 1, 0}},  // and leaves the arrows
      {{0, 0, 0, 0}, 0x4B, {0, 1, 1, 0}},
      {{0, 1, 0, 1}, 0x4B, {0, 1, 1, 0}},  // Left down clears Right
      {{0, 1, 1, 0}, 0xCB, {0, 1, 0, 0}},
      {{0, 1, 0, 1}, 0xCB, {0, 1, 0, 1}},  // Left up leaves Right
      {{0, 1, 1, 0}, 0x4D, {0, 1, 0, 1}},  // Right down clears Left
      {{0, 1, 0, 1}, 0xCD, {0, 1, 0, 0}},
      {{0, 1, 1, 0}, 0xCD, {0, 1, 1, 0}},  // Right up leaves Left
      {{1, 1, 0, 0}, 0x81, {1, 1, 0, 0}},  // Esc up changes nothing
      {{0, 1, 0, 1}, 0xE0, {0, 1, 0, 1}},  // the prefix changes nothing
      {{0, 0, 0, 0}, 0x2A, {0, 0, 0, 0}},  // nor does a shift key
      {{0, 0, 0, 0}, 0x48, {0, 0, 0, 0}},  // nor Up
      {{0, 1, 1, 0}, 0x4B, {0, 1, 1, 0}},  // a repeat applies the same row again
  };
  for (const Row& row : rows) {
    ScrollerState s{};
    s.QuitRequested = row.Before.Quit;
    s.UserControl = row.Before.User;
    s.LeftHeld = row.Before.Left;
    s.RightHeld = row.Before.Right;
    ApplyKeyCode(s, row.Code);
    const Flags f = Of(s);
    EXPECT_EQ(f.Quit, row.After.Quit) << "code " << std::hex << int(row.Code);
    EXPECT_EQ(f.User, row.After.User) << "code " << std::hex << int(row.Code);
    EXPECT_EQ(f.Left, row.After.Left) << "code " << std::hex << int(row.Code);
    EXPECT_EQ(f.Right, row.After.Right) << "code " << std::hex << int(row.Code);
  }
}

TEST(KeyDecoding, NoOtherCodeTouchesAFlagOrAField) {
  for (int code = 0; code < 256; ++code) {
    if (code == 0x01 || code == 0x4B || code == 0xCB || code == 0x4D || code == 0xCD) continue;
    ScrollerState s{};
    s.MaxScroll = 1279;
    s.Velocity = 7;
    s.ScrollPos = 99;
    s.LeftHeld = 1;
    s.UserControl = 1;
    ApplyKeyCode(s, static_cast<uint8_t>(code));
    EXPECT_EQ(s.QuitRequested, 0) << code;
    EXPECT_EQ(s.LeftHeld, 1) << code;
    EXPECT_EQ(s.RightHeld, 0) << code;
    EXPECT_EQ(s.Velocity, 7);
    EXPECT_EQ(s.ScrollPos, 99);
  }
}

TEST(KeyDecoding, RightPressedAndReleasedWhileLeftIsHeld) {
  ScrollerState s{};
  for (int code : {0x4B, 0x4D, 0xCD}) ApplyKeyCode(s, static_cast<uint8_t>(code));
  EXPECT_EQ(s.LeftHeld, 0);
  EXPECT_EQ(s.RightHeld, 0);
  ApplyKeyCode(s, 0x4B);
  EXPECT_EQ(s.LeftHeld, 1);
}

TEST(ScrollRegisters, KnownPositions) {
  struct Row {
    int16_t Position;
    uint8_t High, Low, Panning;
  };
  for (const Row& r : {Row{0, 0, 0, 0}, Row{7, 0, 0, 7}, Row{8, 0, 1, 0}, Row{1279, 0, 0x9F, 7},
                       Row{2047, 0, 0xFF, 7}, Row{2048, 1, 0, 0}}) {
    const ScrollRegisters regs = ComputeScrollRegisters(r.Position);
    EXPECT_EQ(regs.StartHigh, r.High) << r.Position;
    EXPECT_EQ(regs.StartLow, r.Low) << r.Position;
    EXPECT_EQ(regs.Panning, r.Panning) << r.Position;
  }
}

TEST(ScrollRegisters, EveryPositionOfTheRunKeepsTheViewInsideOneRow) {
  for (int16_t p = 0; p <= 1279; ++p) {
    const ScrollRegisters regs = ComputeScrollRegisters(p);
    EXPECT_EQ(regs.StartHigh, 0);
    const int start = regs.StartLow;
    EXPECT_EQ(start * 8 + regs.Panning, p);
    EXPECT_LE(start + 80, 240);  // the 81st cell, for panning, is still in the row
  }
}

TEST(AdapterCheck, Judgement) {
  for (int cl = 0; cl < 256; ++cl) {
    EXPECT_FALSE(JudgeEgaInformation(0x10, static_cast<uint8_t>(cl))) << "BL 10h, CL " << cl;
    const bool want = cl == 0x00 || cl == 0x01 || cl == 0x08 || cl == 0x09;
    for (int bl : {0x00, 0x03, 0x11, 0xFF}) {
      EXPECT_EQ(JudgeEgaInformation(static_cast<uint8_t>(bl), static_cast<uint8_t>(cl)), want)
          << "BL " << bl << ", CL " << cl;
    }
  }
}

}  // namespace
