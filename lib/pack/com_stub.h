// The unpacker of packed .COM files (com_stub.S) as bytes: generated at build
// time (com_stub.cpp) from two links of it with the tail at two addresses.
#pragma once

#include <cstdint>
#include <span>

namespace pack {

struct StubImage {
  std::span<const uint8_t> Head;  // at 100h
  std::span<const uint8_t> Tail;  // linked at 0
  // The words (offsets in the head or the tail) to which the tail's address
  // is added, and those from which it is taken (the tail's jumps out of it).
  std::span<const uint16_t> HeadAdd;
  std::span<const uint16_t> TailAdd;
  std::span<const uint16_t> TailSubtract;
  // The fields: the paragraphs needed and the bytes moved (words in the head),
  // the end of the image (a word in the tail).
  uint16_t NeedField = 0;
  uint16_t CountField = 0;
  uint16_t EndField = 0;
  // The decoder's work area, just below the tail.
  uint16_t WorkBytes = 0;
};

extern const StubImage Stub;

}  // namespace pack
