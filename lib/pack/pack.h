// The intro's packer: a compressor of the LZ77 family with a binary arithmetic
// coder, and the .COM files it makes, which unpack themselves in place with an
// 8086 unpacker (lib/pack/com_stub.S) and then run as the unpacked file would.
//
// The stream is one run of bits, the first bit the top bit of the first byte,
// coded with a binary arithmetic coder of 16-bit range: each bit has a
// probability (of being 1, in 65536ths) that starts at 1/2 and moves by 1/16
// of the way towards each bit coded with it. The data is a sequence of
//   - a literal: "match" 0, then the byte's 8 bits, top bit first, down a
//     binary tree of probabilities; there are two trees, one for the bytes at
//     even positions and one for those at odd ones (characters and attributes
//     in a text picture);
//   - a match: "match" 1, then its offset (1 to 65535 bytes back):
//     (offset - 1) / 2 + 1 as a number and (offset - 1) AND 1 as a bit; then
//     its length (2 to 65535) minus 1 as a number. The bytes are copied one at
//     a time, so a match may overlap what it makes.
// A number (1 or more) is Elias-gamma coded, its own probabilities for each
// step: "another bit follows" 1 and the next bit, top bit first after the
// leading 1, as often as it has bits, then "another bit follows" 0.
// The unpacker knows the size of the data; the stream does not say it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pack {

// The longest match and the farthest offset the stream can hold.
constexpr size_t MaxMatchLength = 65535;
constexpr size_t MaxOffset = 65535;

// The longest image a .COM file can have: DOS loads it at 100h of a segment.
constexpr size_t MaxComImage = 0x10000 - 0x100;

struct Compressed {
  std::vector<uint8_t> Stream;
  // What each byte of the data cost in the stream, in bits (a match's cost
  // shared evenly among the bytes it makes).
  std::vector<float> BitsPerByte;
};

// Compresses any data, optimally for the costs of the coder as they come out
// of a few rounds of parsing.
Compressed Compress(std::span<const uint8_t> data);

// One step of the data: a literal (Offset 0, Length 1: the data's byte at
// that position), or a match (Length 2 to MaxMatchLength, from Offset 1 to
// MaxOffset back).
struct Step {
  uint32_t Length = 1;
  uint32_t Offset = 0;
};

// The stream of these steps as they stand, whether or not they make sense for
// the data (a match before the start, say): for tests of the decoders. The
// literals' bytes come from `data`, which must hold their positions.
std::vector<uint8_t> EncodeSteps(std::span<const Step> steps, std::span<const uint8_t> data);

// Decodes `size` bytes from `stream`, as the unpacker does. A stream that ends
// before them, or that asks for what it cannot (a match before the start or
// past `size`, a number too long), is refused: false with a message.
bool Decompress(std::span<const uint8_t> stream, size_t size, std::vector<uint8_t>& out,
                std::string& error);

// A packed .COM file: the unpacker (head and tail), then the stream.
struct PackedCom {
  std::vector<uint8_t> File;
  size_t StubBytes = 0;
  size_t StreamBytes = 0;
  // The bytes of its segment, from offset 0, that the file needs while it
  // unpacks and the program afterwards; it refuses to run with less.
  uint32_t MemoryBytes = 0;
  std::vector<float> BitsPerByte;  // as Compressed has it
};

// The room the unpacker keeps free for the stack below the top of its memory
// while it works, when DOS gives less than 64 KB.
constexpr uint32_t StackReserve = 512;

// Packs the image of a .COM program (what DOS loads at 100h). `programBytes`:
// the bytes of its segment that the program itself uses from offset 0 (its
// uninitialised data and stack beyond the image included); the packed file
// asks for at least as much. False with a message for an image that is empty,
// too long for a .COM file, or that together with the unpacker's work does not
// fit in one 64 KB segment.
bool PackCom(std::span<const uint8_t> image, uint32_t programBytes, PackedCom& out,
             std::string& error);

// The memory, in bytes (whole paragraphs), that PackCom has a file ask for
// when it packs an image of `imageBytes` into a stream of `streamBytes` with
// `programBytes` given.
uint32_t MemoryAskedFor(size_t imageBytes, size_t streamBytes, uint32_t programBytes);

// What a packed file holds, read back from it.
struct ComContents {
  std::vector<uint8_t> Image;  // what it unpacks to
  uint32_t MemoryBytes = 0;    // the memory it asks for (whole paragraphs)
  size_t StreamBytes = 0;
};

// Reads a packed file as its unpacker would, and decodes its image here. A
// file that is not one this packer made, or whose parts do not agree, is
// refused: false with a message.
bool UnpackCom(std::span<const uint8_t> file, ComContents& out, std::string& error);

// The unpacker's own bytes, before the packer fills in its fields and places
// its tail: the head (run where DOS loads the file) and the tail (the decoder,
// linked at 0).
std::span<const uint8_t> StubHead();
std::span<const uint8_t> StubTail();

}  // namespace pack
