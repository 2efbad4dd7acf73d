#include "display/virtual_screen.h"

#include "assets/intro_picture.h"
#include "display/adapter.h"
#include "platform/platform.h"

namespace {

constexpr uint8_t DisplayCombinationSupported = 0x1A;
constexpr uint8_t ClockSelectMask = 0xF3;  // clock select 00: 25.175 MHz
constexpr uint8_t EightDotCharacters = 0x01;
constexpr uint8_t SequencerSynchronousReset = 0x01;
constexpr uint8_t SequencerRunning = 0x03;
constexpr uint8_t HiddenCursorRow = 200;  // cell 16,000: never on screen
constexpr uint8_t EgaTextModeControlWithoutBlink = 0x00;

}  // namespace

void SetupVirtualScreen() {
  platform::BiosSetVideoMode(vga::TextMode);

  const bool vgaPresent = platform::BiosDisplayCombination() == DisplayCombinationSupported;
  // A picture drawn in iCE colours: attribute bit 7 a bright background, so
  // sixteen background colours and nothing blinks (bit 3 of the attribute
  // controller's mode control register 10h off; the IBM VGA and EGA technical
  // references). On the VGA the BIOS's blink/intensity service does it (Ralf
  // Brown's interrupt list: INT 10h AX=1003h BL=00h); the EGA's registers
  // cannot be read back, so there the register takes mode 03h's value, 08h,
  // without the bit. The mode set at the end gives the blinking back.
  if ((platform::ReadImageByte(IntroPictureMode) & IceColours) != 0) {
    if (vgaPresent) {
      platform::BiosSetBlinking(0);
    } else {
      platform::InByte(vga::InputStatus1);  // the next write of 3C0h is an index
      platform::OutByte(vga::AttributeController, vga::AttributeModeControlIndex);
      platform::OutByte(vga::AttributeController, EgaTextModeControlWithoutBlink);
    }
  }

  if (vgaPresent) {
    const uint8_t misc = platform::InByte(vga::MiscOutputRead);
    platform::OutByte(vga::MiscOutputWrite, static_cast<uint8_t>(misc & ClockSelectMask));

    platform::DisableInterrupts();
    WriteIndexed(vga::SequencerIndex, vga::SequencerReset, SequencerSynchronousReset);
    platform::OutByte(vga::SequencerIndex, vga::SequencerClockingMode);
    const uint8_t clocking = platform::InByte(vga::SequencerData);
    platform::OutByte(vga::SequencerData, static_cast<uint8_t>(clocking | EightDotCharacters));
    WriteIndexed(vga::SequencerIndex, vga::SequencerReset, SequencerRunning);
    platform::EnableInterrupts();
  }

  platform::BiosSetCursorPosition(0, HiddenCursorRow, 0);
  WriteIndexed(vga::CrtcIndex, vga::CrtcOffset, static_cast<uint8_t>(VirtualColumns / 2));
  platform::CopyToTextMemory(IntroPicture, IntroPictureBytes / 2);
}
