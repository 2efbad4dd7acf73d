// Where INTRO.COM carries its picture: the record the DOS build writes beside
// INTRO.COM (picture-place.txt), so that a picture can be put in its place
// without the toolchain (lib/picture_pack/picture_pack.h).
//
// The record is text, one "name value" line each, '#' lines are comments:
//   format 3
//   image-bytes N        the program image (INTRO-UNPACKED.COM), in bytes
//   image-crc32 X        its CRC-32, 8 hex digits
//   picture-offset N     the picture's first byte in the image (the link map's
//                        intro_picture section, less 100h)
//   picture-crc32 X      the CRC-32 of the 12,000 bytes there: the intro's own
//                        picture
//   mode-offset N        the picture's mode byte in the image (intro_picture_mode:
//                        1 for iCE colours, 0 for blinking)
//   mode-byte N          its value there: the intro's own picture's mode
//   credits-offset N     the credit lines' block in the image (intro_credits: two
//                        zero-terminated lines of up to 80 characters, zeros after)
//   credits-bytes N      its size
//   credits-crc32 X      the CRC-32 of the block as built: the intro's own lines
//   memory-bytes N       the memory the program asks for (pack_com --memory)
//   com-bytes N          INTRO.COM as the build packed it
//   com-crc32 X
//   boot-crc32 X         INTRO.IMG's boot sector, its load table empty (BOOT.BIN)
//   dos-crc32 X          its resident DOS (INTRODOS.SYS)
//   record-crc32 X       the CRC-32 of the record's text before this, its last
//                        line: a value edited, which the files themselves
//                        cannot always disprove (memory-bytes), shows
// Together they prove a set of DOS files the build's own
// (lib/picture_pack/picture_pack.h checks every one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pack {

struct PicturePlace {
  uint32_t ImageBytes = 0;
  uint32_t ImageCrc = 0;
  uint32_t PictureOffset = 0;
  uint32_t ModeOffset = 0;
  uint32_t ModeByte = 0;
  uint32_t CreditsOffset = 0;
  uint32_t CreditsBytes = 0;
  uint32_t CreditsCrc = 0;
  uint32_t MemoryBytes = 0;
  uint32_t ComBytes = 0;
  uint32_t ComCrc = 0;
  uint32_t PictureCrc = 0;
  uint32_t BootCrc = 0;
  uint32_t DosCrc = 0;
  uint32_t RecordCrc = 0;  // as the record says
  uint32_t LinesCrc = 0;   // as its lines before record-crc32 make it
};

// The record's file name beside INTRO.COM.
constexpr const char* PicturePlaceFile = "picture-place.txt";

// The CRC-32 of zlib and PNG (reflected, polynomial EDB88320h).
uint32_t Crc32(std::span<const uint8_t> bytes);

std::string FormatPicturePlace(const PicturePlace& place);

// Reads a record; false with a message (without the file's name) on anything
// but the lines above, each once, with values that fit together (the picture
// within the image, the image within a .COM file).
bool ParsePicturePlace(std::string_view text, PicturePlace& place, std::string& error);

}  // namespace pack
