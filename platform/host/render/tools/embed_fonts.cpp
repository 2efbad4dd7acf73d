// Build step: turns console-data's fonts into the renderer's embedded fonts.
//
//   embed_fonts OUTPUT.cpp VGA.psf.gz EGA.psf.gz EGA_PATCH.psf.gz
//
// VGA: default8x16, the VGA font in code page 437 order. EGA: cp865-8x14, which
// is code page 437 but for 9Bh (o slash), 9Dh (O slash) and AFh (currency sign);
// those three are taken from EGA_PATCH (cp850-8x14, the same family), where code
// page 437's cent sign, yen sign and right guillemet sit at BDh, BEh and AFh.
// The output is written under a temporary name and renamed, so a failed run
// leaves no half-written file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/host/render/psf.h"

namespace {

struct GlyphPatch {
  int To;
  int From;
};
constexpr GlyphPatch EgaPatches[] = {{0x9B, 0xBD}, {0x9D, 0xBE}, {0xAF, 0xAF}};

std::string CppString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void WriteFont(std::ostream& out, const char* name, const render::Font& font) {
  out << "constexpr Font " << name << " = {" << font.Height << ", {\n";
  for (int glyph = 0; glyph < 256; ++glyph) {
    out << "  {";
    for (int row = 0; row < 32; ++row) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", font.Glyphs[glyph][row]);
      out << (row != 0 ? "," : "") << hex;
    }
    out << "},\n";
  }
  out << "}};\n\n";
}

bool Load(const char* path, int height, render::Font& font) {
  std::string error;
  if (!render::LoadPsfFont(path, font, error)) {
    std::fprintf(stderr, "embed_fonts: %s\n", error.c_str());
    return false;
  }
  if (font.Height != height) {
    std::fprintf(stderr, "embed_fonts: %s: glyphs are %d rows high, expected %d\n", path,
                 font.Height, height);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: embed_fonts OUTPUT.cpp VGA.psf.gz EGA.psf.gz EGA_PATCH.psf.gz\n");
    return 2;
  }
  const std::string output = argv[1];
  render::Font vga, ega, egaPatch;
  if (!Load(argv[2], 16, vga) || !Load(argv[3], 14, ega) || !Load(argv[4], 14, egaPatch)) return 1;
  for (const GlyphPatch& patch : EgaPatches)
    for (int row = 0; row < 32; ++row) ega.Glyphs[patch.To][row] = egaPatch.Glyphs[patch.From][row];

  std::ostringstream text;
  text << "// Made by embed_fonts from console-data's fonts; not to be edited.\n"
       << "#include \"platform/host/render/renderer.h\"\n\n"
       << "namespace render {\n\nnamespace {\n\n";
  WriteFont(text, "EmbeddedVgaFont", vga);
  WriteFont(text, "EmbeddedEgaFont", ega);
  text << "constexpr FontSources Sources = {" << CppString(argv[2]) << ", " << CppString(argv[3])
       << ", " << CppString(argv[4]) << "};\n\n"
       << "}  // namespace\n\n"
       << "const Font& VgaFont() { return EmbeddedVgaFont; }\n"
       << "const Font& EgaFont() { return EmbeddedEgaFont; }\n"
       << "const FontSources& EmbeddedFontSources() { return Sources; }\n\n"
       << "}  // namespace render\n";

  const std::string temporary = output + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text.str();
    file.close();
    if (!file) {
      std::fprintf(stderr, "embed_fonts: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::perror(("embed_fonts: cannot rename to " + output).c_str());
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
