// The BinaryText file format with its SAUCE record: the one reader of it, shared
// by the picture tool and the build step that embeds the intro's picture.
//
// A BinaryText file is character/attribute pairs, row-major. Its metadata is a
// SAUCE record at its very end: 128 bytes beginning "SAUCE00" (title, author,
// group, date, the data's size, DataType 5 for BinaryText, FileType = width / 2,
// flags, a font name). An end-of-file byte 1Ah stands between the data and what
// follows it, and a record that announces comment lines has them just before it:
// "COMNT" and 64 characters a line.
//
// This file needs only the C++ library, so the build step can be built wherever
// the program is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace picture {

constexpr int SauceBytes = 128;
constexpr int CommentLineBytes = 64;
constexpr uint8_t EndOfFileByte = 0x1A;
constexpr uint8_t BinaryTextType = 5;  // SAUCE DataType

// The record's fields, text fields with their padding (blanks, NULs) removed.
struct SauceRecord {
  std::string Version;    // "00"
  std::string Title;      // up to 35 characters
  std::string Author;     // up to 20
  std::string Group;      // up to 20
  std::string Date;       // CCYYMMDD
  uint32_t FileSize = 0;  // the data's size as the writer stated it
  uint8_t DataType = 0;
  uint8_t FileType = 0;  // BinaryText: the width in columns, halved
  uint16_t TInfo[4] = {};
  uint8_t Flags = 0;     // TFlags: bit 0 iCE colours, bits 1-2 letter spacing, bits 3-4 aspect
  std::string FontName;  // TInfoS, e.g. "IBM VGA"
  std::vector<std::string> Comments;  // the comment block's lines, trailing blanks removed
};

// A file taken apart: the data, and the record if it has one.
struct SauceFile {
  std::vector<uint8_t> Data;  // what stands before the end-of-file byte (the whole file
                              // when there is no record)
  bool HasRecord = false;
  bool EndOfFileByte = false;  // whether 1Ah stood between the data and the rest
  SauceRecord Record;
};

// Takes a file apart. A file whose last 128 bytes do not begin "SAUCE00" has no
// record (not an error). A record whose comment block is missing or does not fit
// is refused: returns false with a message (no file name in it).
//
// The data ends where the stated FileSize says when that is consistent (with or
// without an end-of-file byte after it); otherwise one 1Ah at the end of what
// stands before the comments and the record is taken as the end-of-file byte.
bool ReadSauceFile(const uint8_t* bytes, size_t size, SauceFile& out, std::string& error);

// The intro's own picture file, held strictly: exactly 12,000 bytes of cells for
// 240 x 25, the end-of-file byte, an optional comment block and a SAUCE record
// saying BinaryText, 240 columns (FileType 120), FileSize 12,000; or a bare
// picture, the 12,000 bytes of cells alone and nothing else, which `record`
// gets as a record of none (IsBarePicture: no fields, flags 0, so blinking).
// Anything else is refused with a message saying what is wrong. `cells`
// receives the 12,000 bytes.
constexpr int IntroColumns = 240;
constexpr int IntroRows = 25;
constexpr int IntroCellBytes = IntroColumns * IntroRows * 2;
bool ReadIntroPictureFile(const uint8_t* bytes, size_t size, uint8_t (&cells)[IntroCellBytes],
                          SauceRecord& record, std::string& error);

// Whether ReadIntroPictureFile read a bare picture (no SAUCE record).
inline bool IsBarePicture(const SauceRecord& record) { return record.Version.empty(); }

// Whether a picture's cells take bit 7 of the attribute as a bright background
// (SAUCE flags bit 0, iCE colours) rather than as blinking.
inline bool IceColours(const SauceRecord& record) { return (record.Flags & 1) != 0; }

// How a picture will be shown, for messages: "iCE colours: sixteen background
// colours, nothing blinks" or "attribute bit 7 blinks"; a bare picture's
// "no SAUCE record, taken as 240 x 25; " before it.
std::string DescribePictureMode(const SauceRecord& record);

// The 128 bytes of a record (its Comments are not part of them; Version is "00").
std::vector<uint8_t> EncodeSauceRecord(const SauceRecord& record);

// Descriptions for messages and `picture info`.
const char* DataTypeName(uint8_t dataType);  // "BinaryText", "Character", ... or "unknown"
std::string DescribeFlags(uint8_t flags);    // e.g. "8-pixel letter spacing, blink"

}  // namespace picture
