/*
 * Turns a 0xRRGGBB colour into the SGR parameters for a terminal of a given depth. AppendSgrColour
 * picks the path by depth: components written out as they are, or an index found by least squared
 * RGB distance. Nothing is kept between calls, and bits above the low 24 are ignored.
 */
#include "platform/host/render/terminal_colour.h"

#include <cstdlib>
#include <cstring>

namespace render {

ColourDepth ColourDepthFromEnvironment(const char* colorterm) {
  // The match is exact and case-sensitive; a null pointer or any other text gives 256 colours.
  if (colorterm &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0))
    return ColourDepth::TrueColour;
  return ColourDepth::Palette256;
}

int Nearest256(uint32_t rgb) {
  static constexpr int Levels[6] = {0, 95, 135, 175, 215, 255};
  const int c[3] = {static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                    static_cast<int>(rgb & 0xFF)};
  auto distance = [&c](int r, int g, int b) {
    return (c[0] - r) * (c[0] - r) + (c[1] - g) * (c[1] - g) + (c[2] - b) * (c[2] - b);
  };
  int cube[3];
  // Squared distance adds up per component, so the nearest level of each one gives the nearest
  // cube colour.
  for (int i = 0; i < 3; ++i) {
    int best = 0;
    for (int l = 1; l < 6; ++l)
      if (std::abs(Levels[l] - c[i]) < std::abs(Levels[best] - c[i])) best = l;
    cube[i] = best;
  }
  int bestIndex = 16 + 36 * cube[0] + 6 * cube[1] + cube[2];
  int bestDistance = distance(Levels[cube[0]], Levels[cube[1]], Levels[cube[2]]);
  // A grey must be strictly nearer to replace the cube's colour: 0x808080 finds cube index 102 at
  // distance 147, then grey 244 (level 128) at 0.
  for (int g = 0; g < 24; ++g) {
    const int level = 8 + 10 * g;
    const int d = distance(level, level, level);
    if (d < bestDistance) {
      bestDistance = d;
      bestIndex = 232 + g;
    }
  }
  return bestIndex;
}

int NearestAnsi(uint32_t rgb, int count) {
  // ANSI's black, red, green, yellow, blue, magenta, cyan, white (and bright)
  // as the PC's colours 0, 4, 2, 6, 1, 5, 3, 7 (and 8-15) show them.
  static constexpr uint32_t Ansi[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                        0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                        0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};
  // Starts above the largest distance, 3 x 255 x 255 = 195,075; on a tie the lower index stays.
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 16; ++i) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = static_cast<int>(rgb >> shift & 0xFF),
                b = static_cast<int>(Ansi[i] >> shift & 0xFF);
      d += (a - b) * (a - b);
    }
    if (d < bestDistance) bestDistance = d, best = i;
  }
  // Without the bright ones, their plain colour.
  return count >= 16 ? best : best % 8;
}

void AppendSgrColour(std::string& out, bool foreground, uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::Monochrome) return;
  if (depth == ColourDepth::Palette16 || depth == ColourDepth::Palette8) {
    const int n = NearestAnsi(rgb, depth == ColourDepth::Palette16 ? 16 : 8);
    // Bright red, 9, gives 91 as foreground and 101 as background; plain red, 1, gives 31 and 41.
    out += std::to_string((n < 8 ? (foreground ? 30 : 40) : (foreground ? 90 : 100)) + n % 8);
    return;
  }
  out += foreground ? "38" : "48";
  if (depth == ColourDepth::TrueColour) {
    out += ";2;" + std::to_string(rgb >> 16 & 0xFF) + ';' + std::to_string(rgb >> 8 & 0xFF) + ';' +
           std::to_string(rgb & 0xFF);
  } else {
    out += ";5;" + std::to_string(Nearest256(rgb));
  }
}

}  // namespace render
