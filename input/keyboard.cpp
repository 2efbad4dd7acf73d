/*
 * Turns keyboard interrupts into flags in the shared Scroller state, then acknowledges the key.
 * Codes without a case change no flag.
 */
#include "input/keyboard.h"

#include "platform/platform.h"

namespace {

constexpr uint16_t KeyboardDataPort = 0x60;
constexpr uint16_t SystemControlPortB = 0x61;
constexpr uint16_t InterruptControllerCommand = 0x20;
constexpr uint8_t KeyboardAcknowledgeBit = 0x80;
constexpr uint8_t NonSpecificEndOfInterrupt = 0x20;

}  // namespace

void ApplyKeyCode(ScrollerState& state, uint8_t code) {
  switch (code) {
    case KeyEscDown:
      state.QuitRequested = 1;
      state.UserControl = 1;
      break;
    // The direction pressed last wins: left down, right down, left up leaves RightHeld at 1.
    // UserControl stays set after the release.
    case KeyLeftDown:
      state.UserControl = 1;
      state.LeftHeld = 1;
      state.RightHeld = 0;
      break;
    case KeyLeftUp:
      state.LeftHeld = 0;
      break;
    case KeyRightDown:
      state.UserControl = 1;
      state.LeftHeld = 0;
      state.RightHeld = 1;
      break;
    case KeyRightUp:
      state.RightHeld = 0;
      break;
    default:
      break;
  }
}

void KeyboardHandler() {
  platform::EnableInterrupts();
  const uint8_t code = platform::InByte(KeyboardDataPort);
  ApplyKeyCode(Scroller, code);
  const uint8_t portB = platform::InByte(SystemControlPortB);
  // Raising bit 7 and then restoring the port tells the keyboard interface that the code was
  // taken.
  platform::OutByte(SystemControlPortB, static_cast<uint8_t>(portB | KeyboardAcknowledgeBit));
  platform::OutByte(SystemControlPortB, portB);
  // Interrupts go off before the end of interrupt is sent, so the next key can't nest inside this
  // handler.
  platform::DisableInterrupts();
  platform::OutByte(InterruptControllerCommand, NonSpecificEndOfInterrupt);
}
