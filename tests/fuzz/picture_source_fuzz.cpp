// In-process fuzzing of the picture tool's readers: the text source of the intro's
// picture and BinaryText files with their SAUCE record, fed the same bytes.
//
// Beyond "no crash, no undefined behaviour, no leak", it checks what must hold
// for every input: a refusal says why; a source that parses makes a .bin that
// reads back to the same cells, and its layers rewritten from its own cells parse
// to them again; what the BinaryText reader takes apart lies within the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/picture/binary_text.h"
#include "tools/picture/picture_source.h"

namespace {

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

void FuzzSource(std::string_view text) {
  picture::Picture parsed;
  std::string error;
  if (!picture::ParseSource(text, "fuzz.txt", parsed, error)) {
    Check(error.rfind("fuzz.txt:", 0) == 0 && error.size() > 10);
    return;
  }
  const std::vector<uint8_t> bytes = picture::EncodeBinaryText(parsed);
  Check(bytes.size() == static_cast<size_t>(picture::BinaryTextBytes));
  picture::Picture decoded;
  Check(picture::DecodeBinaryText(bytes, "fuzz.bin", decoded, error));
  Check(decoded.Cells == parsed.Cells);
  Check(decoded.Sauce.Title == parsed.Sauce.Title && decoded.Sauce.Date == parsed.Sauce.Date);

  std::string rewritten;
  Check(picture::RewriteLayers(text, "fuzz.txt", parsed, rewritten, error));
  picture::Picture again;
  Check(picture::ParseSource(rewritten, "fuzz.txt", again, error));
  Check(again.Cells == parsed.Cells);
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
      Check(file.Record.Comments.size() <= 255);
      Check(around == size);
    } else {
      Check(around == size && !file.EndOfFileByte);
    }
  } else {
    Check(!error.empty());
  }
  uint8_t cells[picture::IntroCellBytes];
  picture::SauceRecord record;
  if (picture::ReadIntroPictureFile(data, size, cells, record, error)) {
    Check(size >= static_cast<size_t>(picture::BinaryTextBytes));
  } else {
    Check(!error.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSource(std::string_view(reinterpret_cast<const char*>(data), size));
  FuzzBinaryText(data, size);
  return 0;
}
