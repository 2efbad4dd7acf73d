#include "platform/host/runtime.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/run_intro.h"
#include "assets/intro_picture.h"
#include "platform/host/machine/timing.h"
#include "platform/host/program_variables.h"
#include "platform/host/render/cp437.h"
#include "platform/platform.h"
#include "scroller/scroller_state.h"

namespace host {

namespace {

// The platform's own state for one run.
struct RuntimeState {
  uint8_t ConsoleAttribute = 0x07;
  // Set by the INT 1Bh hook and read by ConsoleWriteLine after it has written its line.
  bool BreakPending = false;
  pc::FarAddress SavedBreakVector{};
  pc::FarAddress SavedCtrlCVector{};
};
RuntimeState State;

// The picture bytes of the program's image when they are not the built-in ones.
struct PictureReplacement {
  bool Replaced = false;
  uint8_t Mode = 0;  // IntroPictureMode's
  uint8_t Cells[IntroPictureBytes];
};
// Kept apart from State, which StartProgram resets, so a picture set before a run is still there
// when the program copies it.
PictureReplacement Picture;

// The credit lines of the program's image when they are not its own.
struct CreditsReplacement {
  bool Replaced = false;
  std::string Lines[CreditLines];
};
CreditsReplacement Credits;

// Dereferences the pointer untested: callers need an active machine.
pc::Machine& M() { return *pc::ActiveMachine; }

// The two structures hold their halves in opposite order, offset first in FarPointer, so
// conversions go through these helpers.
pc::FarAddress ToAddress(platform::FarPointer p) { return pc::FarAddress{p.Segment, p.Offset}; }
platform::FarPointer ToPointer(pc::FarAddress a) {
  return platform::FarPointer{a.Offset, a.Segment};
}

// A line of the screen console: DOS writes it (as the DOS build's own console
// code does, in the console's attribute), and the run's console sink gets it.
void ConsoleWrite(const char* text) {
  pc::Machine& m = M();
  m.Sync();
  m.Dos().WriteLine(text, State.ConsoleAttribute);
  if (m.ConsoleSink) {
    std::string utf8;
    for (const char* p = text; *p != 0; ++p)
      render::AppendUtf8(utf8, render::Cp437ToUnicode(static_cast<uint8_t>(*p)));
    m.ConsoleSink(utf8);
  }
}

}  // namespace

uint8_t PortIn8(uint16_t port) { return M().In8(port); }
void PortOut8(uint16_t port, uint8_t value) { M().Out8(port, value); }
uint16_t PortIn16(uint16_t port) { return M().In16(port); }
void PortOut16(uint16_t port, uint16_t value) { M().Out16(port, value); }
void SetInterruptFlag(bool enabled) { M().SetInterruptFlag(enabled); }
void VideoSetMode(uint8_t mode) { M().Video().SetMode(mode); }
void VideoSetCursor(uint8_t page, uint8_t row, uint8_t column) {
  M().Video().SetCursor(page, row, column);
}

platform::EgaInformation VideoEgaInformation() {
  // What the registers held before the call: BL=10h as asked, CX left over.
  uint8_t bh = 0, bl = 0x10, ch = 0, cl = 0;
  M().Video().EgaInformation(bh, bl, ch, cl);
  return platform::EgaInformation{bl, cl};
}

void VideoSetBlinking(uint8_t blink) { M().Video().SetBlinking(blink); }

uint8_t VideoDisplayCombination() {
  uint8_t al = 0x00, bl = 0, bh = 0;
  M().Video().DisplayCombination(al, bl, bh);
  return al;
}

platform::FarPointer DosGetVector(uint8_t vector) { return ToPointer(M().Dos().GetVector(vector)); }
void DosSetVector(uint8_t vector, platform::FarPointer handler) {
  M().Dos().SetVector(vector, ToAddress(handler));
}

void ConsoleWriteLine(const char* text) {
  // The image's credit lines are those --credits gave, when it gave them.
  for (uint16_t i = 0; i < CreditLines; ++i)
    if (text == IntroCredits[i] && Credits.Replaced) text = Credits.Lines[i].c_str();
  ConsoleWrite(text);
  // A Ctrl-Break caught since the last line: "^C", and the program ends.
  if (State.BreakPending) {
    ConsoleWrite("^C");
    ProcessExit(255);
  }
}

// Relies on the vectors StartProgram saved, and restores them first because Terminate ends the
// program.
void ProcessExit(uint8_t code) {
  pc::Machine& m = M();
  m.Dos().SetVector(0x1B, State.SavedBreakVector);
  m.Dos().SetVector(0x23, State.SavedCtrlCVector);
  m.Dos().Terminate(code);
}

void ReplacePicture(const uint8_t* cells, bool iceColours) {
  Picture.Replaced = cells != nullptr;
  Picture.Mode = iceColours ? IceColours : 0;
  if (cells != nullptr) std::memcpy(Picture.Cells, cells, IntroPictureBytes);
}

void ReplaceCredits(const char* first, const char* second) {
  Credits.Replaced = first != nullptr;
  Credits.Lines[0] = first != nullptr ? first : "";
  Credits.Lines[1] = second != nullptr ? second : "";
}

uint8_t ImageByte(const uint8_t& byte) {
  if (&byte == &IntroPictureMode && Picture.Replaced) return Picture.Mode;
  return byte;
}

void CopyToTextMemory(const void* cells, uint16_t words) {
  // The program's one copy of its picture reads the image's picture bytes.
  if (cells == IntroPicture && Picture.Replaced) cells = Picture.Cells;
  pc::Machine& m = M();
  m.Copy(2u * words);
  // 65,535 words would be 131,070 bytes, hence the limit to the text memory's size.
  if (uint8_t* text = m.TextMemoryAt(0xB800))
    std::memcpy(text, cells, std::min<size_t>(2u * words, pc::VideoAdapter::TextMemorySize));
}

platform::FarPointer KeyboardEntry() { return ToPointer(KeyboardEntryAddress); }

void StartProgram() {
  pc::Machine& m = M();
  if (!ClearProgramVariables()) m.Fault("the program's variables cannot be cleared for this run");
  State = RuntimeState{};
  // The attribute is the cell's high byte: a cell of 9F20h gives 1Fh once bit 7 is masked off.
  State.ConsoleAttribute = static_cast<uint8_t>((m.Video().ReadCell(0) >> 8) & 0x7F);

  // Routines are registered before the vectors point at them.
  m.RegisterRoutine(KeyboardEntryAddress, [] { KeyboardHandler(); });
  m.RegisterRoutine(BreakHookAddress, [] { State.BreakPending = true; });
  m.RegisterRoutine(CtrlCHookAddress, [] { ProcessExit(255); });
  State.SavedBreakVector = m.Dos().GetVector(0x1B);
  m.Dos().SetVector(0x1B, BreakHookAddress);
  State.SavedCtrlCVector = m.Dos().GetVector(0x23);
  m.Dos().SetVector(0x23, CtrlCHookAddress);

  // The hooks must be in place by now, as a key script's @0 events are raised once start-up is
  // done.
  m.StartupDone();
  RunIntro();
}

ProgramMotion ReadProgramMotion() {
  ProgramMotion motion;
  motion.ScrollPos = Scroller.ScrollPos;
  motion.Velocity = Scroller.Velocity;
  motion.UserControl = Scroller.UserControl != 0;
  motion.LeftHeld = Scroller.LeftHeld != 0;
  motion.RightHeld = Scroller.RightHeld != 0;
  return motion;
}

}  // namespace host
