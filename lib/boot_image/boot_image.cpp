// The boot image: a bootable 1.44 MB FAT12 floppy image (make_boot_image.cpp
// writes it).
//
// The image is an ordinary FAT12 file system (two FATs of 9 sectors, a root
// directory of 224 entries, one sector a cluster) holding INTRODOS.SYS and the
// program as INTRO.COM, each in one run of clusters from cluster 2 on, and the
// boot sector BOOT.BIN (its BIOS parameter block must describe exactly that)
// with its load table filled in: the first sector and the sector count of each
// file, the program's size in bytes and the checksum of the sectors of both.

#include "lib/boot_image/boot_image.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t SectorBytes = 512;
constexpr size_t Sectors = boot::ImageBytes / SectorBytes;
constexpr size_t FatSectors = 9;
constexpr size_t RootEntries = 224;
constexpr size_t RootSectors = RootEntries * 32 / SectorBytes;
constexpr size_t FirstFat = 1;
constexpr size_t RootSector = FirstFat + 2 * FatSectors;
constexpr size_t DataSector = RootSector + RootSectors;  // cluster 2
constexpr size_t LoadTableOffset = 0x3E;
constexpr size_t LoadTableBytes = 12;
// What the boot sector loads them into: the DOS from 0600h, in whole sectors,
// up to the boot sector's stack, which takes the 1 KB below the boot sector at
// 7C00h (for its own calls and the BIOS's disk service); the program into the
// 64 KB at 2000:0000 (and from there to offset 100h of a segment).
constexpr size_t BootStackBytes = 0x400;
constexpr size_t MaxDosBytes = (0x7C00 - BootStackBytes - 0x600) / SectorBytes * SectorBytes;
constexpr size_t MaxProgramBytes = 0x10000 - 0x100 - 2;

// The BIOS parameter block the boot sector must carry (offsets 0Bh-1Dh).
constexpr uint8_t ExpectedBpb[] = {0x00, 0x02, 0x01, 0x01, 0x00, 0x02, 0xE0, 0x00, 0x40, 0x0B,
                                   0xF0, 0x09, 0x00, 0x12, 0x00, 0x02, 0x00, 0x00, 0x00};

void Put16(std::vector<uint8_t>& image, size_t at, size_t value) {
  image[at] = static_cast<uint8_t>(value);
  image[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& image, size_t at, size_t value) {
  Put16(image, at, value & 0xFFFF);
  Put16(image, at + 2, value >> 16);
}

size_t SectorsFor(size_t bytes) { return (bytes + SectorBytes - 1) / SectorBytes; }

// FAT12 entry `cluster` = `value`, in both FATs.
void SetFat(std::vector<uint8_t>& image, size_t cluster, unsigned value) {
  for (size_t fat = 0; fat < 2; ++fat) {
    uint8_t* entry = image.data() + (FirstFat + fat * FatSectors) * SectorBytes + cluster * 3 / 2;
    if (cluster % 2 == 0) {
      entry[0] = static_cast<uint8_t>(value);
      entry[1] = static_cast<uint8_t>((entry[1] & 0xF0) | ((value >> 8) & 0x0F));
    } else {
      entry[0] = static_cast<uint8_t>((entry[0] & 0x0F) | ((value << 4) & 0xF0));
      entry[1] = static_cast<uint8_t>(value >> 4);
    }
  }
}

// A root directory entry: an 8.3 name (blank-padded, 11 characters), its
// attributes, first cluster and size; the time stamp is fixed (1 January 1980)
// so that the same inputs give the same image.
void DirectoryEntry(std::vector<uint8_t>& image, size_t index, const char (&name)[12],
                    uint8_t attributes, size_t cluster, size_t bytes) {
  const size_t at = RootSector * SectorBytes + index * 32;
  std::memcpy(&image[at], name, 11);
  image[at + 11] = attributes;
  for (const size_t date : {16, 18, 24}) Put16(image, at + date, 0x0021);  // 1980-01-01
  Put16(image, at + 26, bytes == 0 ? 0 : cluster);
  Put32(image, at + 28, bytes);
}

// Places `file` at `cluster` on; returns the first sector.
size_t PlaceFile(std::vector<uint8_t>& image, const std::vector<uint8_t>& file, size_t cluster) {
  const size_t sector = DataSector + cluster - 2;
  std::memcpy(&image[sector * SectorBytes], file.data(), file.size());
  const size_t clusters = SectorsFor(file.size());
  for (size_t i = 0; i < clusters; ++i)
    SetFat(image, cluster + i, i + 1 == clusters ? 0xFFF : static_cast<unsigned>(cluster + i + 1));
  return sector;
}

// The 16-bit words of `count` sectors from `sector` on, added: what the boot
// sector checks that it read.
uint16_t Checksum(const std::vector<uint8_t>& image, size_t sector, size_t count) {
  uint16_t sum = 0;
  for (size_t at = sector * SectorBytes; at < (sector + count) * SectorBytes; at += 2)
    sum = static_cast<uint16_t>(sum + (image[at] | image[at + 1] << 8));
  return sum;
}

}  // namespace

namespace boot {

bool BuildImage(const std::vector<uint8_t>& boot, const std::string& bootPath,
                const std::vector<uint8_t>& dos, const std::string& dosPath,
                const std::vector<uint8_t>& program, const std::string& programPath,
                std::vector<uint8_t>& image, std::string& error) {
  const auto fail = [&](const std::string& message) {
    error = message;
    return false;
  };
  if (boot.size() != SectorBytes || boot[510] != 0x55 || boot[511] != 0xAA)
    return fail(bootPath + ": not a boot sector (512 bytes ending in 55h AAh)");
  if (std::memcmp(&boot[0x0B], ExpectedBpb, sizeof ExpectedBpb) != 0)
    return fail(bootPath + ": its BIOS parameter block is not that of a 1.44 MB FAT12 floppy");
  for (size_t i = 0; i < LoadTableBytes; ++i)
    if (boot[LoadTableOffset + i] != 0)
      return fail(bootPath + ": no empty load table at offset 3Eh");
  if (dos.empty() || dos.size() > MaxDosBytes)
    return fail(dosPath + ": " + std::to_string(dos.size()) +
                " bytes; the resident DOS takes 1 to " + std::to_string(MaxDosBytes));
  if (program.empty() || program.size() > MaxProgramBytes)
    return fail(programPath + ": " + std::to_string(program.size()) +
                " bytes; a .COM program takes 1 to " + std::to_string(MaxProgramBytes));

  image.assign(Sectors * SectorBytes, 0);
  std::memcpy(image.data(), boot.data(), SectorBytes);
  SetFat(image, 0, 0xFF0);  // the media descriptor
  SetFat(image, 1, 0xFFF);
  const size_t dosCluster = 2;
  const size_t programCluster = dosCluster + SectorsFor(dos.size());
  const size_t dosSector = PlaceFile(image, dos, dosCluster);
  const size_t programSector = PlaceFile(image, program, programCluster);
  DirectoryEntry(image, 0, "INTRO      ", 0x08, 0, 0);  // the volume label
  DirectoryEntry(image, 1, "INTRODOSSYS", 0x07, dosCluster,
                 dos.size());  // read-only, hidden, system
  DirectoryEntry(image, 2, "INTRO   COM", 0x20, programCluster, program.size());
  Put16(image, LoadTableOffset + 0, dosSector);
  Put16(image, LoadTableOffset + 2, SectorsFor(dos.size()));
  Put16(image, LoadTableOffset + 4, programSector);
  Put16(image, LoadTableOffset + 6, SectorsFor(program.size()));
  Put16(image, LoadTableOffset + 8, program.size());
  Put16(image, LoadTableOffset + 10,
        Checksum(image, dosSector, SectorsFor(dos.size())) +
            Checksum(image, programSector, SectorsFor(program.size())));
  return true;
}

bool ImageParts(const std::vector<uint8_t>& image, std::vector<uint8_t>& boot,
                std::vector<uint8_t>& dos, std::vector<uint8_t>& program, std::string& error) {
  if (image.size() != ImageBytes) {
    error = std::to_string(image.size()) + " bytes, not the " + std::to_string(ImageBytes) +
            " of a 1.44 MB floppy image";
    return false;
  }
  const auto file = [&](size_t index, const char(&name)[12], std::vector<uint8_t>& out) {
    const size_t at = RootSector * SectorBytes + index * 32;
    const size_t cluster = image[at + 26] | image[at + 27] << 8;
    const size_t bytes = image[at + 28] | image[at + 29] << 8 | image[at + 30] << 16 |
                         static_cast<size_t>(image[at + 31]) << 24;
    const size_t first = (DataSector + cluster - 2) * SectorBytes;
    if (std::memcmp(&image[at], name, 11) != 0 || cluster < 2 || bytes == 0 ||
        first + bytes > image.size()) {
      error = std::string("no ") + std::string(name, 8) + " file where this image keeps it";
      return false;
    }
    out.assign(image.begin() + static_cast<ptrdiff_t>(first),
               image.begin() + static_cast<ptrdiff_t>(first + bytes));
    return true;
  };
  if (!file(1, "INTRODOSSYS", dos) || !file(2, "INTRO   COM", program)) return false;
  boot.assign(image.begin(), image.begin() + SectorBytes);
  std::fill(boot.begin() + LoadTableOffset, boot.begin() + LoadTableOffset + LoadTableBytes, 0);
  return true;
}

}  // namespace boot
