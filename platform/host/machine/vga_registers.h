// The register files of the display adapter's chips, as small classes: an
// indexed file (the CRT controller, the sequencer, the graphics controller:
// an index port selects, the data port reads and writes the selected one) and
// the attribute controller, whose one port takes an index and a value in turn
// (its flip-flop).
#pragma once

#include <cstdint>
#include <cstring>

namespace pc {

// `Count` registers behind an index whose bits beyond `IndexMask` are not
// kept; an index past the file selects nothing (reads the open bus, writes go
// nowhere).
template <int Count, uint8_t IndexMask>
class IndexedRegisters {
 public:
  static constexpr int Size = Count;

  void Load(const uint8_t (&values)[Count]) {
    std::memcpy(values_, values, sizeof values_);
    index_ = 0;
  }
  uint8_t Index() const { return index_; }
  void Select(uint8_t index) { index_ = index & IndexMask; }
  // Whether the index selects a register of the file.
  bool Selected() const { return index_ < Count; }
  uint8_t Read(uint8_t openBus) const { return Selected() ? values_[index_] : openBus; }
  uint8_t operator[](int index) const { return values_[index]; }
  void Set(int index, uint8_t value) { values_[index] = value; }
  const uint8_t* Values() const { return values_; }

 private:
  uint8_t values_[Count] = {};
  uint8_t index_ = 0;
};

// The attribute controller (3C0h): its registers 00h-14h, the index (bit 5
// the palette address source: clear, the CPU owns the palette and the screen
// is blanked) and the flip-flop that says whether the next write is an index
// or a value.
class AttributeController {
 public:
  static constexpr int Count = 21;
  static constexpr uint8_t PaletteAddressSource = 0x20;
  static constexpr uint8_t Panning = 0x13;

  // The BIOS's mode set: the registers, the palette given back to the display.
  void Load(const uint8_t (&values)[Count]) {
    std::memcpy(values_, values, sizeof values_);
    index_ = PaletteAddressSource;
    data_ = false;
  }
  uint8_t Index() const { return index_; }
  bool ExpectsData() const { return data_; }
  bool DisplayOwnsPalette() const { return (index_ & PaletteAddressSource) != 0; }
  // The register the index selects.
  int Selected() const { return index_ & 0x1F; }
  // Whether the next write changes what the next scan line shows: the index
  // (with the palette address source) or the panning register.
  bool NextWriteChangesTheLine() const { return !data_ || Selected() == Panning; }
  // A write of 3C0h: the index or the selected register's value, then the
  // flip-flop turns. The palette (00h-0Fh) takes values only while the CPU owns it.
  void Write(uint8_t value) {
    if (!data_) {
      index_ = value & 0x3F;
    } else if (Selected() < Count && !(Selected() < 0x10 && DisplayOwnsPalette())) {
      values_[Selected()] = value;
    }
    data_ = !data_;
  }
  // A read of the input status: the next write is an index.
  void ResetFlipFlop() { data_ = false; }
  uint8_t ReadData(uint8_t openBus) const {
    return Selected() < Count ? values_[Selected()] : openBus;
  }
  uint8_t operator[](int index) const { return values_[index]; }
  const uint8_t* Values() const { return values_; }
  // The BIOS's own write of a register, past the index and the flip-flop,
  // which it leaves as it found them.
  void Set(int index, uint8_t value) { values_[index] = value; }

 private:
  uint8_t values_[Count] = {};
  uint8_t index_ = PaletteAddressSource;
  bool data_ = false;
};

}  // namespace pc
