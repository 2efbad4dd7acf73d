#include "lib/pack/picture_place.h"

#include <array>
#include <charconv>
#include <string_view>

#include "lib/pack/pack.h"

namespace pack {

namespace {

constexpr size_t PictureBytes = 12000;
constexpr size_t CreditsBytes = 2 * 81;  // app/run_intro.h: IntroCredits

constexpr std::array<uint32_t, 256> CrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

std::string Hex(uint32_t value) {
  char text[9];
  for (int i = 7; i >= 0; --i) {
    text[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  text[8] = 0;
  return text;
}

bool ParseValue(std::string_view text, int base, uint32_t& value) {
  if (text.empty() || (base == 16 && text.size() != 8)) return false;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return status == std::errc() && end == text.data() + text.size();
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  static constexpr std::array<uint32_t, 256> Table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (const uint8_t b : bytes) c = Table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

std::string FormatPicturePlace(const PicturePlace& place) {
  const std::string text =
      "# Where INTRO.COM carries its picture; written by the DOS build, read by the\n"
      "# picture tool's pack. Do not edit.\n"
      "format 3\n"
      "image-bytes " +
      std::to_string(place.ImageBytes) + "\nimage-crc32 " + Hex(place.ImageCrc) +
      "\npicture-offset " + std::to_string(place.PictureOffset) + "\npicture-crc32 " +
      Hex(place.PictureCrc) + "\nmode-offset " + std::to_string(place.ModeOffset) + "\nmode-byte " +
      std::to_string(place.ModeByte) + "\ncredits-offset " + std::to_string(place.CreditsOffset) +
      "\ncredits-bytes " + std::to_string(place.CreditsBytes) + "\ncredits-crc32 " +
      Hex(place.CreditsCrc) + "\nmemory-bytes " + std::to_string(place.MemoryBytes) +
      "\ncom-bytes " + std::to_string(place.ComBytes) + "\ncom-crc32 " + Hex(place.ComCrc) +
      "\nboot-crc32 " + Hex(place.BootCrc) + "\ndos-crc32 " + Hex(place.DosCrc) + "\n";
  const std::string_view bytes = text;
  return text + "record-crc32 " +
         Hex(Crc32(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) + "\n";
}

bool ParsePicturePlace(std::string_view text, PicturePlace& place, std::string& error) {
  struct Field {
    const char* Name;
    int Base;
    uint32_t* Value;
    bool Seen = false;
  };
  uint32_t format = 0;
  Field fields[] = {{"format", 10, &format},
                    {"image-bytes", 10, &place.ImageBytes},
                    {"image-crc32", 16, &place.ImageCrc},
                    {"picture-offset", 10, &place.PictureOffset},
                    {"picture-crc32", 16, &place.PictureCrc},
                    {"mode-offset", 10, &place.ModeOffset},
                    {"mode-byte", 10, &place.ModeByte},
                    {"credits-offset", 10, &place.CreditsOffset},
                    {"credits-bytes", 10, &place.CreditsBytes},
                    {"credits-crc32", 16, &place.CreditsCrc},
                    {"memory-bytes", 10, &place.MemoryBytes},
                    {"com-bytes", 10, &place.ComBytes},
                    {"com-crc32", 16, &place.ComCrc},
                    {"boot-crc32", 16, &place.BootCrc},
                    {"dos-crc32", 16, &place.DosCrc},
                    {"record-crc32", 16, &place.RecordCrc}};
  const std::string_view whole = text;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      error = "line " + std::to_string(lineNumber) + " does not end";
      return false;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line.empty() || line[0] == '#') continue;
    const size_t space = line.find(' ');
    const std::string_view name = line.substr(0, space);
    Field* field = nullptr;
    for (Field& f : fields)
      if (name == f.Name) field = &f;
    const std::string where = "line " + std::to_string(lineNumber);
    if (field == nullptr || space == std::string_view::npos) {
      error = where + " is not one of the record's lines";
      return false;
    }
    if (fields[std::size(fields) - 1].Seen) {
      error = where + " comes after record-crc32, the last line";
      return false;
    }
    if (field == &fields[std::size(fields) - 1]) {
      const std::string_view before =
          whole.substr(0, static_cast<size_t>(line.data() - whole.data()));
      place.LinesCrc =
          Crc32(std::span(reinterpret_cast<const uint8_t*>(before.data()), before.size()));
    }
    if (field->Seen) {
      error = where + ": " + field->Name + " is given twice";
      return false;
    }
    if (!ParseValue(line.substr(space + 1), field->Base, *field->Value)) {
      error = where + ": " + field->Name + " takes " +
              (field->Base == 16 ? "8 hex digits" : "a decimal number");
      return false;
    }
    field->Seen = true;
  }
  // A record of another format is said to be one, whatever lines it has.
  if (fields[0].Seen && format != 3) {
    error = "format " + std::to_string(format) + ", not the 3 this tool reads";
    return false;
  }
  for (const Field& f : fields) {
    if (!f.Seen) {
      error = std::string("no ") + f.Name + " line";
      return false;
    }
  }
  if (place.ImageBytes == 0 || place.ImageBytes > MaxComImage || place.ComBytes == 0 ||
      place.ComBytes > MaxComImage || place.PictureOffset > place.ImageBytes ||
      place.ImageBytes - place.PictureOffset < PictureBytes || place.MemoryBytes > 0x10000 ||
      place.MemoryBytes < 0x100 + place.ImageBytes || place.ModeOffset >= place.ImageBytes ||
      (place.ModeOffset >= place.PictureOffset &&
       place.ModeOffset < place.PictureOffset + PictureBytes) ||
      place.ModeByte > 1 || place.CreditsBytes != CreditsBytes ||
      place.CreditsOffset > place.ImageBytes ||
      place.ImageBytes - place.CreditsOffset < CreditsBytes ||
      (place.CreditsOffset < place.PictureOffset + PictureBytes &&
       place.PictureOffset < place.CreditsOffset + CreditsBytes) ||
      (place.ModeOffset >= place.CreditsOffset &&
       place.ModeOffset < place.CreditsOffset + CreditsBytes)) {
    error =
        "its sizes do not fit together (a 12,000-byte picture within a .COM image, its mode byte "
        "0 or 1 and the 162 bytes of the credit lines within the image beside it, the memory at "
        "least the image from 100h)";
    return false;
  }
  return true;
}

}  // namespace pack
