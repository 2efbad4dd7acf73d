// make_boot_image: writes INTRO.IMG, a bootable 1.44 MB FAT12 floppy image.
//
//   make_boot_image BOOT.BIN INTRODOS.SYS PROGRAM.COM OUT.IMG
//
// The image is an ordinary FAT12 file system (two FATs of 9 sectors, a root
// directory of 224 entries, one sector a cluster) holding INTRODOS.SYS and the
// program as INTRO.COM, each in one run of clusters from cluster 2 on, and the
// boot sector BOOT.BIN (its BIOS parameter block must describe exactly that)
// with its load table filled in: the first sector and the sector count of each
// file, the program's size in bytes and the checksum of the sectors of both.
// OUT.IMG is written through host::OutputFile: a regular file appears whole
// or not at all, a device is written directly, a link is followed. Exit code
// 0, or 1 with a message naming what is wrong.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/boot_image/boot_image.h"
#include "lib/files/input_file.h"
#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/same_file.h"
#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"

namespace {

// The most an input is read: any larger cannot go on the image anyway.
constexpr size_t MaxInputBytes = boot::ImageBytes;

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  std::string text;
  if (!host::ReadInputFile(path, MaxInputBytes, "an input of the image", text, error,
                           host::InputKind::RegularFile))
    return false;
  bytes.assign(text.begin(), text.end());
  return true;
}

bool Fail(const std::string& message) {
  host::Report(stderr, "make_boot_image: %s", message.c_str());
  return false;
}

bool MakeImage(const std::string& bootPath, const std::string& dosPath,
               const std::string& programPath, const std::string& outPath) {
  std::vector<uint8_t> boot, dos, program, image;
  std::string error;
  if (!host::CheckOutputPaths(
          {{outPath, outPath}},
          {{bootPath, bootPath}, {dosPath, dosPath}, {programPath, programPath}}, error))
    return Fail(error);
  if (!ReadFile(bootPath, boot, error) || !ReadFile(dosPath, dos, error) ||
      !ReadFile(programPath, program, error) ||
      !boot::BuildImage(boot, bootPath, dos, dosPath, program, programPath, image, error))
    return Fail(error);
  host::OutputFile out;
  if (!out.Open(outPath, error)) return Fail(error);
  if (std::fwrite(image.data(), 1, image.size(), out.Stream()) != image.size()) {
    error = outPath + ": " + std::strerror(errno);
    out.Abandon();
    return Fail(error);
  }
  return out.Commit(error) || Fail(error);
}

}  // namespace

int main(int argc, char** argv) {
  host::OpenStandardStreams("make_boot_image");
  host::signals::Install();
  int code = 1;
  if (argc != 5) {
    host::Report(stderr, "usage: make_boot_image BOOT.BIN INTRODOS.SYS PROGRAM.COM OUT.IMG");
  } else {
    code = MakeImage(argv[1], argv[2], argv[3], argv[4]) ? 0 : 1;
  }
  if (!host::CloseStandardOutput("make_boot_image")) code = 1;
  return code;
}
