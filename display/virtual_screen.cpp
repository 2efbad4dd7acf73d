/*
 * Builds the wide text screen: sets the mode, narrows characters to 8 dots where the BIOS reports
 * a display combination, then widens the rows and copies the picture. The mode set comes first
 * because it reloads the registers changed afterwards.
 */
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

}  // namespace

void SetupVirtualScreen() {
  platform::BiosSetVideoMode(vga::TextMode);

  if (platform::BiosDisplayCombination() == DisplayCombinationSupported) {
    const uint8_t misc = platform::InByte(vga::MiscOutputRead);
    platform::OutByte(vga::MiscOutputWrite, static_cast<uint8_t>(misc & ClockSelectMask));

    // An interrupt in this stretch could prolong the sequencer's reset or move its index between
    // the read and the write of the data port.
    platform::DisableInterrupts();
    WriteIndexed(vga::SequencerIndex, vga::SequencerReset, SequencerSynchronousReset);
    platform::OutByte(vga::SequencerIndex, vga::SequencerClockingMode);
    const uint8_t clocking = platform::InByte(vga::SequencerData);
    platform::OutByte(vga::SequencerData, static_cast<uint8_t>(clocking | EightDotCharacters));
    WriteIndexed(vga::SequencerIndex, vga::SequencerReset, SequencerRunning);
    platform::EnableInterrupts();
  }

  // The BIOS counts 80 cells to a row here: 200 * 80 = 16000, past the picture's 6000.
  platform::BiosSetCursorPosition(0, HiddenCursorRow, 0);
  // The offset register counts pairs of cells: 240 / 2 = 120.
  WriteIndexed(vga::CrtcIndex, vga::CrtcOffset, static_cast<uint8_t>(VirtualColumns / 2));
  platform::CopyToTextMemory(IntroPicture, IntroPictureBytes / 2);
}
