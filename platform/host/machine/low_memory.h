// The first 1.5 KB of the PC's memory: the interrupt vector table (0000h-03FFh),
// the BIOS data area (0400h-04FFh) and the start of DOS's area.
#pragma once

#include <cstdint>
#include <cstring>

namespace pc {

class LowMemory {
 public:
  static constexpr uint32_t Size = 0x600;
  static constexpr uint32_t BiosData = 0x400;

  uint8_t Read8(uint32_t address) const { return bytes_[address]; }
  uint16_t Read16(uint32_t address) const {
    return static_cast<uint16_t>(bytes_[address] | bytes_[address + 1] << 8);
  }
  void Write8(uint32_t address, uint8_t value) { bytes_[address] = value; }
  void Write16(uint32_t address, uint16_t value) {
    bytes_[address] = static_cast<uint8_t>(value);
    bytes_[address + 1] = static_cast<uint8_t>(value >> 8);
  }
  // Interrupt vector n: offset, then segment.
  uint32_t Vector(uint8_t n) const {
    return static_cast<uint32_t>(Read16(n * 4u + 2)) << 16 | Read16(n * 4u);
  }
  void SetVector(uint8_t n, uint16_t segment, uint16_t offset) {
    Write16(n * 4u, offset);
    Write16(n * 4u + 2, segment);
  }

 private:
  uint8_t bytes_[Size] = {};
};

// BIOS data area fields (linear addresses).
namespace bda {
constexpr uint32_t ShiftFlags1 = 0x417;
constexpr uint32_t ShiftFlags2 = 0x418;
constexpr uint32_t BufferHead = 0x41A;
constexpr uint32_t BufferTail = 0x41C;
constexpr uint32_t VideoMode = 0x449;
constexpr uint32_t Columns = 0x44A;
constexpr uint32_t PageSize = 0x44C;
constexpr uint32_t PageStart = 0x44E;
constexpr uint32_t CursorPositions = 0x450;  // 8 pages: column, row
constexpr uint32_t CursorType = 0x460;       // end line, start line
constexpr uint32_t ActivePage = 0x462;
constexpr uint32_t CrtcBase = 0x463;
constexpr uint32_t ModeSelect = 0x465;
constexpr uint32_t CgaPalette = 0x466;
constexpr uint32_t BreakFlag = 0x471;  // bit 7: Ctrl-Break was pressed
constexpr uint32_t BufferStart = 0x480;
constexpr uint32_t BufferEnd = 0x482;
constexpr uint32_t Rows = 0x484;  // rows - 1
constexpr uint32_t CharHeight = 0x485;
constexpr uint32_t EgaMisc = 0x487;
constexpr uint32_t EgaSwitches = 0x488;
constexpr uint32_t VgaFlags = 0x489;
constexpr uint32_t KeyboardFlags3 = 0x496;  // E0/E1 prefix, right Ctrl/Alt
}  // namespace bda

}  // namespace pc
