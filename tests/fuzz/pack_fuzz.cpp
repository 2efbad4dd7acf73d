// The packer on any bytes: as data, it compresses and decompresses back to the
// same bytes; as a stream, and as a packed .COM file, its decoders never read
// or write out of bounds, give exactly the size asked for or refuse with a
// message.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lib/pack/pack.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::span<const uint8_t> input(bytes, size);

  // The data, kept short enough for many runs a second.
  if (size <= 4096) {
    const pack::Compressed compressed = pack::Compress(input);
    std::vector<uint8_t> out;
    std::string error;
    FUZZ_CHECK(pack::Decompress(compressed.Stream, size, out, error));
    FUZZ_CHECK(out.size() == size && std::equal(out.begin(), out.end(), bytes));
  }

  // A stream, its size asked for in its first two bytes.
  if (size >= 2) {
    const size_t asked = bytes[0] | bytes[1] << 8;
    std::vector<uint8_t> out;
    std::string error;
    if (pack::Decompress(input.subspan(2), asked, out, error)) {
      FUZZ_CHECK(out.size() == asked);
    } else {
      FUZZ_CHECK(!error.empty() && out.size() <= asked);
    }
  }

  // A packed file.
  pack::ComContents contents;
  std::string error;
  if (pack::UnpackCom(input, contents, error)) {
    FUZZ_CHECK(contents.MemoryBytes <= 0x10000 && contents.StreamBytes < size);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  return 0;
}
