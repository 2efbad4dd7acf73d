// STATE.COM: records the machine state that the DOSBox tests compare before and
// after a run of INTRO.COM in the same DOS session.
//
//   STATE FILE            writes the state record to FILE
//   STATE FILE AA RR CC   first fills the 80 x 25 screen (in the current mode's
//                         text memory) with a pattern in the attribute AA (two
//                         hex digits) and puts the cursor at row RR, column CC
//                         (decimal), then writes the record
//
// The record (little-endian, 4,032 bytes; tests/dos/dos_state.h reads it):
//   0   "ISTATE01"
//   8   interrupt vectors 09h, 1Bh, 23h as offset, segment
//   20  BIOS type-ahead buffer head (40:1A), tail (40:1C)
//   24  shift flags (40:17, 40:18)
//   26  cursor of page 0: column, row (40:50)
//   28  video mode (40:49), last row (40:84), columns (40:4A, 2 bytes)
//   32  the first 4,000 bytes of the current mode's text memory (B000:0000 in
//       mode 07h, else B800:0000)
//
// Exit code 0 when the record was written, 1 with a message otherwise.

#include <stdint.h>

#include "tests/support/dos_calls.h"
#include "tests/support/dos_start.h"

DOS_TEST_PROGRAM_START(StateMain);

namespace {

using namespace dos_calls;

constexpr uint16_t TextCells = 80 * 25;
constexpr uint16_t RecordBytes = 32 + 2 * TextCells;

uint8_t Record[RecordBytes];

// Copies `count` bytes from `segment`:`offset` to `destination` in our segment.
void FarCopy(uint16_t segment, uint16_t offset, uint8_t* destination, uint16_t count) {
  asm volatile("pushw %%ds\n\tmov %3, %%ds\n\trep movsb\n\tpopw %%ds"
               : "+S"(offset), "+D"(destination), "+c"(count)
               : "r"(segment)
               : "memory");
}

// Fills `count` words at `segment`:`offset` with `value`.
void FarFill(uint16_t segment, uint16_t offset, uint16_t value, uint16_t count) {
  asm volatile("pushw %%es\n\tmov %3, %%es\n\trep stosw\n\tpopw %%es"
               : "+D"(offset), "+c"(count)
               : "a"(value), "r"(segment)
               : "memory");
}

void FarPoke(uint16_t segment, uint16_t offset, uint16_t value) {
  FarFill(segment, offset, value, 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A number in `base` (10 or 16) below `limit`, or -1.
int ParseNumber(const char* word, int base, int limit) {
  if (*word == 0) return -1;
  int value = 0;
  for (; *word != 0; ++word) {
    const int digit = HexDigit(*word);
    if (digit < 0 || digit >= base) return -1;
    value = value * base + digit;
    if (value >= limit) return -1;
  }
  return value;
}

// The text memory of the current video mode: B000h in mode 07h, else B800h.
uint16_t TextSegment() {
  uint8_t mode;
  FarCopy(0x0040, 0x49, &mode, 1);
  return mode == 0x07 ? 0xB000 : 0xB800;
}

void Paint(uint8_t attribute, uint8_t row, uint8_t column) {
  // Letters that change from cell to cell, so that a moved or missing cell shows.
  for (uint16_t cell = 0; cell < TextCells; ++cell) {
    const uint16_t character = static_cast<uint16_t>('a' + cell % 26);
    FarPoke(TextSegment(), static_cast<uint16_t>(2 * cell),
            static_cast<uint16_t>(attribute << 8 | character));
  }
  asm volatile("int $0x10"
               :
               : "a"(static_cast<uint16_t>(0x0200)), "b"(static_cast<uint16_t>(0)),
                 "d"(static_cast<uint16_t>(row << 8 | column))
               : "memory");
}

void WriteFile(const char* name) {
  uint16_t handle;
  uint16_t carry;
  asm volatile("int $0x21\n\tsbb %1, %1"
               : "=a"(handle), "=r"(carry)
               : "a"(static_cast<uint16_t>(0x3c00)), "c"(static_cast<uint16_t>(0)), "d"(name)
               : "memory", "cc");
  if (carry != 0) Fail("STATE: cannot create the record file\r\n$");
  uint16_t written;
  asm volatile("int $0x21\n\tsbb %1, %1"
               : "=a"(written), "=r"(carry)
               : "a"(static_cast<uint16_t>(0x4000)), "b"(handle), "c"(RecordBytes), "d"(Record)
               : "memory", "cc");
  if (carry != 0 || written != RecordBytes) Fail("STATE: cannot write the record file\r\n$");
  asm volatile("int $0x21" : : "a"(static_cast<uint16_t>(0x3e00)), "b"(handle) : "memory", "cc");
}

}  // namespace

// Called from the start-up above (which the optimiser cannot see into).
extern "C" __attribute__((used)) uint8_t StateMain() {
  char* p = CommandLine();
  const char* file = NextWord(p);
  if (*file == 0) Fail("usage: STATE FILE [ATTRIBUTE ROW COLUMN]\r\n$");
  const char* attributeWord = NextWord(p);
  if (*attributeWord != 0) {
    const int attribute = ParseNumber(attributeWord, 16, 256);
    const int row = ParseNumber(NextWord(p), 10, 25);
    const int column = ParseNumber(NextWord(p), 10, 80);
    if (attribute < 0 || row < 0 || column < 0 || *SkipBlanks(p) != 0) {
      Fail("STATE: the attribute is two hex digits, the row 0-24, the column 0-79\r\n$");
    }
    Paint(static_cast<uint8_t>(attribute), static_cast<uint8_t>(row), static_cast<uint8_t>(column));
  }

  const char magic[] = "ISTATE01";
  for (int i = 0; i < 8; ++i) Record[i] = static_cast<uint8_t>(magic[i]);
  FarCopy(0x0000, 0x09 * 4, Record + 8, 4);
  FarCopy(0x0000, 0x1B * 4, Record + 12, 4);
  FarCopy(0x0000, 0x23 * 4, Record + 16, 4);
  FarCopy(0x0040, 0x1A, Record + 20, 4);
  FarCopy(0x0040, 0x17, Record + 24, 2);
  FarCopy(0x0040, 0x50, Record + 26, 2);
  FarCopy(0x0040, 0x49, Record + 28, 1);
  FarCopy(0x0040, 0x84, Record + 29, 1);
  FarCopy(0x0040, 0x4A, Record + 30, 2);
  FarCopy(TextSegment(), 0, Record + 32, 2 * TextCells);
  WriteFile(file);
  return 0;
}
