// The intro picture's text source and its BinaryText form.
//
// The source (assets/picture/intro-picture.txt) holds the picture as two layers of
// 25 rows by 240 symbols: a character layer and an attribute layer, each with a
// legend that says which code or attribute every symbol stands for. The tool turns
// it into assets/intro-picture.bin: the 12,000 cell bytes, an end-of-file byte and
// a SAUCE record that lets ANSI-art editors open the picture at its width.
// assets/README.md describes the source format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/binary_text/binary_text.h"

namespace picture {

constexpr int Columns = IntroColumns;      // 240
constexpr int Rows = IntroRows;            // 25
constexpr int CellBytes = IntroCellBytes;  // 12,000
constexpr int BinaryTextBytes = CellBytes + 1 + SauceBytes;

// The SAUCE fields the source sets; the others are fixed for a 240-column
// BinaryText picture (DataType 5, FileType 120, 8-pixel letter spacing, "IBM VGA").
// Text fields hold printable ASCII only.
struct SauceInfo {
  std::string Title;   // up to 35 characters
  std::string Author;  // up to 20
  std::string Group;   // up to 20
  std::string Date;    // YYYYMMDD
};

struct Picture {
  std::array<uint8_t, CellBytes> Cells{};  // row-major character/attribute pairs
  SauceInfo Sauce;

  uint8_t Char(int row, int column) const { return Cells[(row * Columns + column) * 2]; }
  uint8_t Attr(int row, int column) const { return Cells[(row * Columns + column) * 2 + 1]; }
};

// Where a source keeps its layers, and its legends in the order they are written.
struct SourceLayout {
  std::vector<std::pair<char32_t, uint8_t>> Glyphs, Colours;
  int CharacterLines[Rows] = {};  // line number (from 1) of each row of [characters]
  int AttributeLines[Rows] = {};
};

// Parses a source text (a UTF-8 byte-order mark before it is skipped). `name`
// is used in messages. On failure returns false and sets `error` to
// "name:line: what is wrong".
bool ParseSource(std::string_view text, const std::string& name, Picture& out, std::string& error,
                 SourceLayout* layout = nullptr);

// Rewrites the rows of both layers of `source` so that it makes `picture`'s cells,
// keeping every other line (legends, comments, [sauce]) as it is. Each code and
// attribute is written with the first symbol its legend gives it. Fails when the
// legends have no symbol for some: each such value once, at the first cell that
// has it, with a legend line to add whose symbol is free (one the legend does
// not list, nor another suggestion and, for [glyphs], that the character layer
// does not use as itself), all in one message.
bool RewriteLayers(std::string_view source, const std::string& name, const Picture& picture,
                   std::string& out, std::string& error);

// The SAUCE record the source's picture gets.
SauceRecord RecordOf(const SauceInfo& sauce);

// The .bin file: the cells, 1Ah, the SAUCE record.
std::vector<uint8_t> EncodeBinaryText(const Picture& picture);

// Reads the cells (and the SAUCE text fields) back from a .bin file's bytes, as
// strictly as the build step that embeds the picture (ReadIntroPictureFile): what
// EncodeBinaryText writes, optionally with a SAUCE comment block. On failure
// returns false with "name: what is wrong".
bool DecodeBinaryText(const std::vector<uint8_t>& bytes, const std::string& name, Picture& out,
                      std::string& error);

// Loads the intro's picture from a source (.txt) or a BinaryText file (any other
// name), both held to 240 x 25.
bool LoadPicture(const std::string& path, Picture& out, std::string& error);

// The most a picture file read by the tool may hold: far beyond any real one
// (the widest picture, 4096 columns, of 2048 rows), so that a device such as
// /dev/zero or a runaway file is refused instead of filling the memory.
constexpr size_t MaxPictureFileBytes = size_t{16} << 20;

// Whole-file helpers. ReadWholeFile refuses what is not a file's contents (a
// directory) and more than MaxPictureFileBytes. WriteFileAtomically writes
// through host::OutputFile: a regular file under a temporary name beside
// `path`, renamed into place, so that a failure leaves `path` as it was; a
// device or FIFO directly; a link followed.
bool ReadWholeFile(const std::string& path, std::string& out, std::string& error);
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error);

}  // namespace picture
