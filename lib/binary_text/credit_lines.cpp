/*
 * Cuts the text at each LF and checks line by line, stopping at the first one refused; the
 * caller's lines are replaced only when the whole text has passed.
 */
#include "lib/binary_text/credit_lines.h"

namespace picture {

namespace {

std::string Hex(unsigned char value) {
  const char digits[] = "0123456789abcdef";
  return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

}  // namespace

bool ReadCreditLines(std::string_view bytes, CreditLines& lines, std::string& error) {
  CreditLines read;
  size_t count = 0;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    // Without an LF the rest is taken whole; npos + 1 would be 0, remove nothing and keep the loop
    // running.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // A CR is dropped only before an LF; one closing an unended last line is refused as 0Dh.
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    const std::string which = "line " + std::to_string(count + 1);
    if (count == read.size()) {
      error = "more than two lines; the intro prints two credit lines";
      return false;
    }
    if (line.size() > CreditLineColumns) {
      error = which + " is " + std::to_string(line.size()) +
              " characters; a credit line is at most " + std::to_string(CreditLineColumns) +
              " (one screen row)";
      return false;
    }
    for (size_t i = 0; i < line.size(); ++i) {
      // Where char is signed, bytes from 80h up would otherwise be negative and pass for control
      // bytes.
      const auto byte = static_cast<unsigned char>(line[i]);
      if (byte < 0x20) {
        error = which + ", column " + std::to_string(i + 1) + ": the control byte " + Hex(byte) +
                "; a credit line is code page 437 text (20h and up)";
        return false;
      }
    }
    read[count++] = std::string(line);
  }
  // Only an empty file has count 0; a lone LF is one empty line and is accepted.
  if (count == 0) {
    error = "no credit line (one or two lines of text)";
    return false;
  }
  lines = read;
  return true;
}

}  // namespace picture
