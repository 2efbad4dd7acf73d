// The artist's own credit lines, which the intro prints after a full run in
// place of its own (silkscroll --credits, silkscroll-picture pack --credits, the
// page): a text file of one or two lines of code page 437 text.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace picture {

constexpr size_t CreditLineColumns = 80;
using CreditLines = std::array<std::string, 2>;

// Reads a credits file's bytes: one or two lines, each ended by LF or CR LF
// (the last one's end may be left out), each at most 80 characters of code
// page 437 (any byte from 20h up; none of the control bytes 00h-1Fh). A single
// line leaves the second empty. Anything else is refused: false with a message
// naming the line and what is wrong (without the file's name).
bool ReadCreditLines(std::string_view bytes, CreditLines& lines, std::string& error);

}  // namespace picture
