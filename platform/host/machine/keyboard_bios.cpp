#include "platform/host/machine/keyboard_bios.h"

#include <cstdint>

namespace pc {

namespace {

struct KeyWords {
  uint16_t Normal, Shift, Ctrl, Alt;
};

// Scan codes 00h-53h of the US layout: BIOS words for each shift state.
constexpr KeyWords Table[0x54] = {
    {0, 0, 0, 0},                      // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0, 0x7800},       // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @
    {0x0433, 0x0423, 0, 0x7A00},       // 04 3 #
    {0x0534, 0x0524, 0, 0x7B00},       // 05 4 $
    {0x0635, 0x0625, 0, 0x7C00},       // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0, 0x7E00},       // 08 7 &
    {0x0938, 0x092A, 0, 0x7F00},       // 09 8 *
    {0x0A39, 0x0A28, 0, 0x8000},       // 0A 9 (
    {0x0B30, 0x0B29, 0, 0x8100},       // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0, 0x8300},       // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0x9400, 0xA500},  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // 1C Enter
    {0, 0, 0, 0},                      // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0, 0x2700},       // 27 ; :
    {0x2827, 0x2822, 0, 0x2800},       // 28 ' "
    {0x2960, 0x297E, 0, 0x2900},       // 29 ` ~
    {0, 0, 0, 0},                      // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0, 0x3300},       // 33 , <
    {0x342E, 0x343E, 0, 0x3400},       // 34 . >
    {0x352F, 0x353F, 0, 0x3500},       // 35 / ?
    {0, 0, 0, 0},                      // 36 right Shift
    {0x372A, 0x372A, 0x9600, 0x3700},  // 37 keypad *
    {0, 0, 0, 0},                      // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 Space
    {0, 0, 0, 0},                      // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0, 0, 0, 0},                      // 45 Num Lock
    {0, 0, 0, 0},                      // 46 Scroll Lock
    {0x4700, 0x4737, 0x7700, 0},       // 47 keypad 7 / Home
    {0x4800, 0x4838, 0x8D00, 0},       // 48 keypad 8 / Up
    {0x4900, 0x4939, 0x8400, 0},       // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x8E00, 0x4A00},  // 4A keypad -
    {0x4B00, 0x4B34, 0x7300, 0},       // 4B keypad 4 / Left
    {0x4C00, 0x4C35, 0x8F00, 0},       // 4C keypad 5
    {0x4D00, 0x4D36, 0x7400, 0},       // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x9000, 0x4E00},  // 4E keypad +
    {0x4F00, 0x4F31, 0x7500, 0},       // 4F keypad 1 / End
    {0x5000, 0x5032, 0x9100, 0},       // 50 keypad 2 / Down
    {0x5100, 0x5133, 0x7600, 0},       // 51 keypad 3 / PgDn
    {0x5200, 0x5230, 0x9200, 0},       // 52 keypad 0 / Ins
    {0x5300, 0x532E, 0x9300, 0},       // 53 keypad . / Del
};

// 40:17
constexpr uint8_t RightShift = 0x01, LeftShift = 0x02, CtrlDown = 0x04, AltDown = 0x08;
constexpr uint8_t ScrollActive = 0x10, NumActive = 0x20, CapsActive = 0x40, InsertActive = 0x80;
// 40:18
constexpr uint8_t LeftCtrlDown = 0x01, LeftAltDown = 0x02;
constexpr uint8_t ScrollDown = 0x10, NumDown = 0x20, CapsDown = 0x40, InsertDown = 0x80;
// 40:96
constexpr uint8_t LastE1 = 0x01, LastE0 = 0x02, RightCtrlDown = 0x04, RightAltDown = 0x08;

void Set(uint8_t& flags, uint8_t bit, bool on) {
  flags = static_cast<uint8_t>(on ? (flags | bit) : (flags & ~bit));
}

}  // namespace

void KeyboardBios::PowerOn() {
  LowMemory& memory = cpu_.Memory();
  memory.Write16(bda::BufferStart, 0x001E);
  memory.Write16(bda::BufferEnd, 0x003E);
  memory.Write16(bda::BufferHead, 0x001E);
  memory.Write16(bda::BufferTail, 0x001E);
  memory.Write8(bda::KeyboardFlags3, 0x10);  // enhanced keyboard
}

bool KeyboardBios::BufferPut(uint16_t word) {
  LowMemory& memory = cpu_.Memory();
  const uint16_t start = memory.Read16(bda::BufferStart);
  const uint16_t end = memory.Read16(bda::BufferEnd);
  const uint16_t head = memory.Read16(bda::BufferHead);
  const uint16_t tail = memory.Read16(bda::BufferTail);
  uint16_t next = static_cast<uint16_t>(tail + 2);
  if (next >= end) next = start;
  if (next == head) return false;  // full: the real BIOS beeps
  memory.Write16(LowMemory::BiosData + tail, word);
  memory.Write16(bda::BufferTail, next);
  return true;
}

void KeyboardBios::Interrupt() {
  const uint8_t code = cpu_.In8(0x60);
  LowMemory& memory = cpu_.Memory();
  Flags flags{memory.Read8(bda::ShiftFlags1), memory.Read8(bda::ShiftFlags2),
              memory.Read8(bda::KeyboardFlags3)};
  Take(code, flags);
  memory.Write8(bda::ShiftFlags1, flags.Shift1);
  memory.Write8(bda::ShiftFlags2, flags.Shift2);
  memory.Write8(bda::KeyboardFlags3, flags.Keyboard3);
  cpu_.SetInterruptFlag(false);
  cpu_.Out8(0x20, 0x20);
}

// One byte from the keyboard: a prefix, a shift or lock key, Ctrl-Break, or a
// key that puts a word into the buffer.
void KeyboardBios::Take(uint8_t code, Flags& flags) {
  uint8_t& flags1 = flags.Shift1;
  uint8_t& flags2 = flags.Shift2;
  uint8_t& flags3 = flags.Keyboard3;
  const bool extended = flags3 & LastE0;
  const bool pausePrefix = flags3 & LastE1;
  flags3 = static_cast<uint8_t>(flags3 & ~(LastE0 | LastE1));
  const bool released = code & 0x80;
  const uint8_t key = code & 0x7F;

  if (code == 0xE0) {
    flags3 |= LastE0;
  } else if (code == 0xE1) {
    flags3 |= LastE1;
  } else if (pausePrefix) {
    // E1 1D 45: Pause. Its wait loop is not modelled; the key is dropped.
  } else if (extended && (key == 0x2A || key == 0x36)) {
    // The enhanced keyboard's fake shifts around the grey keys.
  } else if (key == 0x2A || key == 0x36) {
    Set(flags1, key == 0x2A ? LeftShift : RightShift, !released);
  } else if (key == 0x1D) {
    Set(extended ? flags3 : flags2, extended ? RightCtrlDown : LeftCtrlDown, !released);
    Set(flags1, CtrlDown, (flags2 & LeftCtrlDown) || (flags3 & RightCtrlDown));
  } else if (key == 0x38) {
    Set(extended ? flags3 : flags2, extended ? RightAltDown : LeftAltDown, !released);
    Set(flags1, AltDown, (flags2 & LeftAltDown) || (flags3 & RightAltDown));
  } else if (key == 0x3A || key == 0x45 || (key == 0x46 && !(flags1 & CtrlDown) && !extended)) {
    const uint8_t down = key == 0x3A ? CapsDown : key == 0x45 ? NumDown : ScrollDown;
    const uint8_t active = key == 0x3A ? CapsActive : key == 0x45 ? NumActive : ScrollActive;
    if (released) {
      flags2 = static_cast<uint8_t>(flags2 & ~down);
    } else if (!(flags2 & down)) {
      flags2 |= down;
      flags1 ^= active;
    }
  } else if (key == 0x46) {
    // Ctrl-Break (46h with Ctrl, or E0 46h, which the keyboard sends for
    // Pause/Break while Ctrl is held).
    if (!released) Break(flags);
  } else if (key == 0x52 && !released && !(flags1 & (CtrlDown | AltDown))) {
    if (!(flags2 & InsertDown)) flags1 ^= InsertActive;
    flags2 |= InsertDown;
    BufferPut(extended ? 0x52E0 : 0x5200);
  } else if (key == 0x52 && released) {
    flags2 = static_cast<uint8_t>(flags2 & ~InsertDown);
  } else if (!released && key < 0x54) {
    Character(key, extended, flags);
  } else if (!released && key >= 0x57 && key <= 0x58) {
    BufferPut(key == 0x57 ? 0x8500 : 0x8600);  // F11, F12
  }
}

// Ctrl-Break: the buffer emptied but for the 0000h mark, 40:71 bit 7, and INT
// 1Bh, which sees the flags as they are and may change them.
void KeyboardBios::Break(Flags& flags) {
  LowMemory& memory = cpu_.Memory();
  memory.Write16(bda::BufferHead, memory.Read16(bda::BufferStart));
  memory.Write16(bda::BufferTail, memory.Read16(bda::BufferStart));
  memory.Write8(bda::BreakFlag, static_cast<uint8_t>(memory.Read8(bda::BreakFlag) | 0x80));
  BufferPut(0x0000);
  memory.Write8(bda::ShiftFlags1, flags.Shift1);
  memory.Write8(bda::ShiftFlags2, flags.Shift2);
  memory.Write8(bda::KeyboardFlags3, flags.Keyboard3);
  cpu_.CallInterrupt(0x1B);
  flags = Flags{memory.Read8(bda::ShiftFlags1), memory.Read8(bda::ShiftFlags2),
                memory.Read8(bda::KeyboardFlags3)};
}

// A key's word for the shift state, into the buffer.
void KeyboardBios::Character(uint8_t key, bool extended, const Flags& flags) {
  const uint8_t flags1 = flags.Shift1;
  const KeyWords& words = Table[key];
  const bool shift = flags1 & (LeftShift | RightShift);
  const bool keypad = key >= 0x47 && key <= 0x53 && key != 0x4A && key != 0x4E;
  uint16_t word;
  if (flags1 & AltDown) {
    word = words.Alt;
  } else if (flags1 & CtrlDown) {
    word = words.Ctrl;
  } else if (keypad && !extended) {
    word = ((flags1 & NumActive) != 0) != shift ? words.Shift : words.Normal;
  } else {
    bool upper = shift;
    const uint8_t ascii = static_cast<uint8_t>(words.Normal);
    if ((flags1 & CapsActive) && ascii >= 'a' && ascii <= 'z') upper = !upper;
    word = upper ? words.Shift : words.Normal;
  }
  if (extended && keypad && (word & 0xFF) == 0) word = static_cast<uint16_t>(word | 0xE0);
  if (extended && key == 0x1C) word = static_cast<uint16_t>(0xE000 | (word & 0xFF));
  if (extended && key == 0x35) word = 0xE02F;
  if (word != 0) BufferPut(word);
}

}  // namespace pc
