#pragma once

#include <stdint.h>

// The two credit lines printed after a full run: up to 80 characters each,
// zero-terminated, zero after. The block stands in a section of its own in
// INTRO.COM, which the picture tool's pack may fill with the artist's lines;
// the emulated PC writes those --credits gives in their place.
constexpr uint16_t CreditLineBytes = 81;
constexpr uint16_t CreditLines = 2;
extern const char IntroCredits[CreditLines][CreditLineBytes];

// The intro from its first step to the process exit. Never returns.
[[noreturn]] void RunIntro();
