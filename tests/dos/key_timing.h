// What KEYTIME.COM (tests/dos/launch.S built with LAUNCH_SCROLLER) reports on
// port E9h while it runs INTRO.COM on an emulator, and the checks that hold it
// against the host intro's trace for the same keys.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dos_test {

// "KEYTIME tick frame=F position=P ip=I esp=E ticks=T" (a timer tick in the
// vertical retrace) or "KEYTIME key=K frame=F ...": a key that the keyboard
// controller delivered at such a tick. All numbers hexadecimal; E is the upper
// half of the interrupted code's ESP, T the timer ticks since the start.
struct KeyTimingTick {
  bool Key = false;
  uint8_t Code = 0;
  uint16_t Frame = 0, Position = 0, Ip = 0, EspHigh = 0, Ticks = 0;
};

struct KeyTimingLog {
  std::vector<KeyTimingTick> Ticks;  // ticks and keys, in order
  bool Exited = false;               // "KEYTIME exit frame=F position=P"
  uint16_t ExitFrame = 0, ExitPosition = 0;
};

// Parses the port E9h output (other lines are left alone); on a malformed
// KEYTIME line returns false with a message naming it.
bool ParseKeyTimingLog(const std::string& text, KeyTimingLog& log, std::string& error);

// The key script that raises the same keys on the emulated PC: each as its raw
// byte at the retrace that ends the frame in which it came ("@F 0xKK").
std::string KeyScriptFor(const KeyTimingLog& log);

// The upper half of ESP that tests/dos/launch.S starts the program with.
inline constexpr uint16_t LauncherEspHigh = 0x9C9C;

// Whether the interrupted instruction at `ip` (an offset in the program's
// segment; the program is loaded at 100h) comes right after an sti and a nop.
bool AfterStiAndNop(const std::vector<uint8_t>& program, uint16_t ip);

// The checks, against the program's bytes and the host's trace of the same
// keys (displayed frame -> position): the run ended; the upper half of ESP was
// at every tick what the launcher left there (LauncherEspHigh: the program is
// 8086 code, which has no ESP); nearly every tick, and each key's, was taken right after
// sti and its nop (it waited through the masked wait for the retrace); the
// Right arrow and then Esc came; at every tick the position of that frame was
// the one the host shows for it (the next displayed frame); the last frame was
// the host's. One message per failure.
// Frames a second, from the frames counted at the ticks (a least-squares line
// through (tick, frame)) and the timer's rate; 0 with fewer than two ticks.
double KeyTimingFrameRate(const KeyTimingLog& log);

std::vector<std::string> CheckKeyTiming(const KeyTimingLog& log,
                                        const std::vector<uint8_t>& program,
                                        const std::map<uint64_t, int>& hostPositions);

}  // namespace dos_test
