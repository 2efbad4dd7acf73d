// unpack_check: the packed files of the unpacking tests in DOSBox, and the
// judging of what they wrote (run_unpack.sh runs it).
//
//   unpack_check cases DUMP.COM INTRO-UNPACKED.COM DIR
//       Writes each case's image, DUMP.COM's code with data after it, as
//       NAMEU.COM and packed as NAME.COM (see Cases).
//   unpack_check compare DIR
//       For each case, NAME.DAT (what the packed file wrote, see dump.S) must
//       equal NAMEU.DAT (what the image wrote, started by DOS itself): the
//       registers and flags at entry, the word at the top of the stack, the
//       PSP, and the image, which must be NAMEU.COM's bytes.
//   unpack_check low-memory DIR
//       From LOWU.DAT (TINYU.COM started with little memory) the paragraphs
//       DOS gave: writes the TINY image packed to need just those (LOWFT.COM)
//       and one more (LOWSH.COM).
//   unpack_check low-memory-result DIR
//       LOWFT.COM must have run as TINYU.COM did (LOWFT.DAT equals
//       LOWU.DAT); LOWSH.COM must have said only that there is not enough
//       memory (LOWSH.TXT), written nothing and ended with exit code 1
//       (E1.TXT, E2.TXT: the batch file's IF ERRORLEVEL 1 and 2).
//
// Prints what it found; exit code 0 when everything holds, 1 when something
// does not, 2 for bad arguments or unreadable files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "lib/files/output_file.h"
#include "lib/pack/pack.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

constexpr size_t RecordBytes = 50;
constexpr size_t PspBytes = 256;
constexpr size_t ImageBytesAt = 2;  // DUMP.COM's word with its image's size

int Usage() {
  std::fprintf(stderr,
               "usage: unpack_check cases DUMP.COM INTRO-UNPACKED.COM DIR\n"
               "       unpack_check compare|low-memory|low-memory-result DIR\n");
  return 2;
}

bool Read(const fs::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool Write(const fs::path& path, const Bytes& bytes) {
  host::OutputFile file;
  std::string error;
  if (file.Open(path.string(), error)) {
    std::fwrite(bytes.data(), 1, bytes.size(), file.Stream());
    if (file.Commit(error)) return true;
  }
  std::fprintf(stderr, "unpack_check: %s\n", error.c_str());
  return false;
}

Bytes Noise(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// The cases: DUMP.COM's code alone; with the intro after it; with runs up to
// near the largest image the packer takes; with noise, the same; with runs
// and noise in turn.
struct Case {
  const char* Name;
  Bytes Data;
};

std::vector<Case> Cases(const Bytes& intro) {
  Bytes mixed;
  for (int i = 0; i < 40; ++i) {
    mixed.insert(mixed.end(), 200 + 13 * i, static_cast<uint8_t>(i));
    const Bytes noise = Noise(120, static_cast<uint32_t>(i));
    mixed.insert(mixed.end(), noise.begin(), noise.end());
  }
  return {{"TINY", {}},
          {"IMAGE", intro},
          {"RUNS", Bytes(62000, 0xDB)},
          {"NOISE", Noise(31000, 1)},
          {"MIXED", mixed}};
}

bool Pack(const fs::path& dir, const std::string& name, const Bytes& image, uint32_t programBytes) {
  pack::PackedCom packed;
  std::string error;
  if (!pack::PackCom(image, programBytes, packed, error)) {
    std::fprintf(stderr, "unpack_check: %s: %s\n", name.c_str(), error.c_str());
    return false;
  }
  return Write(dir / (name + ".COM"), packed.File);
}

Bytes TinyImage(const Bytes& dump) {
  Bytes image = dump;
  image[ImageBytesAt] = static_cast<uint8_t>(image.size());
  image[ImageBytesAt + 1] = static_cast<uint8_t>(image.size() >> 8);
  return image;
}

int MakeCases(const fs::path& dumpPath, const fs::path& introPath, const fs::path& dir) {
  Bytes dump, intro;
  if (!Read(dumpPath, dump) || dump.size() < 8 || !Read(introPath, intro)) {
    std::fprintf(stderr, "unpack_check: cannot read %s or %s\n", dumpPath.c_str(),
                 introPath.c_str());
    return 2;
  }
  for (const Case& c : Cases(intro)) {
    Bytes image = dump;
    image.insert(image.end(), c.Data.begin(), c.Data.end());
    image = TinyImage(image);
    if (!Write(dir / (std::string(c.Name) + "U.COM"), image) || !Pack(dir, c.Name, image, 0)) {
      return 2;
    }
    std::printf("%s: %zu bytes, packed in %s.COM\n", c.Name, image.size(), c.Name);
  }
  return 0;
}

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// What differs between two dumps, in words a reader can follow.
std::vector<std::string> Differences(const Bytes& want, const Bytes& got) {
  std::vector<std::string> found;
  if (want.size() != got.size()) {
    found.push_back(std::to_string(got.size()) + " bytes, not " + std::to_string(want.size()));
    return found;
  }
  // The record: CS GS FS SS ES DS, then EDI ESI EBP ESP EBX EDX ECX EAX, EFLAGS,
  // the word at the top of the stack.
  struct Field {
    const char* Name;
    size_t At, Bytes;
  };
  const Field fields[] = {{"CS", 0, 2},      {"GS", 2, 2},
                          {"FS", 4, 2},      {"SS", 6, 2},
                          {"ES", 8, 2},      {"DS", 10, 2},
                          {"EDI", 12, 4},    {"ESI", 16, 4},
                          {"EBP", 20, 4},    {"ESP", 24, 4},
                          {"EBX", 28, 4},    {"EDX", 32, 4},
                          {"ECX", 36, 4},    {"EAX", 40, 4},
                          {"EFLAGS", 44, 4}, {"the word at the top of the stack", 48, 2}};
  auto value = [](const Bytes& b, size_t at, size_t n) {
    uint32_t v = 0;
    for (size_t i = n; i-- > 0;) v = v << 8 | b[at + i];
    return v;
  };
  for (const Field& f : fields) {
    const uint32_t w = value(want, f.At, f.Bytes);
    const uint32_t g = value(got, f.At, f.Bytes);
    if (w != g) {
      const int digits = static_cast<int>(f.Bytes * 2);
      found.push_back(std::string(f.Name) + " " + Hex(g, digits) + "h, not " + Hex(w, digits) +
                      "h");
    }
  }
  for (size_t i = RecordBytes; i < want.size(); ++i) {
    if (want[i] != got[i]) {
      const size_t at = i - RecordBytes;
      found.push_back(at < PspBytes
                          ? "the PSP at " + Hex(static_cast<uint32_t>(at), 2) + "h"
                          : "the image at " + Hex(static_cast<uint32_t>(at - PspBytes + 0x100), 4) +
                                "h");
      break;
    }
  }
  return found;
}

bool Same(const fs::path& dir, const std::string& want, const std::string& got) {
  Bytes a, b;
  if (!Read(dir / (want + ".DAT"), a)) {
    std::printf("FAILED: no %s.DAT: the unpacked image did not run\n", want.c_str());
    return false;
  }
  if (!Read(dir / (got + ".DAT"), b)) {
    std::printf("FAILED: no %s.DAT: the packed file did not run\n", got.c_str());
    return false;
  }
  const std::vector<std::string> differences = Differences(a, b);
  for (const std::string& d : differences) {
    std::printf("FAILED: %s.DAT against %s.DAT: %s\n", got.c_str(), want.c_str(), d.c_str());
  }
  return differences.empty();
}

int Compare(const fs::path& dir) {
  bool ok = true;
  for (const Case& c : Cases({})) {
    const std::string name = c.Name;
    Bytes image, dump;
    if (!Read(dir / (name + "U.COM"), image)) return 2;
    const bool same = Same(dir, name + "U", name);
    ok = ok && same;
    if (Read(dir / (name + "U.DAT"), dump) &&
        !std::equal(image.begin(), image.end(), dump.begin() + RecordBytes + PspBytes,
                    dump.end())) {
      std::printf("FAILED: %sU.DAT does not hold %sU.COM's image\n", name.c_str(), name.c_str());
      ok = false;
    } else if (same) {
      std::printf(
          "%s: unpacked to the %zu bytes of its image, with the registers, flags, stack "
          "and PSP that DOS gave the image itself\n",
          name.c_str(), image.size());
    }
  }
  return ok ? 0 : 1;
}

int LowMemory(const fs::path& dir) {
  Bytes dump, tiny;
  if (!Read(dir / "LOWU.DAT", dump) || dump.size() < RecordBytes + PspBytes) {
    std::printf("FAILED: no LOWU.DAT: TINYU.COM did not run with little memory\n");
    return 1;
  }
  if (!Read(dir / "TINYU.COM", tiny)) return 2;
  const uint32_t cs = dump[0] | dump[1] << 8;
  const uint32_t top = dump[RecordBytes + 2] | dump[RecordBytes + 3] << 8;
  const uint32_t paragraphs = top - cs;
  if (top <= cs || paragraphs >= 0x1000) {
    std::printf("FAILED: TINYU.COM was given %u paragraphs, not less than 64 KB\n", paragraphs);
    return 1;
  }
  std::printf("TINYU.COM was given %u paragraphs\n", paragraphs);
  return Pack(dir, "LOWFT", tiny, paragraphs * 16) && Pack(dir, "LOWSH", tiny, paragraphs * 16 + 16)
             ? 0
             : 2;
}

int LowMemoryResult(const fs::path& dir) {
  bool ok = Same(dir, "LOWU", "LOWFT");
  if (ok) std::printf("LOWFT: ran in just the memory it asks for\n");
  Bytes said, e1, e2;
  if (fs::exists(dir / "LOWSH.DAT")) {
    std::printf("FAILED: LOWSH.COM ran with less memory than it asks for\n");
    ok = false;
  }
  Read(dir / "LOWSH.TXT", said);
  const std::string text(said.begin(), said.end());
  if (text != "Not enough memory\r\n") {
    std::printf("FAILED: LOWSH.COM said '%s', not 'Not enough memory'\n", text.c_str());
    ok = false;
  }
  if (!Read(dir / "E1.TXT", e1) || !Read(dir / "E2.TXT", e2) || e1.empty() || !e2.empty()) {
    std::printf("FAILED: LOWSH.COM did not end with exit code 1\n");
    ok = false;
  }
  if (ok) std::printf("LOWSH: one paragraph short, it said so and ended with exit code 1\n");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "cases") return MakeCases(args[1], args[2], args[3]);
  if (args.size() != 2) return Usage();
  if (args[0] == "compare") return Compare(args[1]);
  if (args[0] == "low-memory") return LowMemory(args[1]);
  if (args[0] == "low-memory-result") return LowMemoryResult(args[1]);
  return Usage();
}
