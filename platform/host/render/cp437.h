// Code page 437 characters as Unicode, for showing text cells in a terminal.
#pragma once

#include <cstdint>
#include <string>

namespace render {

// The Unicode code point that looks like character `code` of code page 437 as
// the VGA font draws it: 01h-1Fh and 7Fh are the font's symbols (smileys, card
// suits, arrows, the house), not control characters. 00h, whose glyph is blank,
// becomes U+0020 SPACE so that a terminal shows it as the screen does; FFh,
// also blank, is U+00A0 NO-BREAK SPACE. Everything returned is printable.
char32_t Cp437ToUnicode(uint8_t code);

// Appends code point `c` to `out` as UTF-8; Utf8 gives it alone.
void AppendUtf8(std::string& out, char32_t c);
std::string Utf8(char32_t c);

}  // namespace render
