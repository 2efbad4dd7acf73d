// pack_com: packs a .COM program into one that unpacks itself (lib/pack/pack.h).
//
//   pack_com [--memory=BYTES] [--limit=BYTES] [--picture=PICTURE.bin --picture-at=OFFSET
//            [--record=PLACE.txt --mode-at=OFFSET --credits-at=OFFSET,BYTES
//             --boot=BOOT.BIN --dos=INTRODOS.SYS]]
//            INPUT.COM OUTPUT.COM
//   pack_com --unpack PACKED.COM OUTPUT.COM
//
// --memory: the bytes of its segment the program uses from offset 0 (its data
// and stack beyond the image); the packed file refuses to run with less.
// --limit: the packed file must not be longer; over it, nothing is written and
// the exit code is 1. --picture: the intro's picture (BinaryText, as the build
// embeds it), whose cells must stand in the image at --picture-at (from the
// link map), so that its share of the stream is reported. --record: where the
// picture is, for the picture tool's pack (lib/pack/picture_place.h),
// written after the packed file, with the CRC-32s of the boot sector and the
// resident DOS (--boot, --dos) that INTRO.IMG is made of.
// --unpack decodes a packed file here, as its unpacker would, and writes the
// image. Prints the sizes; a bad argument or input is refused with a message
// naming it (exit code 2 for the arguments, an output that names another output
// or an input among them; 1 otherwise) and nothing is written.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/binary_text/binary_text.h"
#include "lib/files/input_file.h"
#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/same_file.h"
#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pack_com [--memory=BYTES] [--limit=BYTES] [--picture=PICTURE.bin "
               "--picture-at=OFFSET [--record=PLACE.txt --mode-at=OFFSET "
               "--credits-at=OFFSET,BYTES --boot=BOOT.BIN "
               "--dos=INTRODOS.SYS]] "
               "INPUT.COM OUTPUT.COM\n"
               "       pack_com --unpack PACKED.COM OUTPUT.COM\n");
  return 2;
}

int Fail(const std::string& message) {
  host::Report(stderr, "pack_com: %s", message.c_str());
  return 1;
}

// An output that names another output or an input: a bad command line.
int Clash(const std::string& message) {
  host::Report(stderr, "pack_com: %s", message.c_str());
  return 2;
}

// A file of at most `limit` bytes, whole.
bool ReadFile(const std::string& path, size_t limit, const char* what, std::vector<uint8_t>& out,
              std::string& error) {
  std::string text;
  if (!host::ReadInputFile(path, limit, what, text, error, host::InputKind::RegularFile))
    return false;
  out.assign(text.begin(), text.end());
  return true;
}

// Refuses outputs that name one file or an input (same_file.h): a bad command
// line, exit code 2.
bool Distinct(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs,
              std::string& error) {
  std::vector<host::NamedPath> out, in;
  for (const std::string& path : outputs)
    if (!path.empty()) out.push_back({path, path});
  for (const std::string& path : inputs)
    if (!path.empty()) in.push_back({path, path});
  return host::CheckOutputPaths(out, in, error);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
  host::OutputFile file;
  if (!file.Open(path, error)) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), file.Stream());
  return file.Commit(error);
}

bool ParseBytes(std::string_view text, uint32_t& value) {
  const char* end = text.data() + text.size();
  const auto [at, status] = std::from_chars(text.data(), end, value);
  return status == std::errc() && at == end && !text.empty();
}

// Whether the picture's cells stand in the image at `at`.
bool CheckPicture(const std::vector<uint8_t>& image, const std::string& path, size_t at,
                  std::string& error) {
  std::string text;
  if (!host::ReadInputFile(path, 1 << 20, "a picture", text, error)) return false;
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  static uint8_t cells[picture::IntroCellBytes];
  picture::SauceRecord record;
  if (!picture::ReadIntroPictureFile(bytes.data(), bytes.size(), cells, record, error)) {
    error = path + ": " + error;
    return false;
  }
  if (at > image.size() || image.size() - at < picture::IntroCellBytes ||
      !std::equal(std::begin(cells), std::end(cells), image.begin() + static_cast<ptrdiff_t>(at))) {
    error = path + ": its cells are not in the image at " + std::to_string(at);
    return false;
  }
  return true;
}

// What was printed must have reached standard output.
int Done() { return host::CloseStandardOutput("pack_com") ? 0 : 1; }

int Unpack(const std::string& input, const std::string& output) {
  std::vector<uint8_t> file;
  std::string error;
  if (!Distinct({output}, {input}, error)) return Clash(error);
  if (!ReadFile(input, pack::MaxComImage, "a .COM program", file, error)) return Fail(error);
  pack::ComContents contents;
  if (!pack::UnpackCom(file, contents, error)) return Fail(input + ": " + error);
  if (!WriteFile(output, contents.Image, error)) return Fail(error);
  host::Report(stdout, "%s: %zu bytes, unpacked from %s (%zu bytes)", output.c_str(),
               contents.Image.size(), input.c_str(), file.size());
  return Done();
}

}  // namespace

int main(int argc, char** argv) {
  host::OpenStandardStreams("pack_com");
  host::signals::Install();
  uint32_t memory = 0;
  uint32_t limit = 0;
  bool unpack = false;
  std::string picturePath;
  std::string recordPath;
  std::string bootPath;
  std::string dosPath;
  uint32_t pictureAt = 0, modeAt = 0, creditsAt = 0, creditsBytes = 0;
  bool pictureAtGiven = false, modeAtGiven = false, creditsGiven = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--memory=")) {
      if (!ParseBytes(arg.substr(9), memory) || memory > 0x10000) {
        host::Report(stderr, "pack_com: --memory: a byte count up to 65536, not '%s'", argv[i] + 9);
        return Usage();
      }
    } else if (arg.starts_with("--limit=")) {
      if (!ParseBytes(arg.substr(8), limit) || limit == 0) {
        host::Report(stderr, "pack_com: --limit: a byte count from 1, not '%s'", argv[i] + 8);
        return Usage();
      }
    } else if (arg.starts_with("--picture=") && arg.size() > 10) {
      picturePath = std::string(arg.substr(10));
    } else if (arg.starts_with("--picture-at=")) {
      if (!ParseBytes(arg.substr(13), pictureAt) || pictureAt >= pack::MaxComImage) {
        host::Report(stderr, "pack_com: --picture-at: an offset in the image, not '%s'",
                     argv[i] + 13);
        return Usage();
      }
      pictureAtGiven = true;
    } else if (arg.starts_with("--mode-at=")) {
      if (!ParseBytes(arg.substr(10), modeAt) || modeAt >= pack::MaxComImage) {
        host::Report(stderr, "pack_com: --mode-at: an offset in the image, not '%s'", argv[i] + 10);
        return Usage();
      }
      modeAtGiven = true;
    } else if (arg.starts_with("--credits-at=")) {
      const std::string_view value = arg.substr(13);
      const size_t comma = value.find(',');
      if (comma == std::string_view::npos || !ParseBytes(value.substr(0, comma), creditsAt) ||
          !ParseBytes(value.substr(comma + 1), creditsBytes) || creditsAt >= pack::MaxComImage ||
          creditsBytes == 0) {
        host::Report(stderr, "pack_com: --credits-at: OFFSET,BYTES in the image, not '%s'",
                     argv[i] + 13);
        return Usage();
      }
      creditsGiven = true;
    } else if (arg.starts_with("--record=") && arg.size() > 9) {
      recordPath = std::string(arg.substr(9));
    } else if (arg.starts_with("--boot=") && arg.size() > 7) {
      bootPath = std::string(arg.substr(7));
    } else if (arg.starts_with("--dos=") && arg.size() > 6) {
      dosPath = std::string(arg.substr(6));
    } else if (arg == "--unpack") {
      unpack = true;
    } else if (arg.starts_with("-") && arg != "-") {
      host::Report(stderr, "pack_com: unknown option '%s'", argv[i]);
      return Usage();
    } else {
      paths.emplace_back(arg);
    }
  }
  if (paths.size() != 2) return Usage();
  const std::string& input = paths[0];
  const std::string& output = paths[1];
  if (unpack) {
    if (memory != 0 || limit != 0 || !picturePath.empty() || pictureAtGiven || modeAtGiven ||
        creditsGiven || !recordPath.empty() || !bootPath.empty() || !dosPath.empty())
      return Usage();
    return Unpack(input, output);
  }
  if (picturePath.empty() != !pictureAtGiven || recordPath.empty() == modeAtGiven ||
      recordPath.empty() == creditsGiven || (!recordPath.empty() && !pictureAtGiven) ||
      recordPath.empty() != bootPath.empty() || recordPath.empty() != dosPath.empty())
    return Usage();

  std::vector<uint8_t> image, boot, dos;
  std::string error;
  if (!Distinct({output, recordPath}, {input, picturePath, bootPath, dosPath}, error))
    return Clash(error);
  if (!recordPath.empty() &&
      (!ReadFile(bootPath, 512, "a boot sector", boot, error) ||
       !ReadFile(dosPath, pack::MaxComImage, "the resident DOS", dos, error)))
    return Fail(error);
  if (!ReadFile(input, pack::MaxComImage, "a .COM program", image, error)) return Fail(error);
  if (!picturePath.empty() && !CheckPicture(image, picturePath, pictureAt, error)) {
    return Fail(error);
  }
  if (modeAtGiven && modeAt >= image.size()) {
    return Fail(input + ": --mode-at=" + std::to_string(modeAt) + " is beyond its " +
                std::to_string(image.size()) + " bytes");
  }
  if (creditsGiven && (creditsAt > image.size() || image.size() - creditsAt < creditsBytes)) {
    return Fail(input + ": --credits-at=" + std::to_string(creditsAt) + "," +
                std::to_string(creditsBytes) + " is beyond its " + std::to_string(image.size()) +
                " bytes");
  }
  // Fail early on an output that cannot be written, before the work.
  if (!host::OutputFile::Check(output, error)) return Fail(error);
  if (!recordPath.empty() && !host::OutputFile::Check(recordPath, error)) return Fail(error);

  pack::PackedCom packed;
  if (!pack::PackCom(image, memory, packed, error)) return Fail(input + ": " + error);
  std::string parts = "unpacker " + std::to_string(packed.StubBytes) + ", stream " +
                      std::to_string(packed.StreamBytes);
  if (!picturePath.empty()) {
    double pictureBits = 0;
    double allBits = 0;
    for (size_t i = 0; i < image.size(); ++i) {
      allBits += packed.BitsPerByte[i];
      if (i >= pictureAt && i < pictureAt + picture::IntroCellBytes) {
        pictureBits += packed.BitsPerByte[i];
      }
    }
    const double picture = pictureBits / 8;
    parts += ": the picture's " + std::to_string(picture::IntroCellBytes) + " bytes in about " +
             std::to_string(static_cast<long>(picture + 0.5)) + ", the other " +
             std::to_string(image.size() - picture::IntroCellBytes) + " in about " +
             std::to_string(static_cast<long>((allBits - pictureBits) / 8 + 0.5));
  }
  host::Report(stdout, "%s: %zu bytes packed from %zu (%s); it needs %u bytes of memory",
               output.c_str(), packed.File.size(), image.size(), parts.c_str(), packed.MemoryBytes);
  if (limit != 0 && packed.File.size() > limit) {
    return Fail(output + ": " + std::to_string(packed.File.size()) + " bytes, over the limit of " +
                std::to_string(limit) + " by " + std::to_string(packed.File.size() - limit) +
                "; nothing written");
  }
  if (!WriteFile(output, packed.File, error)) return Fail(error);
  if (!recordPath.empty()) {
    pack::PicturePlace place;
    place.ImageBytes = static_cast<uint32_t>(image.size());
    place.ImageCrc = pack::Crc32(image);
    place.PictureOffset = pictureAt;
    place.MemoryBytes = memory;
    place.ComBytes = static_cast<uint32_t>(packed.File.size());
    place.ComCrc = pack::Crc32(packed.File);
    place.PictureCrc =
        pack::Crc32(std::span<const uint8_t>(image).subspan(pictureAt, picture::IntroCellBytes));
    place.ModeOffset = modeAt;
    place.ModeByte = image[modeAt];
    place.CreditsOffset = creditsAt;
    place.CreditsBytes = creditsBytes;
    place.CreditsCrc =
        pack::Crc32(std::span<const uint8_t>(image).subspan(creditsAt, creditsBytes));
    place.BootCrc = pack::Crc32(boot);
    place.DosCrc = pack::Crc32(dos);
    const std::string text = pack::FormatPicturePlace(place);
    if (!WriteFile(recordPath, std::vector<uint8_t>(text.begin(), text.end()), error))
      return Fail(error);
  }
  return Done();
}
