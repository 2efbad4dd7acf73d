// embed_picture: the build step that turns the intro's picture file into the
// program's read-only bytes.
//
//   embed_picture intro-picture.bin intro_picture.cpp
//
// The file must be the 240 x 25 BinaryText picture exactly as the picture tool
// reads it (ReadIntroPictureFile); anything else is refused with a message naming
// the file and what is wrong, and nothing is written. The output is written under
// a temporary name and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/binary_text/binary_text.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "embed_picture: %s\n", message.c_str());
  return 1;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out, std::string& error) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    close(fd);
    return false;
  }
  // On the heap: emscripten's default stack (64 KB from 3.1.27 on) holds no
  // such buffer.
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  close(fd);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_picture PICTURE.bin OUTPUT.cpp\n");
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadFile(input.c_str(), bytes, error)) return Fail(input + ": " + error);
  uint8_t cells[picture::IntroCellBytes];
  picture::SauceRecord record;
  if (!picture::ReadIntroPictureFile(bytes.data(), bytes.size(), cells, record, error)) {
    return Fail(input + ": " + error);
  }

  std::string text = "// Generated from " + input +
                     " by embed_picture; edit the picture, not this file.\n"
                     "#include \"assets/intro_picture.h\"\n\n"
                     "// The DOS build gives it a section of its own, so that the link map\n"
                     "// shows where the program image carries it.\n"
                     "#ifdef INTRO_PICTURE_SECTION\n"
                     "__attribute__((section(\"intro_picture\")))\n"
                     "#endif\n"
                     "const uint8_t IntroPicture[IntroPictureBytes] = {\n";
  char byte[8];
  for (int i = 0; i < picture::IntroCellBytes; ++i) {
    if (i % 24 == 0) text += "  ";
    std::snprintf(byte, sizeof byte, "0x%02x,", cells[i]);
    text += byte;
    if (i % 24 == 23 || i + 1 == picture::IntroCellBytes) text += '\n';
  }
  text += "};\n\n";
  // The mode, in a section of its own too: pack sets it with the picture.
  text += std::string(
              "#ifdef INTRO_PICTURE_SECTION\n"
              "__attribute__((section(\"intro_picture_mode\")))\n"
              "#endif\n"
              "const uint8_t IntroPictureMode = ") +
          (picture::IceColours(record) ? "IceColours" : "0") + ";\n";

  const std::string temporary = output + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return Fail(temporary + ": " + std::strerror(errno));
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    std::remove(temporary.c_str());
    return Fail(temporary + ": write error");
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temporary.c_str());
    return Fail(output + ": " + why);
  }
  return 0;
}
