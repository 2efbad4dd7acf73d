// In-process fuzzing of the picture tool's readers: the text source of the intro's
// picture and BinaryText files with their SAUCE record, fed the same bytes.
//
// Beyond "no crash, no undefined behaviour, no leak", it checks what must hold
// for every input: a refusal says why; a source that parses makes a .bin that
// reads back to the same cells, and its layers rewritten from its own cells parse
// to them again; what the BinaryText reader takes apart lies within the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/picture/picture_source.h"

namespace {

void FuzzSource(std::string_view text) {
  picture::Picture parsed;
  std::string error;
  if (!picture::ParseSource(text, "fuzz.txt", parsed, error)) {
    FUZZ_CHECK(error.rfind("fuzz.txt:", 0) == 0 && error.size() > 10);
    return;
  }
  const std::vector<uint8_t> bytes = picture::EncodeBinaryText(parsed);
  FUZZ_CHECK(bytes.size() == static_cast<size_t>(picture::BinaryTextBytes));
  picture::Picture decoded;
  FUZZ_CHECK(picture::DecodeBinaryText(bytes, "fuzz.bin", decoded, error));
  FUZZ_CHECK(decoded.Cells == parsed.Cells);
  FUZZ_CHECK(decoded.Sauce.Title == parsed.Sauce.Title && decoded.Sauce.Date == parsed.Sauce.Date);

  std::string rewritten;
  FUZZ_CHECK(picture::RewriteLayers(text, "fuzz.txt", parsed, rewritten, error));
  picture::Picture again;
  FUZZ_CHECK(picture::ParseSource(rewritten, "fuzz.txt", again, error));
  FUZZ_CHECK(again.Cells == parsed.Cells);
}

void FuzzBinaryText(const uint8_t* data, size_t size) {
  picture::SauceFile file;
  std::string error;
  if (picture::ReadSauceFile(data, size, file, error)) {
    size_t around = file.Data.size() + (file.EndOfFileByte ? 1 : 0);
    if (file.HasRecord) {
      around += picture::SauceBytes;
      if (!file.Record.Comments.empty()) {
        around += 5 + picture::CommentLineBytes * file.Record.Comments.size();
      }
      FUZZ_CHECK(file.Record.Comments.size() <= 255);
      FUZZ_CHECK(around == size);
    } else {
      FUZZ_CHECK(around == size && !file.EndOfFileByte);
    }
  } else {
    FUZZ_CHECK(!error.empty());
  }
  uint8_t cells[picture::IntroCellBytes];
  picture::SauceRecord record;
  if (picture::ReadIntroPictureFile(data, size, cells, record, error)) {
    // The cells alone (a bare picture, no record), or cells, end-of-file byte
    // and record, and then the cells are the file's first bytes.
    FUZZ_CHECK(size == static_cast<size_t>(picture::IntroCellBytes) ||
               size >= static_cast<size_t>(picture::BinaryTextBytes));
    FUZZ_CHECK(std::memcmp(cells, data, sizeof cells) == 0);
  } else {
    FUZZ_CHECK(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSource(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzBinaryText(data, size);
  return 0;
}
