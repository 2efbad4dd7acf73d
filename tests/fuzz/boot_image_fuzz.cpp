// The boot image's writer on any inputs: the input is the boot sector (its
// first 512 bytes, or all of it when shorter), a 16-bit little-endian length,
// that many bytes of resident DOS, and the program (the rest). Inputs it
// refuses get a message naming the one at fault. An image it writes is a
// 1.44 MB FAT12 floppy whose boot sector is the one given with its load table
// filled in, and whose two files, read back through the root directory and
// the FAT as DOS would, and through the load table as the boot sector does,
// are the two given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/boot_image/boot_image.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr size_t Sector = 512;

unsigned Get16(const std::vector<uint8_t>& image, size_t at) {
  return image[at] | static_cast<unsigned>(image[at + 1]) << 8;
}

unsigned Fat(const std::vector<uint8_t>& image, int copy, unsigned cluster) {
  const size_t at = (1 + 9 * static_cast<size_t>(copy)) * Sector + cluster * 3 / 2;
  const unsigned pair = Get16(image, at);
  return cluster % 2 == 0 ? pair & 0xFFF : pair >> 4;
}

// The file named `name` (8.3, blank-padded) as DOS finds it: its directory
// entry's size and first cluster, then the chain of clusters in both FATs.
std::vector<uint8_t> ReadBack(const std::vector<uint8_t>& image, const char* name) {
  for (size_t entry = 0; entry < 224; ++entry) {
    const size_t at = 19 * Sector + entry * 32;
    if (std::string(reinterpret_cast<const char*>(&image[at]), 11) != name) continue;
    const size_t bytes = Get16(image, at + 28) | static_cast<size_t>(Get16(image, at + 30)) << 16;
    std::vector<uint8_t> file;
    unsigned cluster = Get16(image, at + 26);
    while (file.size() < bytes) {
      FUZZ_CHECK(cluster >= 2 && cluster < 2849);
      const size_t sector = 33 + cluster - 2;
      const size_t take = std::min(Sector, bytes - file.size());
      file.insert(file.end(), image.begin() + static_cast<std::ptrdiff_t>(sector * Sector),
                  image.begin() + static_cast<std::ptrdiff_t>(sector * Sector + take));
      FUZZ_CHECK(Fat(image, 0, cluster) == Fat(image, 1, cluster));
      cluster = Fat(image, 0, cluster);
    }
    FUZZ_CHECK(cluster == 0xFFF);
    return file;
  }
  FUZZ_CHECK(false);  // the file is not in the root directory
  return {};
}

// What the boot sector loads: `count` sectors from `first`.
std::vector<uint8_t> Loaded(const std::vector<uint8_t>& image, size_t table, size_t bytes) {
  const size_t first = Get16(image, 0x3E + table), count = Get16(image, 0x3E + table + 2);
  FUZZ_CHECK(count == (bytes + Sector - 1) / Sector);
  FUZZ_CHECK((first + count) * Sector <= image.size());
  return std::vector<uint8_t>(image.begin() + static_cast<std::ptrdiff_t>(first * Sector),
                              image.begin() + static_cast<std::ptrdiff_t>(first * Sector + bytes));
}

// The 16-bit words of the sectors the load table's entry at `entry` names,
// added: the boot sector checks what it read against their sum.
uint16_t SectorSum(const std::vector<uint8_t>& image, size_t entry) {
  const size_t first = Get16(image, 0x3E + entry);
  const size_t count = Get16(image, 0x3E + entry + 2);
  uint16_t sum = 0;
  for (size_t at = first * Sector; at < (first + count) * Sector; at += 2)
    sum = static_cast<uint16_t>(sum + Get16(image, at));
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t bootBytes = std::min(size, Sector);
  const std::vector<uint8_t> boot(data, data + bootBytes);
  size_t at = bootBytes;
  size_t dosBytes = 0;
  if (at + 2 <= size) {
    dosBytes = std::min<size_t>(data[at] | static_cast<size_t>(data[at + 1]) << 8, size - at - 2);
    at += 2;
  }
  const std::vector<uint8_t> dos(data + at, data + at + dosBytes);
  const std::vector<uint8_t> program(data + at + dosBytes, data + size);

  std::vector<uint8_t> image;
  std::string error;
  if (!boot::BuildImage(boot, "BOOT.BIN", dos, "INTRODOS.SYS", program, "INTRO.COM", image,
                        error)) {
    FUZZ_CHECK(error.rfind("BOOT.BIN: ", 0) == 0 || error.rfind("INTRODOS.SYS: ", 0) == 0 ||
               error.rfind("INTRO.COM: ", 0) == 0);
    return 0;
  }
  FUZZ_CHECK(image.size() == 1474560);
  FUZZ_CHECK(std::equal(boot.begin(), boot.begin() + 0x3E, image.begin()));
  FUZZ_CHECK(std::equal(boot.begin() + 0x4A, boot.end(), image.begin() + 0x4A));
  FUZZ_CHECK(Get16(image, 0x3E + 8) == program.size());
  FUZZ_CHECK(Fat(image, 0, 0) == 0xFF0 && Fat(image, 0, 1) == 0xFFF);
  FUZZ_CHECK(ReadBack(image, "INTRODOSSYS") == dos);
  FUZZ_CHECK(ReadBack(image, "INTRO   COM") == program);
  FUZZ_CHECK(Loaded(image, 0, dos.size()) == dos);
  FUZZ_CHECK(Loaded(image, 4, program.size()) == program);
  FUZZ_CHECK(Get16(image, 0x3E + 10) ==
             static_cast<uint16_t>(SectorSum(image, 0) + SectorSum(image, 4)));
  return 0;
}
