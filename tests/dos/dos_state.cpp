/*
 * Turns STATE.COM records into MachineState values and judges a run by the records taken before
 * and after it. ReadState loads a file and ParseState decodes it at fixed offsets. CheckRun
 * compares exit code, vectors, keyboard state and video mode, then replays the expected console
 * output on a ScreenModel started from the earlier record and compares that with the later one.
 * The order of writes on the model matters, because each starts at the cursor the previous one
 * left and may scroll the screen. Failures collect as messages, so one bad check does not hide the
 * next.
 */
#include "tests/dos/dos_state.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace dos_test {

// CheckRun compares these texts cell by cell, so case and punctuation count. The extern
// declarations in the header give these const pointers external linkage.
const char* const RefusalLine = "U dont have even an EGA?!?!?!! Go and lame somewhere else!";
const char* const FirstCreditLine = "iNTRO cODING bY vELMORIS / mOLK!";
const char* const SecondCreditLine = "gFX dESIGN bY wINTERBY qUOLL / rAVIX!";
const char* const NextDosLine = "NEXT";

namespace {

// Little-endian: bytes 34h 12h give 1234h. The caller must make sure that at + 1 is in range.
uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The offset word comes before the segment word, the order of an interrupt vector in memory and of
// Vector's fields.
Vector FarPointer(const std::vector<uint8_t>& bytes, size_t at) {
  return Vector{Word(bytes, at), Word(bytes, at + 2)};
}

// `digits` is a minimum width padded with zeros; a larger value is printed whole, not cut.
std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string Describe(const Vector& v) { return Hex(v.Segment, 4) + ":" + Hex(v.Offset, 4); }

// A row as text: characters (unprintable ones as '.'), then the attributes that
// differ from the first.
std::string DescribeRow(const uint16_t* cells) {
  std::string text = "\"";
  for (int c = 0; c < ScreenColumns; ++c) {
    const char ch = static_cast<char>(cells[c] & 0xFF);
    text += (ch >= 0x20 && ch < 0x7F) ? ch : '.';
  }
  text += "\" attributes " + Hex(cells[0] >> 8, 2);
  for (int c = 1; c < ScreenColumns; ++c) {
    // Each cell is compared with its left neighbour, so a row in 07 with 0F in columns 10 to 19
    // gives "07, 0F from column 10, 07 from column 20".
    if ((cells[c] >> 8) != (cells[c - 1] >> 8)) {
      text += ", " + Hex(cells[c] >> 8, 2) + " from column " + std::to_string(c);
    }
  }
  return text;
}

// The screen DOS leaves after setting mode 03h: blanks in attribute 07h.
MachineState ClearedScreen(const MachineState& before) {
  MachineState cleared = before;
  cleared.Screen.fill(0x0720);
  cleared.CursorRow = 0;
  cleared.CursorColumn = 0;
  return cleared;
}

void CompareScreens(const ScreenModel& model, const MachineState& after,
                    std::vector<std::string>& failures) {
  for (int r = 0; r < ScreenRows; ++r) {
    bool same = true;
    for (int c = 0; c < ScreenColumns && same; ++c) {
      const int i = r * ScreenColumns + c;
      // Where the attribute is not known, the mask 00FFh leaves just the character to compare.
      const uint16_t mask = model.AttributeKnown[i] ? 0xFFFF : 0x00FF;
      same = (model.Screen[i] & mask) == (after.Screen[i] & mask);
    }
    if (!same) {
      failures.push_back("screen row " + std::to_string(r) + ": expected " +
                         DescribeRow(&model.Screen[r * ScreenColumns]) + ", found " +
                         DescribeRow(&after.Screen[r * ScreenColumns]));
    }
  }
  if (after.CursorRow != model.Row || after.CursorColumn != model.Column) {
    failures.push_back("cursor at row " + std::to_string(after.CursorRow) + ", column " +
                       std::to_string(after.CursorColumn) + "; expected row " +
                       std::to_string(model.Row) + ", column " + std::to_string(model.Column));
  }
}

}  // namespace

bool ParseState(const std::vector<uint8_t>& bytes, MachineState& state, std::string& error) {
  // This check comes first because every read below uses a fixed offset. The size is 32 + 2 * 2000
  // = 4032 bytes, and the last cell takes bytes 4030 and 4031. On either failure `state` is left
  // untouched.
  if (bytes.size() != RecordBytes) {
    error =
        std::to_string(bytes.size()) + " bytes; a state record is " + std::to_string(RecordBytes);
    return false;
  }
  if (std::string(bytes.begin(), bytes.begin() + 8) != "ISTATE01") {
    error = "does not begin with ISTATE01";
    return false;
  }
  state.Keyboard = FarPointer(bytes, 8);
  state.Break = FarPointer(bytes, 12);
  state.CtrlC = FarPointer(bytes, 16);
  state.BufferHead = Word(bytes, 20);
  state.BufferTail = Word(bytes, 22);
  state.ShiftFlags = bytes[24];
  state.ShiftFlagsExt = bytes[25];
  state.CursorColumn = bytes[26];
  state.CursorRow = bytes[27];
  state.VideoMode = bytes[28];
  state.LastRow = bytes[29];
  state.Columns = Word(bytes, 30);
  // Cells are stored row by row: row 1, column 1 is cell 81, at byte 32 + 162 = 194.
  for (int i = 0; i < ScreenCells; ++i) state.Screen[i] = Word(bytes, 32 + 2 * i);
  return true;
}

bool ReadState(const std::string& path, MachineState& state, std::string& error) {
  // Binary mode keeps the bytes as they are; newline translation could change the size or the
  // cells.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read (did STATE.COM run?)";
    return false;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  if (!ParseState(bytes, state, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

// The starting attributes come from a record, so all count as known. The cursor must lie within 25
// rows and 80 columns, since the writes index Screen with it unchecked.
ScreenModel::ScreenModel(const MachineState& start)
    : Screen(start.Screen), Row(start.CursorRow), Column(start.CursorColumn) {
  AttributeKnown.fill(true);
}

// Both arguments matter just when the screen scrolls; above the bottom row the cursor moves down
// and no cell changes.
void ScreenModel::NewLine(uint8_t attribute, bool known) {
  Column = 0;
  if (Row < ScreenRows - 1) {
    ++Row;
    return;
  }
  // Copying upwards in place works in ascending order, as each source row is read before it is
  // overwritten.
  for (int i = 0; i < ScreenCells - ScreenColumns; ++i) {
    Screen[i] = Screen[i + ScreenColumns];
    AttributeKnown[i] = AttributeKnown[i + ScreenColumns];
  }
  for (int i = ScreenCells - ScreenColumns; i < ScreenCells; ++i) {
    Screen[i] = static_cast<uint16_t>(attribute << 8 | ' ');
    AttributeKnown[i] = known;
  }
}

void ScreenModel::WriteLine(const std::string& text, uint8_t attribute) {
  for (const char ch : text) {
    const int i = Row * ScreenColumns + Column;
    Screen[i] = static_cast<uint16_t>(attribute << 8 | static_cast<uint8_t>(ch));
    AttributeKnown[i] = true;
    // The wrap happens as soon as column 79 is filled, so 80 characters written from column 0 take
    // one line end here and another after the loop, leaving the cursor two rows down.
    if (++Column == ScreenColumns) NewLine(attribute, true);
  }
  NewLine(attribute, true);
}

void ScreenModel::WriteDosLine(const std::string& text) {
  for (const char ch : text) {
    const int i = Row * ScreenColumns + Column;
    // The high byte stays, and so does AttributeKnown: a cell with an unknown attribute remains
    // unknown after the write.
    Screen[i] = static_cast<uint16_t>((Screen[i] & 0xFF00) | static_cast<uint8_t>(ch));
    // The 0 is a filler for a scrolled-in row; known = false makes CompareScreens ignore it.
    if (++Column == ScreenColumns) NewLine(0, false);
  }
  NewLine(0, false);
}

std::string Describe(const ExitCode& code) {
  // IF ERRORLEVEL n holds for codes of n or more, so 255 sets both flags and has to be tested
  // first.
  if (code.AtLeast255) return "255";
  if (code.AtLeast1) return "between 1 and 254";
  return "0";
}

// The match is exact and case-sensitive; an unknown name leaves `expected` unchanged.
bool ParseExpected(const std::string& name, Expected& expected) {
  static const struct {
    const char* Name;
    Expected Value;
  } names[] = {{"full-run", Expected::FullRun},
               {"refusal", Expected::Refusal},
               {"break-full-run", Expected::BreakFullRun},
               {"break-refusal", Expected::BreakRefusal},
               {"ctrl-c", Expected::CtrlC}};
  for (const auto& n : names) {
    if (name == n.Name) {
      expected = n.Value;
      return true;
    }
  }
  return false;
}

std::vector<std::string> CheckRun(Expected expected, const MachineState& before,
                                  const MachineState& after, const ExitCode& code) {
  std::vector<std::string> failures;

  // The three break outcomes want 255, hence both flags set; the other two want 0, hence both
  // clear. A new Expected value would count as broken unless named here.
  const bool broken = expected != Expected::FullRun && expected != Expected::Refusal;
  const ExitCode wanted{broken, broken};
  if (code.AtLeast1 != wanted.AtLeast1 || code.AtLeast255 != wanted.AtLeast255) {
    failures.push_back("exit code " + Describe(code) + "; expected " + Describe(wanted));
  }

  const struct {
    const char* Name;
    Vector Before, After;
  } vectors[] = {{"09h", before.Keyboard, after.Keyboard},
                 {"1Bh", before.Break, after.Break},
                 {"23h", before.CtrlC, after.CtrlC}};
  for (const auto& v : vectors) {
    if (v.Before != v.After) {
      failures.push_back(std::string("interrupt vector ") + v.Name + " is " + Describe(v.After) +
                         " after the run, " + Describe(v.Before) + " before");
    }
  }

  // Equal head and tail mean an empty buffer, wherever in it they point.
  if (after.BufferHead != after.BufferTail) {
    failures.push_back("the BIOS type-ahead buffer holds keys after the run (head " +
                       Hex(after.BufferHead, 4) + ", tail " + Hex(after.BufferTail, 4) + ")");
  }
  if (after.ShiftFlags != before.ShiftFlags || after.ShiftFlagsExt != before.ShiftFlagsExt) {
    failures.push_back("shift flags " + Hex(after.ShiftFlags, 2) + " " +
                       Hex(after.ShiftFlagsExt, 2) + " after the run, " +
                       Hex(before.ShiftFlags, 2) + " " + Hex(before.ShiftFlagsExt, 2) + " before");
  }
  // A full run ends in mode 03h; a refusal changes no mode.
  const bool refused = expected == Expected::Refusal || expected == Expected::BreakRefusal;
  const uint8_t mode = refused ? before.VideoMode : uint8_t{0x03};
  if (after.VideoMode != mode) {
    failures.push_back("video mode " + Hex(after.VideoMode, 2) + " after the run; expected " +
                       Hex(mode, 2));
  }

  // The console's attribute: the one under the cursor at start, without blink.
  const uint8_t attribute =
      static_cast<uint8_t>((before.Cell(before.CursorRow, before.CursorColumn) >> 8) & 0x7F);
  const bool scrolled = expected == Expected::FullRun || expected == Expected::BreakFullRun ||
                        expected == Expected::CtrlC;
  // Refusals write on from the old screen and cursor, the other outcomes from a cleared screen.
  // After a full run the credits are thus on rows 0 and 1, the DOS line on row 2 and the cursor at
  // row 3, column 0.
  ScreenModel model(scrolled ? ClearedScreen(before) : before);
  switch (expected) {
    case Expected::FullRun:
      model.WriteLine(FirstCreditLine, attribute);
      model.WriteLine(SecondCreditLine, attribute);
      break;
    case Expected::Refusal:
      model.WriteLine(RefusalLine, attribute);
      break;
    case Expected::BreakFullRun:
      model.WriteLine(FirstCreditLine, attribute);
      model.WriteLine("^C", attribute);
      break;
    case Expected::BreakRefusal:
      model.WriteLine(RefusalLine, attribute);
      model.WriteLine("^C", attribute);
      break;
    // No intro text is expected here, so the DOS line lands on the top row.
    case Expected::CtrlC:
      break;
  }
  model.WriteDosLine(NextDosLine);
  CompareScreens(model, after, failures);
  return failures;
}

}  // namespace dos_test
