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

namespace picture {

// What the DOS build wrote, and what pack makes of it.
struct DosFiles {
  std::vector<uint8_t> Com;    // INTRO.COM
  std::string Place;           // picture-place.txt
  std::vector<uint8_t> Image;  // INTRO.IMG (may stay empty when no image is asked for)
};

// The names of the files in a folder of DOS files.
constexpr const char* ComFile = "INTRO.COM";
constexpr const char* ImageFile = "INTRO.IMG";

// Makes `com` (and, when `from.Image` is not empty, `image`) with `cells` in
// place of the picture. Every file is checked first: the record, INTRO.COM
// against it (its size and CRC-32, then the image it unpacks to), INTRO.IMG
// against INTRO.COM (the image the same boot sector and DOS make of it). On a
// mismatch returns false with a message naming the file as `folder`/NAME says.
bool PackPicture(const uint8_t (&cells)[IntroCellBytes], const DosFiles& from,
                 const std::string& folder, std::vector<uint8_t>& com, std::vector<uint8_t>& image,
                 std::string& error);

}  // namespace picture
