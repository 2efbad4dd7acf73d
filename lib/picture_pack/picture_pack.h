// A picture put into the DOS program and its boot disk without the toolchain:
// INTRO.COM (packed) unpacked, its 12,000 picture bytes replaced at the place
// the DOS build recorded (picture-place.txt, lib/pack/picture_place.h),
// packed again as the build packs it; and INTRO.IMG written again around the
// new INTRO.COM with its own boot sector and resident DOS. The picture tool's
// pack and the web page's downloads share it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "lib/binary_text/credit_lines.h"

namespace picture {

// What the DOS build wrote, and what pack makes of it.
struct DosFiles {
  std::vector<uint8_t> Com;    // INTRO.COM
  std::string Place;           // picture-place.txt
  std::vector<uint8_t> Image;  // INTRO.IMG (may stay empty when no image is asked for)
};

// The most INTRO.COM may be to be a 4K intro, as the build packs it.
constexpr size_t IntroComLimit = 4096;

// What is said of an INTRO.COM of `comBytes` over IntroComLimit: "INTRO.COM
// would be 13,429 bytes, 9,333 bytes over the 4,096 bytes of a 4K intro
// (...)"; "" for one within it.
std::string TooLargeText(size_t comBytes);

// The names of the files in a folder of DOS files.
constexpr const char* ComFile = "INTRO.COM";
constexpr const char* ImageFile = "INTRO.IMG";

// Makes `com` (and, when `from.Image` is not empty, `image`) with `cells` in
// place of the picture. Every file is proved the build's own first, against
// the record and each other: INTRO.COM's size and CRC-32, the image it
// unpacks to (its size and CRC-32), the intro's own picture at the recorded
// offset (its CRC-32), the memory it asks for as the record's memory-bytes
// makes it; INTRO.IMG's boot sector (its load table empty) and INTRODOS.SYS
// by their CRC-32s, its INTRO.COM that one, and the image itself the one the
// build makes of them. On a mismatch returns false with a message naming the
// file as `folder`/NAME says. `com` may come out longer than IntroComLimit
// (a picture that packs badly): the caller decides.
// `iceColours`: the picture's mode, which INTRO.COM carries beside it (the
// record's mode-offset; its own picture's mode-byte proved there too).
// `credits`: the artist's two credit lines (ReadCreditLines) in place of the
// intro's own (the record's credits-offset, their CRC-32 proved there), or
// nullptr to keep those.
bool PackPicture(const uint8_t (&cells)[IntroCellBytes], bool iceColours, const DosFiles& from,
                 const std::string& folder, std::vector<uint8_t>& com, std::vector<uint8_t>& image,
                 std::string& error, const CreditLines* credits = nullptr);

}  // namespace picture
