// Putting a picture into the DOS files (lib/picture_pack/picture_pack.h) when the
// files are not what the build wrote: the build's INTRO.COM, picture-place.txt
// and INTRO.IMG, one of them changed by the input (its first byte chooses the
// file, the next three where its other bytes go, or, for the record, the
// input is the record). Whatever they hold, pack refuses with a message or
// writes an INTRO.COM that unpacks to the image with the picture in its place
// and an INTRO.IMG that carries it; it never reads out of bounds.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/boot_image/boot_image.h"
#include "lib/pack/pack.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  picture::DosFiles files = Built();
  const int which = bytes[0] % 3;
  if (which == 2) {
    files.Place.assign(reinterpret_cast<const char*>(bytes + 1), size - 1);
  } else if (size >= 4) {
    std::vector<uint8_t>& file = which == 0 ? files.Com : files.Image;
    const size_t at =
        (bytes[1] | bytes[2] << 8 | static_cast<size_t>(bytes[3]) << 16) % (file.size() + 1);
    for (size_t i = 4; i < size; ++i) {
      if (at + i - 4 < file.size()) {
        file[at + i - 4] = bytes[i];
      } else {
        file.push_back(bytes[i]);
      }
    }
  }
  static uint8_t cells[picture::IntroCellBytes];
  for (size_t i = 0; i < sizeof cells; ++i) cells[i] = static_cast<uint8_t>(i * 7 + size);
  std::vector<uint8_t> com, image;
  std::string error;
  if (!picture::PackPicture(cells, files, "dos", com, image, error)) {
    FUZZ_CHECK(!error.empty() && error.rfind("dos/", 0) == 0);
    return 0;
  }
  pack::ComContents contents;
  FUZZ_CHECK(pack::UnpackCom(com, contents, error));
  FUZZ_CHECK(std::search(contents.Image.begin(), contents.Image.end(), std::begin(cells),
                         std::end(cells)) != contents.Image.end());
  std::vector<uint8_t> boot, dos, program;
  FUZZ_CHECK(boot::ImageParts(image, boot, dos, program, error));
  FUZZ_CHECK(program == com);
  return 0;
}
