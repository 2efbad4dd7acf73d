// The host platform's start-up and exit: what a DOS C start-up does for a .COM
// program, done on the emulated PC.
#pragma once

#include "platform/host/machine/machine.h"

namespace host {

// Where the program's code would stand in memory.
constexpr uint16_t ProgramSegment = 0x0819;
constexpr pc::FarAddress KeyboardEntryAddress{ProgramSegment, 0x0140};
constexpr pc::FarAddress BreakHookAddress{ProgramSegment, 0x0150};
constexpr pc::FarAddress CtrlCHookAddress{ProgramSegment, 0x0160};

// The picture the program's image carries from the next run on: 12,000 cell
// bytes in place of the built-in one (IntroPicture) and its mode
// (IntroPictureMode: iCE colours or blinking), as the picture tool's pack puts
// them into INTRO.COM; nullptr brings the built-in one back.
void ReplacePicture(const uint8_t* cells, bool iceColours = false);

// The credit lines the program's image carries from the next run on, in place
// of its own (IntroCredits), as the picture tool's pack puts them into
// INTRO.COM; nullptr brings its own back.
void ReplaceCredits(const char* first, const char* second);

// Clears every program variable, binds the screen console (its attribute is the
// one under the cursor now, blink bit cleared), hooks INT 1Bh and INT 23h, then
// enters the program. Pass it to Machine::Run.
void StartProgram();

// The program's motion state as its memory holds it now: for the bus trace
// and the x-ray view, which show it beside the hardware's.
using ProgramMotion = pc::ProgramMotion;
ProgramMotion ReadProgramMotion();

}  // namespace host
