// Writes a 240 x 25 BinaryText test pattern with its SAUCE record.
//
// Rows 0 to 2 give each column's number (hundreds, tens, units); below them every
// column has a colour of its own and a left half block, so that a one-pixel shift
// of the view shows. Used as a test fixture and as a stand-in picture.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/signals.h"
#include "lib/files/standard_streams.h"

int main(int argc, char** argv) {
  host::OpenStandardStreams("test_pattern");
  host::signals::Install();
  if (argc != 2) {
    host::Report(stderr, "usage: test_pattern OUT.bin");
    return 2;
  }
  constexpr int columns = 240, rows = 25;
  std::vector<unsigned char> out(columns * rows * 2);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      unsigned char ch, attr;
      if (r < 3) {
        const int digit = r == 0 ? c / 100 : r == 1 ? (c / 10) % 10 : c % 10;
        ch = static_cast<unsigned char>('0' + digit);
        attr = (c % 10 == 0) ? 0x1F : 0x07;
      } else if (r == 24) {
        ch = (c % 2) ? 0xDB : 0xB1;
        attr = static_cast<unsigned char>(1 + c % 15);
      } else {
        ch = 0xDD;  // left half block
        attr = static_cast<unsigned char>(((c / 16) % 7 + 1) << 4 | ((c + r) % 15 + 1));
      }
      out[(r * columns + c) * 2] = ch;
      out[(r * columns + c) * 2 + 1] = attr;
    }
  }
  out.push_back(0x1A);
  unsigned char sauce[128] = {};
  std::memcpy(sauce, "SAUCE00", 7);
  std::memcpy(sauce + 7, "Column test pattern", 19);
  std::memset(sauce + 7 + 19, ' ', 35 - 19);
  std::memset(sauce + 42, ' ', 40);
  std::memcpy(sauce + 82, "20261222", 8);
  const unsigned size = columns * rows * 2;
  for (int i = 0; i < 4; ++i) sauce[90 + i] = static_cast<unsigned char>(size >> (8 * i));
  sauce[94] = 5;      // BinaryText
  sauce[95] = 120;    // 240 columns
  sauce[105] = 0x02;  // 8-pixel letter spacing
  std::memcpy(sauce + 106, "IBM VGA", 7);
  out.insert(out.end(), sauce, sauce + 128);
  host::OutputFile file;
  std::string error;
  if (!file.Open(argv[1], error)) {
    host::Report(stderr, "test_pattern: %s", error.c_str());
    return 1;
  }
  if (std::fwrite(out.data(), 1, out.size(), file.Stream()) != out.size()) {
    error = std::string(argv[1]) + ": " + std::strerror(errno);
    file.Abandon();
  } else if (file.Commit(error)) {
    return host::CloseStandardOutput("test_pattern") ? 0 : 1;
  }
  host::Report(stderr, "test_pattern: %s", error.c_str());
  return 1;
}
