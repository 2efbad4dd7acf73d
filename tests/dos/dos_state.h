// What STATE.COM records in DOSBox, and the checks the DOSBox tests make on it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dos_test {

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenCells = ScreenColumns * ScreenRows;
constexpr size_t RecordBytes = 32 + 2 * ScreenCells;

struct Vector {
  uint16_t Offset = 0;
  uint16_t Segment = 0;
  bool operator==(const Vector&) const = default;
};

// One record of STATE.COM (its layout is described in tests/dos/state.cpp).
struct MachineState {
  Vector Keyboard;  // INT 09h
  Vector Break;     // INT 1Bh
  Vector CtrlC;     // INT 23h
  uint16_t BufferHead = 0;
  uint16_t BufferTail = 0;
  uint8_t ShiftFlags = 0;     // 40:17
  uint8_t ShiftFlagsExt = 0;  // 40:18
  uint8_t CursorColumn = 0;
  uint8_t CursorRow = 0;
  uint8_t VideoMode = 0;
  uint8_t LastRow = 0;
  uint16_t Columns = 0;
  std::array<uint16_t, ScreenCells> Screen{};  // character | attribute << 8

  uint16_t Cell(int row, int column) const { return Screen[row * ScreenColumns + column]; }
};

// Parses a record; on a malformed one returns false with a message.
bool ParseState(const std::vector<uint8_t>& bytes, MachineState& state, std::string& error);
bool ReadState(const std::string& path, MachineState& state, std::string& error);

// The console texts of INTRO.COM.
extern const char* const RefusalLine;
extern const char* const FirstCreditLine;
extern const char* const SecondCreditLine;

// The screen console as the intro's platform is meant to behave: text written
// at the cursor in `attribute`, wrapping at the last column, the screen
// scrolled up at its bottom row (the new row blank in `attribute`), then a line
// end. `dosOutput` lines are written the way DOS's CON writes them in DOSBox:
// characters only (each cell keeps its attribute), and after the last of them
// the attributes of rows scrolled in are not known (`known` false).
struct ScreenModel {
  std::array<uint16_t, ScreenCells> Screen{};
  std::array<bool, ScreenCells> AttributeKnown{};
  int Row = 0;
  int Column = 0;

  explicit ScreenModel(const MachineState& start);
  void WriteLine(const std::string& text, uint8_t attribute);
  void WriteDosLine(const std::string& text);

 private:
  void NewLine(uint8_t attribute, bool known);
};

// What the batch file around the intro found: IF ERRORLEVEL 1 and
// IF ERRORLEVEL 255 (DOSBox creates the redirection file of an IF whether or
// not the condition holds, so a condition held when its file is not empty).
struct ExitCode {
  bool AtLeast1 = false;
  bool AtLeast255 = false;
};
std::string Describe(const ExitCode& code);

// The expected outcome of one run, checked against the records before and
// after it. Each check returns the failures, one message each; none means it
// passed.
enum class Expected {
  FullRun,       // Esc pressed: credit lines, exit code 0
  Refusal,       // no EGA: the refusal line, exit code 0
  BreakFullRun,  // Ctrl-Break before the scroller: first credit line, ^C, 255
  BreakRefusal,  // Ctrl-Break before the adapter check: refusal line, ^C, 255
  CtrlC,         // Ctrl-C noticed by DOS while the keyboard handler is on: 255
};
bool ParseExpected(const std::string& name, Expected& expected);

// The line DOS writes after the intro in the test's batch file.
extern const char* const NextDosLine;

std::vector<std::string> CheckRun(Expected expected, const MachineState& before,
                                  const MachineState& after, const ExitCode& code);

}  // namespace dos_test
