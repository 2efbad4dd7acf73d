/*
 * Takes a picture file apart from its end backwards: the last 128 bytes, then the comment block
 * they announce, then an end-of-file byte, and what is left is the data. ReadIntroPictureFile runs
 * on top of ReadSauceFile and adds the checks for one fixed picture size, while EncodeSauceRecord
 * writes the fields at the offsets the reader takes them from. The remaining functions turn record
 * fields into message text. Both readers fill their results only after the last check, so a return
 * of false changes nothing but the error text.
 */
#include "lib/binary_text/binary_text.h"

#include <cstring>

namespace picture {
namespace {

// The id takes in the two version characters, so a record of another version counts as no record.
constexpr char SauceId[] = "SAUCE00";
constexpr size_t SauceIdBytes = 7;
constexpr char CommentId[] = "COMNT";
constexpr size_t CommentIdBytes = 5;

// The low byte is stored first, so the loop starts at the highest: E0h 2Eh gives 2Eh, then 2EE0h =
// 12,000. At most four bytes fit the result.
uint32_t Le(const uint8_t* p, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// A text field with its padding (blanks and NULs at the end) removed.
std::string Field(const uint8_t* p, size_t width) {
  // The width is passed because the field need not end in a NUL. A NUL inside the text is kept,
  // and a field of nothing but padding comes out empty.
  std::string s(reinterpret_cast<const char*>(p), width);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Hex(unsigned value) {
  static constexpr char digits[] = "0123456789abcdef";
  return std::string("0x") + digits[(value >> 4) & 0xF] + digits[value & 0xF];
}

}  // namespace

bool ReadSauceFile(const uint8_t* bytes, size_t size, SauceFile& out, std::string& error) {
  SauceFile file;
  // The size is tested first, since the compare would otherwise start in front of the buffer.
  if (size < static_cast<size_t>(SauceBytes) ||
      std::memcmp(bytes + size - SauceBytes, SauceId, SauceIdBytes) != 0) {
    file.Data.assign(bytes, bytes + size);
    out = std::move(file);
    return true;
  }
  const uint8_t* sauce = bytes + size - SauceBytes;
  SauceRecord& r = file.Record;
  file.HasRecord = true;
  // These two bytes already matched the id, so Version is "00" and not empty, which lets
  // IsBarePicture tell a record that was read from a default one.
  r.Version = Field(sauce + 5, 2);
  r.Title = Field(sauce + 7, 35);
  r.Author = Field(sauce + 42, 20);
  r.Group = Field(sauce + 62, 20);
  r.Date = Field(sauce + 82, 8);
  r.FileSize = Le(sauce + 90, 4);
  r.DataType = sauce[94];
  r.FileType = sauce[95];
  for (int i = 0; i < 4; ++i) r.TInfo[i] = static_cast<uint16_t>(Le(sauce + 96 + 2 * i, 2));
  r.Flags = sauce[105];
  r.FontName = Field(sauce + 106, 22);

  size_t before = size - SauceBytes;  // bytes in front of the record
  if (const unsigned lines = sauce[104]; lines > 0) {
    // Two lines make 5 + 2 * 64 = 133 bytes. The test that follows keeps the subtraction from
    // `before` from wrapping round.
    const size_t block = CommentIdBytes + CommentLineBytes * static_cast<size_t>(lines);
    if (block > before) {
      error = "SAUCE announces " + std::to_string(lines) + " comment lines (" +
              std::to_string(block) + " bytes) but only " + std::to_string(before) +
              " bytes stand before the record";
      return false;
    }
    before -= block;
    const uint8_t* comments = bytes + before;
    if (std::memcmp(comments, CommentId, CommentIdBytes) != 0) {
      error = "SAUCE announces " + std::to_string(lines) +
              " comment lines but there is no COMNT block before the record";
      return false;
    }
    // Blank lines are stored too, so Comments.size() equals the announced count;
    // ReadIntroPictureFile works out the block's size from it.
    for (unsigned i = 0; i < lines; ++i) {
      r.Comments.push_back(
          Field(comments + CommentIdBytes + CommentLineBytes * i, CommentLineBytes));
    }
  }

  size_t data = before;
  // With 12,001 bytes in front and FileSize 12,000, byte 12,000 must be 1Ah and the data stops
  // there. If it is another value, all 12,001 bytes count as data.
  if (static_cast<size_t>(r.FileSize) + 1 == before && bytes[r.FileSize] == EndOfFileByte) {
    data = r.FileSize;
  } else if (r.FileSize != before && before > 0 && bytes[before - 1] == EndOfFileByte) {
    // FileSize does not fit here, for example 0 with 12,001 bytes in front, so one closing 1Ah is
    // cut off. A FileSize equal to `before` does not get here: a last byte of 1Ah is then part of
    // the data.
    data = before - 1;
  }
  file.EndOfFileByte = data < before;
  file.Data.assign(bytes, bytes + data);
  out = std::move(file);
  return true;
}

bool ReadIntroPictureFile(const uint8_t* bytes, size_t size, uint8_t (&cells)[IntroCellBytes],
                          SauceRecord& record, std::string& error) {
  // 12,000 + 1 + 128 = 12,129 bytes. It only decides which message a file without a record gets.
  constexpr size_t smallest = IntroCellBytes + 1 + SauceBytes;
  SauceFile file;
  if (!ReadSauceFile(bytes, size, file, error)) return false;
  if (!file.HasRecord) {
    // A bare picture, as many editors save a .bin: the cells alone. 240 x 25
    // is the one size the intro takes, so its size says its width.
    if (size == static_cast<size_t>(IntroCellBytes)) {
      std::memcpy(cells, bytes, IntroCellBytes);
      // Clears whatever the caller's record held; the empty Version is what marks the picture as
      // bare.
      record = SauceRecord{};
      return true;
    }
    if (size < smallest) {
      error = std::to_string(size) + " bytes; a 240 x 25 picture is " +
              std::to_string(IntroCellBytes) + " bytes of cells alone, or those, an end-of-file " +
              "byte and a SAUCE record (" + std::to_string(smallest) + " bytes in all)";
    } else {
      error = "no SAUCE record in its last 128 bytes (they must begin with \"SAUCE00\"), and " +
              std::to_string(size) + " bytes are not the " + std::to_string(IntroCellBytes) +
              " of a bare 240 x 25 picture";
    }
    return false;
  }
  const SauceRecord& r = file.Record;
  if (r.DataType != BinaryTextType) {
    error = "SAUCE DataType is " + std::to_string(r.DataType) + " (" + DataTypeName(r.DataType) +
            "); a BinaryText picture has DataType 5";
    return false;
  }
  if (r.FileType != IntroColumns / 2) {
    error = "SAUCE FileType is " + std::to_string(r.FileType) + " (" +
            std::to_string(2 * r.FileType) +
            " columns); the picture must be 240 columns wide (FileType 120)";
    return false;
  }
  if (r.FileSize != IntroCellBytes) {
    error = "SAUCE FileSize is " + std::to_string(r.FileSize) + "; the picture is " +
            std::to_string(IntroCellBytes) + " bytes";
    return false;
  }
  // What stands before the comments and the record: the cells and the end-of-file byte.
  const size_t before =
      size - SauceBytes -
      (r.Comments.empty() ? 0 : CommentIdBytes + CommentLineBytes * r.Comments.size());
  // 12,001 bytes leave room for the cells and one byte more; whether that byte is 1Ah is checked
  // after this block.
  if (before != static_cast<size_t>(IntroCellBytes) + 1) {
    // True when exactly 12,000 bytes stand in front. 12,002 bytes ending in 1Ah get the other
    // message, as 12,001 bytes of data.
    if (!file.EndOfFileByte && file.Data.size() == IntroCellBytes) {
      error = "no end-of-file byte 0x1a between the picture's " + std::to_string(IntroCellBytes) +
              " bytes and the SAUCE record";
    } else {
      error = std::to_string(file.Data.size()) + " bytes of picture data " +
              (file.EndOfFileByte ? "" : "and no end-of-file byte 0x1a ") +
              "before the SAUCE record; a 240 x 25 picture is exactly " +
              std::to_string(IntroCellBytes);
    }
    return false;
  }
  if (bytes[IntroCellBytes] != EndOfFileByte) {
    error = "byte " + std::to_string(IntroCellBytes) + " is " + Hex(bytes[IntroCellBytes]) +
            ", not the end-of-file byte 0x1a before the SAUCE record";
    return false;
  }
  std::memcpy(cells, bytes, IntroCellBytes);
  record = r;
  return true;
}

std::vector<uint8_t> EncodeSauceRecord(const SauceRecord& r) {
  std::vector<uint8_t> sauce(SauceBytes, 0);
  // Text longer than its field is cut at `width`; shorter text is filled up with `pad`.
  auto put = [&](size_t offset, const std::string& text, size_t width, char pad) {
    for (size_t i = 0; i < width; ++i) {
      sauce[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : pad);
    }
  };
  put(0, SauceId, SauceIdBytes, ' ');
  put(7, r.Title, 35, ' ');
  put(42, r.Author, 20, ' ');
  put(62, r.Group, 20, ' ');
  put(82, r.Date, 8, ' ');
  for (int i = 0; i < 4; ++i) sauce[90 + i] = static_cast<uint8_t>(r.FileSize >> (8 * i));
  sauce[94] = r.DataType;
  sauce[95] = r.FileType;
  for (int i = 0; i < 4; ++i) {
    sauce[96 + 2 * i] = static_cast<uint8_t>(r.TInfo[i]);
    sauce[97 + 2 * i] = static_cast<uint8_t>(r.TInfo[i] >> 8);
  }
  // Only the count goes in. With a count above 0 the file needs a COMNT block of that many lines
  // right before the record, or ReadSauceFile refuses it.
  sauce[104] = static_cast<uint8_t>(r.Comments.size());
  sauce[105] = r.Flags;
  // Padded with NULs where the other text fields take blanks; Field strips both.
  put(106, r.FontName, 22, '\0');
  return sauce;
}

std::string DescribePictureMode(const SauceRecord& record) {
  std::string s = IsBarePicture(record) ? "no SAUCE record, taken as 240 x 25; " : "";
  return s + (IceColours(record)
                  ? "iCE colours: sixteen background colours, nothing blinks"
                  : "attribute bit 7 blinks: its SAUCE flags do not say iCE colours");
}

const char* DataTypeName(uint8_t dataType) {
  // The position is the DataType number, so the order matters: 5 gives "BinaryText", 9 and up
  // "unknown".
  static constexpr const char* names[] = {"None",   "Character", "Bitmap",
                                          "Vector", "Audio",     "BinaryText",
                                          "XBin",   "Archive",   "Executable"};
  return dataType < sizeof names / sizeof names[0] ? names[dataType] : "unknown";
}

std::string DescribeFlags(uint8_t flags) {
  static constexpr const char* spacing[] = {"no letter spacing given", "8-pixel letter spacing",
                                            "9-pixel letter spacing",
                                            "letter spacing 11 (invalid)"};
  static constexpr const char* aspect[] = {"no aspect ratio given", "stretched as on a CRT",
                                           "square pixels", "aspect ratio 11 (invalid)"};
  // For example 0Bh: bit 0 set is iCE colours, (0Bh >> 1) & 3 = 1 is 8-pixel spacing, (0Bh >> 3) &
  // 3 = 1 is the CRT aspect.
  std::string s = flags & 1 ? "iCE colours (bit 7: bright background)" : "blink (bit 7 blinks)";
  s += std::string(", ") + spacing[(flags >> 1) & 3] + ", " + aspect[(flags >> 3) & 3];
  if (flags & 0xE0) s += ", unknown bits " + Hex(flags & 0xE0u);
  return s;
}

}  // namespace picture
