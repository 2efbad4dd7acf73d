/*
 * Loads PSF1 console fonts through zlib, which passes uncompressed files through unchanged. The
 * whole file is first read into memory; header, glyph height and length are then checked in that
 * order, so that the glyph copy stays in bounds. The Unicode table is parsed last and only on
 * request, so an error there returns false with the font already replaced.
 */
#include "platform/host/render/psf.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace render {

namespace {

// PSF1: magic 36h 04h, a mode byte (bit 0: 512 glyphs), the glyph height in
// bytes (one byte per row of 8 dots), then the glyphs, then an optional table
// of Unicode values.
constexpr uint8_t PsfMagic0 = 0x36;
constexpr uint8_t PsfMagic1 = 0x04;
constexpr int PsfHeaderBytes = 4;
constexpr uint8_t PsfMode512 = 0x01;
constexpr uint8_t PsfModeHasTable = 0x02;
// Neither marker is a valid character in Unicode, so they cannot be confused with a listed code
// point.
constexpr uint16_t PsfSequenceStart = 0xFFFE;
constexpr uint16_t PsfGlyphEnd = 0xFFFF;

bool ReadAll(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  // gzopen can fail without setting errno; zero then selects the generic text.
  errno = 0;
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": " + (errno != 0 ? std::strerror(errno) : "cannot open");
    return false;
  }
  uint8_t buffer[16384];
  for (;;) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      int code = 0;
      const char* message = gzerror(file, &code);
      // Z_ERRNO means the file system failed and errno has the cause. The text is copied before
      // gzclose, which frees zlib's message.
      error = path + ": " + (code == Z_ERRNO ? std::strerror(errno) : message);
      gzclose(file);
      return false;
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
    // Counts decompressed bytes, so a small file that expands enormously stops within one buffer
    // of the limit.
    if (data.size() > (1u << 20)) {
      error = path + ": larger than any console font (over 1 MiB)";
      gzclose(file);
      return false;
    }
  }
  gzclose(file);
  return true;
}

}  // namespace

bool LoadPsfFont(const std::string& path, Font& font, std::string& error,
                 std::vector<std::vector<char32_t>>* unicode) {
  std::vector<uint8_t> data;
  if (!ReadAll(path, data, error)) return false;
  if (data.size() < PsfHeaderBytes || data[0] != PsfMagic0 || data[1] != PsfMagic1) {
    error = path + ": not a PSF version 1 font (no 36h 04h at the start)";
    return false;
  }
  const int height = data[3];
  // 32 rows is all that Font::Glyphs holds per character.
  if (height < 1 || height > 32) {
    error = path + ": glyph height " + std::to_string(height) + " is outside 1-32";
    return false;
  }
  const int glyphs = (data[2] & PsfMode512) != 0 ? 512 : 256;
  // Covers all 512 glyphs even though 256 are loaded, because the table follows the last one: at
  // height 16 it starts at 4 + 8192 = 8196.
  const size_t glyphBytes = static_cast<size_t>(glyphs) * height;
  if (data.size() < PsfHeaderBytes + glyphBytes) {
    error = path + ": truncated (" + std::to_string(data.size()) + " bytes, " +
            std::to_string(glyphs) + " glyphs of " + std::to_string(height) + " rows need " +
            std::to_string(PsfHeaderBytes + glyphBytes) + ")";
    return false;
  }
  font = Font{};
  font.Height = height;
  for (int glyph = 0; glyph < 256; ++glyph)
    std::memcpy(font.Glyphs[glyph], &data[PsfHeaderBytes + static_cast<size_t>(glyph) * height],
                static_cast<size_t>(height));
  if (unicode == nullptr) return true;
  unicode->assign(256, {});
  if ((data[2] & PsfModeHasTable) == 0) return true;
  // Per glyph: single code points, then optional sequences each led by FFFEh,
  // ended by FFFFh; all 16-bit little-endian. Sequences are skipped.
  size_t at = PsfHeaderBytes + glyphBytes;
  // Entries carry no index, only their order, so each must be read through to its end marker to
  // find the next.
  for (int glyph = 0; glyph < 256; ++glyph) {
    bool inSequence = false;
    for (;;) {
      if (at + 2 > data.size()) {
        error =
            path + ": the Unicode table ends inside glyph " + std::to_string(glyph) + "'s entry";
        return false;
      }
      const uint16_t value = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
      at += 2;
      if (value == PsfGlyphEnd) break;
      // Stays set until the glyph ends: 0041h, FFFEh, 0065h, 0301h, FFFFh records only 0041h.
      if (value == PsfSequenceStart) inSequence = true;
      if (!inSequence) (*unicode)[glyph].push_back(value);
    }
  }
  return true;
}

}  // namespace render
