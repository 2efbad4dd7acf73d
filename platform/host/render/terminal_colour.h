// Colours for a terminal: how many it shows and the escape parameters that ask
// for one. Shared by the intro's terminal display and the picture tool.
#pragma once

#include <cstdint>
#include <string>

namespace render {

// 24-bit colour, the 256 of xterm, the 16 or 8 of ANSI, or none at all.
enum class ColourDepth : uint8_t { TrueColour, Palette256, Palette16, Palette8, Monochrome };

// COLORTERM=truecolor or 24bit: 24-bit colour; else 256 colours.
ColourDepth ColourDepthFromEnvironment(const char* colorterm);

// The xterm 256-colour index nearest to a colour (16-255 only: the first 16
// are whatever the terminal's theme makes them).
int Nearest256(uint32_t rgb);

// The ANSI colour (0-15, or 0-7 without the bright ones) nearest to a colour,
// as the PC's 16 colours are numbered there: the nearest of those, in ANSI's
// order (a bright one as its plain colour where there are 8).
int NearestAnsi(uint32_t rgb, int count);

// Appends the SGR parameters that set the foreground (38) or background (48) to
// `rgb` (0xRRGGBB): "38;2;R;G;B" in 24-bit colour, "38;5;N" (Nearest256) in 256,
// "3N"/"4N" (and "9N"/"10N" for the bright ones) in 16 or 8 (NearestAnsi);
// nothing without colours.
void AppendSgrColour(std::string& out, bool foreground, uint32_t rgb, ColourDepth depth);

}  // namespace render
