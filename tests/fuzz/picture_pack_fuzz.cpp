// Putting a picture into the DOS files (lib/picture_pack/picture_pack.h) when the
// files are not what the build wrote: the build's INTRO.COM, picture-place.txt
// and INTRO.IMG, one of them changed by the input (its first byte chooses the
// file, the next three where its other bytes go; or the input is the record).
// Whatever they hold, pack refuses with a message, or the files it took are
// the build's own in every part it proves: INTRO.COM and INTRO.IMG byte for
// byte, every value of the record; and what it writes is the build's program
// with the picture at the build's place and nothing else changed, asking for
// the memory the build's record makes it ask for, on the build's boot sector
// and INTRODOS.SYS. It never reads out of bounds.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/boot_image/boot_image.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"
#include "lib/picture_pack/picture_pack.h"
#include "tests/fuzz/fuzz_check.h"

#ifndef INTRO_BINARY_DIR
#error "INTRO_BINARY_DIR (the build with the DOS files) is set by the build"
#endif

namespace {

std::string ReadAll(const std::string& name) {
  std::ifstream in(std::string(INTRO_BINARY_DIR) + "/dos/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const picture::DosFiles& Built() {
  static const picture::DosFiles files = [] {
    picture::DosFiles f;
    const std::string com = ReadAll("INTRO.COM"), image = ReadAll("INTRO.IMG");
    f.Com.assign(com.begin(), com.end());
    f.Image.assign(image.begin(), image.end());
    f.Place = ReadAll("picture-place.txt");
    FUZZ_CHECK(!f.Com.empty() && !f.Image.empty() && !f.Place.empty());
    return f;
  }();
  return files;
}

// What the build's files are made of: its record, the program INTRO.COM
// unpacks to, INTRO.IMG's boot sector and resident DOS.
struct Parts {
  pack::PicturePlace Place;
  std::vector<uint8_t> Program, Boot, Dos;
};

const Parts& BuiltParts() {
  static const Parts parts = [] {
    Parts p;
    std::string error;
    FUZZ_CHECK(pack::ParsePicturePlace(Built().Place, p.Place, error));
    pack::ComContents contents;
    FUZZ_CHECK(pack::UnpackCom(Built().Com, contents, error));
    p.Program = contents.Image;
    std::vector<uint8_t> program;
    FUZZ_CHECK(boot::ImageParts(Built().Image, p.Boot, p.Dos, program, error));
    return p;
  }();
  return parts;
}

bool SameValues(const pack::PicturePlace& a, const pack::PicturePlace& b) {
  return a.ImageBytes == b.ImageBytes && a.ImageCrc == b.ImageCrc &&
         a.PictureOffset == b.PictureOffset && a.PictureCrc == b.PictureCrc &&
         a.MemoryBytes == b.MemoryBytes && a.ComBytes == b.ComBytes && a.ComCrc == b.ComCrc &&
         a.ModeOffset == b.ModeOffset && a.ModeByte == b.ModeByte && a.BootCrc == b.BootCrc &&
         a.DosCrc == b.DosCrc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  picture::DosFiles files = Built();
  const int which = bytes[0] % 4;  // INTRO.COM, INTRO.IMG, the record whole, the record changed
  if (which == 2) {
    files.Place.assign(reinterpret_cast<const char*>(bytes + 1), size - 1);
  } else if (size >= 4) {
    const auto change = [&](auto& file) {
      const size_t at =
          (bytes[1] | bytes[2] << 8 | static_cast<size_t>(bytes[3]) << 16) % (file.size() + 1);
      for (size_t i = 4; i < size; ++i) {
        if (at + i - 4 < file.size()) {
          file[at + i - 4] =
              static_cast<typename std::decay_t<decltype(file)>::value_type>(bytes[i]);
        } else {
          file.push_back(static_cast<typename std::decay_t<decltype(file)>::value_type>(bytes[i]));
        }
      }
    };
    if (which == 0) change(files.Com);
    if (which == 1) change(files.Image);
    if (which == 3) change(files.Place);
  }
  static uint8_t cells[picture::IntroCellBytes];
  for (size_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<uint8_t>(i * 7 + size);
  std::vector<uint8_t> com, image;
  std::string error;
  const bool ice = (size & 1) != 0;
  if (!picture::PackPicture(cells, ice, files, "dos", com, image, error)) {
    FUZZ_CHECK(!error.empty() && error.rfind("dos/", 0) == 0);
    return 0;
  }
  // Taken: the files are the build's own, in every part that is proved.
  const Parts& built = BuiltParts();
  pack::PicturePlace place;
  FUZZ_CHECK(pack::ParsePicturePlace(files.Place, place, error));
  FUZZ_CHECK(SameValues(place, built.Place));
  FUZZ_CHECK(files.Com == Built().Com);
  FUZZ_CHECK(files.Image == Built().Image);

  // What it wrote is the build's program with the picture at its place.
  pack::ComContents contents;
  FUZZ_CHECK(pack::UnpackCom(com, contents, error));
  std::vector<uint8_t> expected = built.Program;
  std::copy(std::begin(cells), std::end(cells),
            expected.begin() + static_cast<ptrdiff_t>(built.Place.PictureOffset));
  expected[built.Place.ModeOffset] = ice ? 1 : 0;
  FUZZ_CHECK(contents.Image == expected);
  FUZZ_CHECK(contents.MemoryBytes ==
             pack::MemoryAskedFor(expected.size(), contents.StreamBytes, built.Place.MemoryBytes));
  std::vector<uint8_t> boot, dos, program;
  FUZZ_CHECK(boot::ImageParts(image, boot, dos, program, error));
  FUZZ_CHECK(program == com);
  FUZZ_CHECK(boot == built.Boot && dos == built.Dos);
  return 0;
}
