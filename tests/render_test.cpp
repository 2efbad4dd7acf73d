// The text-mode renderer: fonts, cell addressing, panning, 9-dot characters,
// blinking, the cursor, blanking, colours and PNG output.
#include <dirent.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/simd.h"
#include "tests/support/scratch.h"

namespace {

using render::Image;

// Colours are 0xRRGGBB with the top byte zero, the form in which the rendered image's pixels are
// compared below.
constexpr uint32_t Black = 0x000000, Blue = 0x0000AA, Green = 0x00AA00, Cyan = 0x00AAAA,
                   Red = 0xAA0000, Magenta = 0xAA00AA, Brown = 0xAA5500, LightGrey = 0xAAAAAA,
                   DarkGrey = 0x555555, LightBlue = 0x5555FF, LightGreen = 0x55FF55,
                   LightCyan = 0x55FFFF, LightRed = 0xFF5555, LightMagenta = 0xFF55FF,
                   Yellow = 0xFFFF55, White = 0xFFFFFF;
// Indexed by the four-bit colour number of an attribute: bit 0 is blue, bit 1 green, bit 2 red and
// bit 3 intensity. Entry 6 breaks the pattern, being brown (AA5500) and not AAAA00.
constexpr uint32_t Standard[16] = {
    Black,    Blue,      Green,      Cyan,      Red,      Magenta,      Brown,  LightGrey,
    DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White};

// The 32768 bytes are 16384 cells of two bytes, the character first and then its attribute. Cell
// numbers wrap at 16384, which the tests with a start address near the end depend on.
struct TextMemory {
  std::vector<uint8_t> Bytes = std::vector<uint8_t>(32768, 0);
  // `cell` must be below 16384, as the index is not checked. Cell 5 takes bytes 10 and 11.
  void Put(unsigned cell, uint8_t character, uint8_t attribute) {
    Bytes[2 * cell] = character;
    Bytes[2 * cell + 1] = attribute;
  }
  void Fill(uint8_t character, uint8_t attribute) {
    for (unsigned cell = 0; cell < 16384; ++cell) Put(cell, character, attribute);
  }
};

// Mode 03h as the BIOS sets it, with the cursor switched off and frame 1 shown.
pc::FrameRecord Mode03(int charWidth = 8) {
  pc::FrameRecord frame;
  frame.Number = 1;
  frame.CharWidth = static_cast<uint8_t>(charWidth);
  std::copy(std::begin(render::DefaultPalette), std::end(render::DefaultPalette), frame.Palette);
  // Bit 5 of the cursor start switches the cursor off, so tests that want a cursor overwrite this
  // field. ModeControl and Panning keep the record's own defaults, and tests that depend on other
  // values set them.
  frame.CursorStart = 0x20;
  return frame;
}

// Gives a new image for each call, so a test can keep one rendering and compare a later one with
// it.
Image Render(const pc::FrameRecord& frame, const TextMemory& memory) {
  Image image;
  render::RenderFrame(frame, memory.Bytes.data(), image);
  return image;
}

// Blink off, every cell a space whose background (0-15) tells which cell it is:
// neighbours, the rows above and below and cell 0 against 16383 all differ.
uint8_t CellColour(unsigned cell) { return static_cast<uint8_t>((cell * 5 + cell / 16) % 16); }
// With pitch 80, cells one row apart differ by 5 modulo 16 (400 + 5); with pitch 240 by 15 (1200 +
// 15). Cell 16383 gives 10 against 0 for cell 0. The colour sits in the attribute's high four
// bits, so it shows in full just when blink is off.
TextMemory NumberedCells() {
  TextMemory memory;
  for (unsigned cell = 0; cell < 16384; ++cell)
    memory.Put(cell, ' ', static_cast<uint8_t>(CellColour(cell) << 4));
  return memory;
}

// Bit 7 of a row byte is the leftmost dot. The row 1Fh, for example, sets dots 3 to 7. `dot` must
// be 0 to 7: the ninth column of 9-dot characters isn't in the font and has to be worked out by
// the caller.
bool GlyphDot(const render::Font& font, uint8_t character, int row, int dot) {
  return ((font.Glyphs[character][row] >> (7 - dot)) & 1) != 0;
}

// ---- Fonts ------------------------------------------------------------------

TEST(RenderFont, FullBlockIsAllOnesAndBlankGlyphsAreEmpty) {
  for (const render::Font* font : {&render::VgaFont(), &render::EgaFont()}) {
    // Each glyph has room for 32 rows whatever the font's height, so the rows past Height are
    // checked as well: they must be zero even for the full block.
    for (int row = 0; row < 32; ++row) {
      SCOPED_TRACE(row);
      EXPECT_EQ(font->Glyphs[0xDB][row], row < font->Height ? 0xFF : 0x00);
      EXPECT_EQ(font->Glyphs[0x00][row], 0x00);
      EXPECT_EQ(font->Glyphs[0x20][row], 0x00);
    }
  }
  EXPECT_EQ(render::VgaFont().Height, 16);
  EXPECT_EQ(render::EgaFont().Height, 14);
}

TEST(RenderFont, SpotRowsMatchTheBiosTables) {
  // Rows read off the VGA BIOS's 8 x 16 and 8 x 14 tables.
  const uint8_t vgaA[16] = {0,    0,    0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                            0xC6, 0xC6, 0xC6, 0xC6, 0,    0,    0,    0};
  const uint8_t egaA[14] = {0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0, 0, 0};
  // The VGA's zero is round with a dot in it; the EGA's is slashed.
  const uint8_t vgaZero[16] = {0,    0,    0x3C, 0x66, 0xC3, 0xC3, 0xDB, 0xDB,
                               0xC3, 0xC3, 0x66, 0x3C, 0,    0,    0,    0};
  const uint8_t egaZero[14] = {0, 0, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0, 0, 0};
  // The size of the expected array limits the comparison to the font's real rows, 16 here and 14
  // for the EGA font.
  EXPECT_EQ(0, std::memcmp(render::VgaFont().Glyphs['A'], vgaA, sizeof vgaA));
  EXPECT_EQ(0, std::memcmp(render::EgaFont().Glyphs['A'], egaA, sizeof egaA));
  EXPECT_EQ(0, std::memcmp(render::VgaFont().Glyphs['0'], vgaZero, sizeof vgaZero));
  EXPECT_EQ(0, std::memcmp(render::EgaFont().Glyphs['0'], egaZero, sizeof egaZero));
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(render::VgaFont().Glyphs[0xB1][row], row % 2 == 0 ? 0x55 : 0xAA) << row;
    // The horizontal line lies in row 7 and fills all eight dots, so that neighbouring cells join
    // into one line.
    EXPECT_EQ(render::VgaFont().Glyphs[0xC4][row], row == 7 ? 0xFF : 0x00) << row;
    // The integral's top half runs on to the foot of the cell, to meet F5h.
    EXPECT_EQ(render::VgaFont().Glyphs[0xF4][row], row < 2   ? 0x00
                                                   : row < 3 ? 0x0E
                                                   : row < 5 ? 0x1B
                                                             : 0x18)
        << row;
  }
  // The corner's arm runs from dot 3 to the right edge in row 7, the row of the horizontal line
  // C4h, so the two meet.
  EXPECT_EQ(render::VgaFont().Glyphs[0xC0][7], 0x1F);
}

TEST(RenderFont, EgaBoxDrawingAndBlocksAreCodePage437s) {
  // Shades, box drawing and blocks run through the cell's top and bottom rows
  // exactly as in the VGA font; the font of another code page would differ.
  const render::Font& vga = render::VgaFont();
  const render::Font& ega = render::EgaFont();
  for (int c = 0xB0; c <= 0xDF; ++c) {
    SCOPED_TRACE(c);
    // The fonts differ in height, so just the edge rows can be compared directly: row 0 with row
    // 0, and the last row, 13 in the EGA font, with the VGA font's 15.
    EXPECT_EQ(ega.Glyphs[c][0], vga.Glyphs[c][0]);
    EXPECT_EQ(ega.Glyphs[c][13], vga.Glyphs[c][15]);
  }
}

// A file that can't be opened gives an empty vector, just like a file with nothing in it. Callers
// that need the contents therefore assert that the result isn't empty.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n;
    // The loop ends when fread returns 0, at the end of the file or on an error; a short last
    // block is appended with the length actually read.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  return bytes;
}

// A font's 256 glyphs as the BIOS lays them out: `height` bytes each, no padding.
std::vector<uint8_t> Table(const render::Font& font) {
  std::vector<uint8_t> table;
  // Copies the first Height rows of each glyph and drops the padding up to 32, which gives 256 x
  // 16 = 4096 bytes for the VGA font and 256 x 14 = 3584 for the EGA font.
  for (const auto& glyph : font.Glyphs) table.insert(table.end(), glyph, glyph + font.Height);
  return table;
}

TEST(RenderFont, EmbeddedFontsAreTheTablesOfTheRomImage) {
  const render::FontSources& sources = render::EmbeddedFontSources();
  // The path must be absolute, so that reading the ROM doesn't depend on the directory the test is
  // started in.
  ASSERT_EQ(sources.Rom[0], '/') << sources.Rom;
  const std::vector<uint8_t> rom = ReadFileBytes(sources.Rom);
  ASSERT_FALSE(rom.empty()) << sources.Rom << " cannot be read";
  struct Case {
    const char* Name;
    const render::Font& Font;
    unsigned Offset;
  };
  for (const Case& c : {Case{"8 x 16", render::VgaFont(), sources.VgaOffset},
                        Case{"8 x 14", render::EgaFont(), sources.EgaOffset}}) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> table = Table(c.Font);
    // This has to be a fatal check: the comparison below reads table.size() bytes from the offset
    // on and would run past the end of a shorter image.
    ASSERT_LE(c.Offset + table.size(), rom.size());
    EXPECT_TRUE(std::equal(table.begin(), table.end(), rom.begin() + c.Offset));
    // Nowhere else in the image: the offset is the table's, not a copy's.
    const auto first = std::search(rom.begin(), rom.end(), table.begin(), table.end());
    // The search starts at the beginning of the image, so an earlier copy of the table would show
    // up here as a smaller offset.
    EXPECT_EQ(static_cast<size_t>(first - rom.begin()), c.Offset);
    // Searching again from one byte further on finds later copies, including one that overlaps the
    // first.
    EXPECT_EQ(std::search(first + 1, rom.end(), table.begin(), table.end()), rom.end());
    for (const auto& glyph : c.Font.Glyphs)
      EXPECT_TRUE(std::all_of(glyph + c.Font.Height, glyph + 32, [](uint8_t b) { return b == 0; }));
  }
}

// ---- The font step ------------------------------------------------------------

struct CommandResult {
  // Stays -1 when the command could not be started, and is also -1 when it ended by a signal.
  // Tests for a refusal thus check the message too, since -1 is not 0 either.
  int ExitCode = -1;
  std::string Output;  // standard output and standard error, blanks made single spaces
};

// Runs the command through the shell, gathers both output streams in the order they arrive and
// waits for the end. Runs of spaces, tabs and line ends become one space because CMake wraps its
// messages: a phrase split over two lines can then still be found as one string.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    for (size_t i = 0; i < n; ++i) {
      const char c = buffer[i];
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      // Looks at the end of the gathered output and not at the previous byte of the buffer, so a
      // run of blanks that crosses two reads still becomes one space. Blanks at the very start are
      // dropped.
      if (blank && (result.Output.empty() || result.Output.back() == ' ')) continue;
      result.Output += blank ? ' ' : c;
    }
  }
  const int status = pclose(pipe);
  // pclose gives a wait status, not an exit code; the code has to be taken out of it, and it
  // exists just when the process exited by itself.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Inside single quotes the shell leaves spaces, dollar signs and backslashes alone. `s` must not
// contain a single quote, which would end the quoting.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Runs the CMake script that turns a ROM image into font source, on images derived from the ROM
// the embedded fonts came from. Each test has its own scratch directory, which holds the image as
// rom.bin and the result as fonts.cpp.
class FontStep : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the bodies can index and copy
  // rom_ without checking it again.
  void SetUp() override {
    ASSERT_FALSE(directory_.empty());
    rom_ = ReadFileBytes(render::EmbeddedFontSources().Rom);
    ASSERT_FALSE(rom_.empty());
  }
  // Runs the script with `rom` as input and Output() as its target. The -D definitions stand
  // before -P because CMake's script mode needs them in that order.
  CommandResult Embed(const std::string& rom) {
    return RunCommand(
        Quote(INTRO_CMAKE_COMMAND) + " -DROM=" + Quote(rom) + " -DOUTPUT=" + Quote(Output()) +
        " -P " + Quote(std::string(INTRO_SOURCE_DIR) + "/platform/host/render/embed_fonts.cmake"));
  }
  // Writes `bytes` as rom.bin, its last byte first made up so that they add up
  // to 0 modulo 256 when `checksum` says so.
  std::string WriteRom(std::vector<uint8_t> bytes, bool checksum = true) {
    if (checksum && !bytes.empty()) {
      // The old last byte is cleared first, so that it doesn't count in the sum it is about to
      // balance.
      bytes.back() = 0;
      uint8_t sum = 0;
      for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
      // The negated sum modulo 256 brings the total to 0: when the other bytes add up to 35h, the
      // last becomes CBh, and 35h + CBh = 100h.
      bytes.back() = static_cast<uint8_t>(-sum);
    }
    const std::string path = directory_ + "/rom.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    // ASSERT_NE can't be used here, as it returns without a value and this function returns a
    // string; the `if` below guards the writing instead.
    EXPECT_NE(file, nullptr);
    if (file) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    // The name is the same for each call, so a new image replaces the one before it.
    return path;
  }
  std::string Output() const { return directory_ + "/fonts.cpp"; }
  bool Exists(const std::string& path) const {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }

  // scratch_ must be declared before directory_: members are initialised in the order of
  // declaration, and directory_ is taken from scratch_.
  test::Scratch scratch_;
  const std::string directory_ = scratch_.Path().string();
  // The intact image. Tests change copies of it, so each case starts from the same bytes.
  std::vector<uint8_t> rom_;
};

TEST_F(FontStep, RefusesWhatIsNotTheBiosTablesAndWritesNothing) {
  const unsigned vga = render::EmbeddedFontSources().VgaOffset;
  const unsigned ega = render::EmbeddedFontSources().EgaOffset;
  // Make is a function and not a ready path because most cases write the same rom.bin: the image
  // has to be written just before the script reads it. Says is a part of the expected message,
  // with single spaces as RunCommand leaves them.
  struct Case {
    const char* Name;
    std::function<std::string()> Make;  // the ROM path to embed from
    const char* Says;
  };
  const Case cases[] = {
      {"no file", [&] { return directory_ + "/missing.bin"; }, "no such file"},
      {"not a ROM",
       [&] {
         return WriteRom({'h', 'e', 'l', 'l', 'o'}, false);
       },
       "does not begin with the option ROM signature 55h AAh"},
      {"cut short",
       [&] { return WriteRom(std::vector<uint8_t>(rom_.begin(), rom_.begin() + 0x3000)); },
       "but the file is 12288 bytes"},
      {"damaged",
       [&] {
         std::vector<uint8_t> bytes = rom_;
         // Flips one dot in row 5 of the letter A, 65 x 16 + 5 = 1045 bytes into the table. The
         // checksum is left wrong on purpose, since this case is about the damage being noticed by
         // the sum.
         bytes[vga + 'A' * 16 + 5] ^= 0x01;
         return WriteRom(bytes, false);
       },
       "the ROM image is damaged"},
      {"no 8 x 16 table",
       [&] {
         std::vector<uint8_t> bytes = rom_;
         // Glyph 01h is among the three the script looks for, so the table is no longer found.
         // WriteRom makes the checksum good; otherwise the image would be refused as damaged
         // before the search.
         bytes[vga + 16 + 3] ^= 0x01;  // a dot of the smiley, 01h
         return WriteRom(bytes);
       },
       "no 8 x 16 font table: looked for its first three glyphs"},
      {"two 8 x 14 tables",
       [&] {
         std::vector<uint8_t> bytes = rom_;
         // The first three glyphs, 42 bytes, are enough to look like a second table to the search.
         // The copy lies at 200h, which the expected message lists first.
         std::copy_n(rom_.begin() + ega, 3 * 14, bytes.begin() + 0x200);
         return WriteRom(bytes);
       },
       "2 places could be the 8 x 14 font table (0x200, "},
      {"8 x 16 table cut off",
       [&] {
         // The image ends inside the table, its header and checksum made to fit.
         const size_t size = (vga + 2048 + 511) / 512 * 512;
         // The size is rounded up to whole 512-byte blocks, so 2048 to 2559 bytes of the 4096-byte
         // table remain. Its first three glyphs are still found, and the refusal must come from
         // the table's end.
         std::vector<uint8_t> bytes(rom_.begin(), rom_.begin() + static_cast<long>(size));
         // Byte 2 of an option ROM holds its length in units of 512 bytes. Without this change the
         // file would be too short for its header, and the case would fail for another reason.
         bytes[2] = static_cast<uint8_t>(size / 512);
         return WriteRom(bytes);
       },
       "past the end of the"},
      {"not code page 437",
       [&] {
         std::vector<uint8_t> bytes = rom_;
         // Changes the last row of the full block, byte 219 x 14 + 13 = 3079 of the table. The
         // glyphs used for the search are intact, so the table is found and then turned down for
         // its contents.
         bytes[ega + 0xDB * 14 + 13] = 0x7F;
         return WriteRom(bytes);
       },
       "is not a code page 437 font: glyph DBh (full block) is ffffffffffffffffffffffffff7f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Kept for the check below that the message names the file it is about.
    const std::string rom = c.Make();
    const CommandResult r = Embed(rom);
    EXPECT_NE(r.ExitCode, 0);
    EXPECT_NE(r.Output.find(rom + ": "), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(c.Says), std::string::npos) << r.Output;
    // The cases share one directory, so a file left behind by one would also make the later ones
    // fail here. Neither the output nor its temporary file may remain after a refusal.
    EXPECT_FALSE(Exists(Output()));
    EXPECT_FALSE(Exists(Output() + ".tmp"));
  }
}

TEST_F(FontStep, TakesTheTablesWhereverTheyLie) {
  // The same image with a byte outside the tables changed (and the checksum
  // made good) gives the same fonts; moved by 512 bytes, the tables are still
  // found and their new offsets written.
  const unsigned vga = render::EmbeddedFontSources().VgaOffset;
  const unsigned ega = render::EmbeddedFontSources().EgaOffset;
  // Keeps the signature and the length byte at the front, as they must stay at offsets 0 to 2;
  // what follows them is moved up by 512 bytes.
  std::vector<uint8_t> moved(rom_.begin(), rom_.begin() + 3);
  // One more block of 512 bytes, to agree with the filler inserted next.
  moved[2] = static_cast<uint8_t>(moved[2] + 1);
  moved.resize(512 + 3, 0xE5);
  moved.insert(moved.end(), rom_.begin() + 3, rom_.end());
  char offsets[64];
  // The text expected in the generated source: both offsets in upper-case hexadecimal, each 512
  // higher than in the original image, followed by the closing brace.
  std::snprintf(offsets, sizeof offsets, "0x%X, 0x%X}", vga + 512, ega + 512);
  // The filler adds 512 equal bytes, which is 0 modulo 256, but the length byte grew by one.
  // WriteRom balances this in the image's last byte.
  const CommandResult r = Embed(WriteRom(moved));
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::string text;
  for (uint8_t b : ReadFileBytes(Output())) text += static_cast<char>(b);
  EXPECT_NE(text.find(offsets), std::string::npos) << offsets;
  // The glyph rows as written: the VGA font's full block, the EGA font's A.
  EXPECT_NE(text.find("{0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,0xff,"
                      "0xff,0xff,}"),
            std::string::npos);
  EXPECT_NE(text.find("{0x00,0x00,0x10,0x38,0x6c,0xc6,0xc6,0xfe,0xc6,0xc6,0xc6,0x00,0x00,0x00,}"),
            std::string::npos);
  EXPECT_FALSE(Exists(Output() + ".tmp"));
}

TEST(RenderCp437, AgreesWithTheCLibrarysCodePage437) {
  // glibc's converter knows the letters, the lines and the signs (20h-7Eh,
  // 80h-FFh); below 20h and at 7Fh it gives control characters.
  iconv_t converter = iconv_open("UTF-32LE", "IBM437");
  // iconv_open reports failure with the value -1 cast to its handle type, not with a null pointer.
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "glibc's IBM437 converter";
  for (int code = 0x20; code < 256; ++code) {
    if (code == 0x7F) continue;
    char in = static_cast<char>(code);
    uint8_t out[4] = {};
    char* inAt = &in;
    // iconv moves both pointers and counts down both lengths, so they are set up anew for each
    // code. One input byte becomes four output bytes.
    char* outAt = reinterpret_cast<char*>(out);
    size_t inLeft = 1, outLeft = sizeof out;
    ASSERT_NE(iconv(converter, &inAt, &inLeft, &outAt, &outLeft), static_cast<size_t>(-1)) << code;
    // The converter writes the low byte first, and the character is put together byte by byte, so
    // the result doesn't depend on the byte order of the machine.
    const char32_t expected =
        static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24);
    EXPECT_EQ(static_cast<uint32_t>(render::Cp437ToUnicode(static_cast<uint8_t>(code))),
              static_cast<uint32_t>(expected))
        << "code " << code;
  }
  iconv_close(converter);
}

TEST(RenderCp437, TheSymbolsAreDistinctPrintableCharacters) {
  std::set<char32_t> seen;
  // Starts at 1 because 00h and 20h both map to the space and would count as a duplicate.
  for (int code = 1; code < 256; ++code) {
    const char32_t mapped = render::Cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_GE(mapped, 0x20u) << code;
    // Rules out 7Fh and the control characters 80h to 9Fh. The no-break space, U+00A0, lies just
    // past the range and is allowed.
    EXPECT_FALSE(mapped >= 0x7F && mapped < 0xA0) << code << " is a control character";
    EXPECT_TRUE(seen.insert(mapped).second) << code << " shares its code point";
  }
  // 00h, blank like the space, is shown as one.
  EXPECT_EQ(render::Cp437ToUnicode(0x00), U' ');
  EXPECT_EQ(render::Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(render::Cp437ToUnicode(0x0D), U'\u266A');
  EXPECT_EQ(render::Cp437ToUnicode(0x1A), U'\u2192');
  EXPECT_EQ(render::Cp437ToUnicode(0x7F), U'\u2302');
}

// ---- Geometry ------------------------------------------------------------

TEST(RenderFrame, SizeFollowsColumnsCharWidthAndScanLines) {
  TextMemory memory;
  struct Case {
    pc::AdapterKind Adapter;
    int CharWidth, CharHeight, ScanLines, Columns, Width, Height;
  };
  // The width is columns times character width (80 x 9 = 720, 240 x 8 = 1920), and the height is
  // the number of scan lines. The memory's contents play no part.
  for (const Case& c : {Case{pc::AdapterKind::Vga, 8, 16, 400, 80, 640, 400},
                        Case{pc::AdapterKind::Vga, 9, 16, 400, 80, 720, 400},
                        Case{pc::AdapterKind::Ega, 8, 14, 350, 80, 640, 350},
                        Case{pc::AdapterKind::Vga, 8, 16, 400, 240, 1920, 400}}) {
    pc::FrameRecord frame = Mode03(c.CharWidth);
    frame.Adapter = c.Adapter;
    frame.CharHeight = static_cast<uint8_t>(c.CharHeight);
    frame.ScanLines = static_cast<uint16_t>(c.ScanLines);
    frame.Columns = static_cast<uint16_t>(c.Columns);
    const Image image = Render(frame, memory);
    EXPECT_EQ(image.Width, c.Width);
    EXPECT_EQ(image.Height, c.Height);
    EXPECT_EQ(image.Pixels.size(), static_cast<size_t>(c.Width) * c.Height);
  }
}

TEST(RenderFrame, GlyphRowsComeFromTheFontOfTheCharacterHeight) {
  TextMemory memory;
  memory.Fill('A', 0x07);
  for (const int height : {14, 16}) {
    pc::FrameRecord frame = Mode03();
    frame.CharHeight = static_cast<uint8_t>(height);
    frame.ScanLines = static_cast<uint16_t>(25 * height);
    const render::Font& font = height == 14 ? render::EgaFont() : render::VgaFont();
    const Image image = Render(frame, memory);
    for (int y : {0, 3, 7, height + 5, 24 * height + 9})
      for (int x = 0; x < 16; ++x)
        EXPECT_EQ(image.At(x, y), GlyphDot(font, 'A', y % height, x % 8) ? LightGrey : Black)
            << "height " << height << " at " << x << "," << y;
  }
}

// Which cell each pixel shows, at hand-worked positions: the first pixel of a
// row, where the next cell begins, and the cell after the last column.
TEST(RenderFrame, StartAddressRowPitchAndPanningPlaceCells) {
  const TextMemory memory = NumberedCells();
  struct Case {
    int CharWidth, Start, Pitch, Panning, X, Y;
    unsigned Cell;
  };
  const Case cases[] = {
      {8, 0, 80, 0, 0, 0, 0},
      {8, 0, 80, 0, 7, 0, 0},
      {8, 0, 80, 0, 8, 0, 1},
      {8, 0, 80, 0, 639, 399, 24 * 80 + 79},
      {8, 5, 80, 3, 0, 0, 5},
      {8, 5, 80, 3, 4, 0, 5},
      {8, 5, 80, 3, 5, 0, 6},
      {8, 5, 80, 3, 636, 15, 84},
      {8, 5, 80, 3, 637, 15, 85},
      {8, 5, 80, 3, 0, 16, 85},
      {8, 5, 80, 7, 0, 0, 5},
      {8, 5, 80, 7, 1, 0, 6},
      {8, 5, 80, 7, 633, 0, 85},
      {8, 0, 240, 0, 0, 16, 240},
      {8, 100, 240, 2, 5, 47, 100 + 480},
      {8, 100, 240, 2, 6, 47, 100 + 481},
      {8, 16383, 80, 0, 7, 0, 16383},
      {8, 16383, 80, 0, 8, 0, 0},
      {8, 16300, 240, 0, 0, 16, 156},
      // 9-dot: 0-7 shift by one more pixel, 8 by none.
      {9, 5, 80, 8, 0, 0, 5},
      {9, 5, 80, 8, 8, 0, 5},
      {9, 5, 80, 8, 9, 0, 6},
      {9, 5, 80, 8, 719, 0, 84},
      {9, 5, 80, 0, 7, 0, 5},
      {9, 5, 80, 0, 8, 0, 6},
      {9, 5, 80, 0, 719, 0, 85},
      {9, 5, 80, 7, 0, 0, 5},
      {9, 5, 80, 7, 1, 0, 6},
      {9, 5, 80, 7, 712, 0, 85},
      {9, 5, 80, 7, 711, 0, 84},
      {9, 5, 80, 3, 4, 0, 5},
      {9, 5, 80, 3, 5, 0, 6},
  };
  for (const Case& c : cases) {
    pc::FrameRecord frame = Mode03(c.CharWidth);
    frame.ModeControl = 0x04;  // blink off: 16 backgrounds
    frame.StartAddress = static_cast<uint16_t>(c.Start);
    frame.RowPitch = static_cast<uint16_t>(c.Pitch);
    // Panning is kept for each scan line, so a setting for the whole frame means filling the whole
    // array.
    std::fill(std::begin(frame.Panning), std::end(frame.Panning), static_cast<uint8_t>(c.Panning));
    const Image image = Render(frame, memory);
    // Sixteen colours can't name 16384 cells, but the neighbours and the rows above and below have
    // other colours, so being off by one column or one row is caught.
    EXPECT_EQ(image.At(c.X, c.Y), Standard[CellColour(c.Cell)])
        << c.CharWidth << "-dot, start " << c.Start << ", pitch " << c.Pitch << ", panning "
        << c.Panning << ", pixel " << c.X << "," << c.Y << ": expected cell " << c.Cell;
  }
}

// Every pixel against a plain per-pixel account of the same rules, over text of
// all characters and attributes.
TEST(RenderFrame, EveryPixelMatchesThePerPixelRuleOnEveryVectorPath) {
  TextMemory memory;
  uint32_t seed = 12345;
  for (unsigned cell = 0; cell < 16384; ++cell) {
    seed = seed * 1103515245u + 12345u;
    memory.Put(cell, static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24));
  }
  struct Case {
    int CharWidth;
    uint8_t ModeControl;
    int Start, Pitch;
  };
  // On both vector paths, whichever the processor would choose.
  for (const auto path : {render::simd::Path::Plain, render::simd::Path::Avx2})
    for (const Case& c : {Case{8, 0x0C, 0, 80}, Case{8, 0x04, 16350, 240}, Case{9, 0x0C, 77, 240},
                          Case{9, 0x08, 16383, 80}}) {
      const render::simd::ForcePath forced(path);
      if (!forced.Forced()) continue;  // no AVX2 here
      SCOPED_TRACE(path == render::simd::Path::Plain ? "plain vectors" : "AVX2");
      pc::FrameRecord frame = Mode03(c.CharWidth);
      frame.ModeControl = c.ModeControl;
      frame.StartAddress = static_cast<uint16_t>(c.Start);
      frame.RowPitch = static_cast<uint16_t>(c.Pitch);
      for (int y = 0; y < 400; ++y) frame.Panning[y] = static_cast<uint8_t>((y / 3) % 9);
      const Image image = Render(frame, memory);
      const bool blinkMode = (c.ModeControl & 0x08) != 0,
                 lineGraphics = (c.ModeControl & 0x04) != 0;
      int wrong = 0;
      for (int y = 0; y < 400; ++y) {
        const int p = frame.Panning[y];
        const int shift = c.CharWidth == 8 ? p & 7 : (p < 8 ? p + 1 : 0);
        for (int x = 0; x < image.Width; ++x) {
          const int column = (x + shift) / c.CharWidth, dot = (x + shift) % c.CharWidth;
          const unsigned cell = (c.Start + (y / 16) * c.Pitch + column) % 16384;
          const uint8_t ch = memory.Bytes[2 * cell], attribute = memory.Bytes[2 * cell + 1];
          bool on;
          if (dot < 8)
            on = GlyphDot(render::VgaFont(), ch, y % 16, dot);
          else
            on = lineGraphics && ch >= 0xC0 && ch <= 0xDF &&
                 GlyphDot(render::VgaFont(), ch, y % 16, 7);
          const int background = blinkMode ? (attribute >> 4) & 7 : attribute >> 4;
          const uint32_t expected = Standard[on ? attribute & 15 : background];
          if (image.At(x, y) != expected && ++wrong <= 5)
            ADD_FAILURE() << c.CharWidth << "-dot mode " << int{c.ModeControl} << " start "
                          << c.Start << ": pixel " << x << "," << y << " (cell " << cell << " dot "
                          << dot << ")";
        }
      }
      EXPECT_EQ(wrong, 0);
    }
}

// Drawn into rows of the caller's, laid out as a window scales 400 lines to 480,
// a frame has the same pixels as drawn into an image, and nothing else is touched.
TEST(RenderFrame, IntoScatteredRowsGivesTheSamePixels) {
  TextMemory memory;
  uint32_t seed = 777;
  for (unsigned cell = 0; cell < 16384; ++cell) {
    seed = seed * 1103515245u + 12345u;
    memory.Put(cell, static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24));
  }
  for (int charWidth : {8, 9}) {
    pc::FrameRecord frame = Mode03(charWidth);
    frame.StartAddress = 1000;
    frame.RowPitch = 240;
    frame.CursorStart = 0x0D;
    frame.CursorEnd = 0x0E;
    // Row 3, column 5, which is on screen, so the cursor is part of what is compared.
    frame.CursorAddress = 1000 + 240 * 3 + 5;
    for (int y = 0; y < 400; ++y) frame.Panning[y] = static_cast<uint8_t>(y < 200 ? 3 : 5);
    frame.Blanked[390] = 1;
    const Image image = Render(frame, memory);
    // Each surface row is seven pixels longer than the picture, so drawing past the right edge
    // lands on pixels that are counted below.
    const int width = image.Width, pitch = width + 7;
    // The top byte is not zero, unlike in the colours drawn, so a drawn pixel can't be mistaken
    // for an untouched one.
    constexpr uint32_t Untouched = 0x12345678;
    std::vector<uint32_t> surface(static_cast<size_t>(pitch) * 480, Untouched);
    uint32_t* rows[400];
    for (int y = 0; y < 400; ++y) rows[y] = surface.data() + static_cast<size_t>(y * 6 / 5) * pitch;
    render::RenderFrameRows(frame, memory.Bytes.data(), render::VgaFont(), rows);
    int wrong = 0, untouched = 0;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < width; ++x) wrong += rows[y][x] != image.At(x, y);
    for (uint32_t pixel : surface) untouched += pixel == Untouched;
    EXPECT_EQ(wrong, 0) << charWidth << "-dot";
    // Expects the marker in all but 400 x width pixels: the skipped rows and the seven extra
    // pixels at the end of each row must be as they were.
    EXPECT_EQ(untouched, pitch * 480 - width * 400) << charWidth << "-dot";
  }
}

TEST(RenderFrame, PanningChangedDuringTheFrameShearsTheLinesAfterIt) {
  const TextMemory memory = NumberedCells();
  pc::FrameRecord frame = Mode03();
  frame.ModeControl = 0x04;
  for (int y = 0; y < 400; ++y) frame.Panning[y] = y < 100 ? 0 : 4;  // written at line 100
  // The frame counts as sheared because its lines don't share one panning value.
  EXPECT_TRUE(frame.Sheared());
  const Image image = Render(frame, memory);
  // Line 99 (row 6): the cell boundary at x = 8; line 100 (same row): at x = 4.
  EXPECT_EQ(image.At(7, 99), Standard[CellColour(6 * 80)]);
  EXPECT_EQ(image.At(8, 99), Standard[CellColour(6 * 80 + 1)]);
  EXPECT_EQ(image.At(3, 100), Standard[CellColour(6 * 80)]);
  EXPECT_EQ(image.At(4, 100), Standard[CellColour(6 * 80 + 1)]);
  // The shift stays in force to the last line, which shows row 24.
  EXPECT_EQ(image.At(3, 399), Standard[CellColour(24 * 80)]);
  EXPECT_EQ(image.At(4, 399), Standard[CellColour(24 * 80 + 1)]);
}

// ---- 9-dot characters ----------------------------------------------------

TEST(RenderFrame, NinthColumnRepeatsTheEighthOnlyForLineGraphics) {
  struct Case {
    uint8_t Character;
    int Row;  // a glyph row whose 8th dot is set
    bool Repeats;
  };
  // C0h and DFh are the two ends of the range whose ninth column repeats. B0h, B2h and ECh lie
  // outside it and have the eighth dot set in the given row, so their ninth column must be
  // background even so.
  const Case cases[] = {{0xC0, 7, true}, {0xC4, 7, true},  {0xDA, 7, true},  {0xDB, 0, true},
                        {0xDF, 2, true}, {0xB0, 0, false}, {0xB2, 1, false}, {0xEC, 7, false}};
  for (const bool lineGraphics : {true, false}) {
    for (const Case& c : cases) {
      // Without a set eighth dot, a repeated one would look the same as background and the case
      // would prove nothing.
      ASSERT_TRUE(GlyphDot(render::VgaFont(), c.Character, c.Row, 7)) << int{c.Character};
      TextMemory memory;
      memory.Put(0, c.Character, 0x1E);  // yellow on blue
      // A full block next door: its first dot at x = 9 shows that the first character is nine
      // pixels wide and no more.
      memory.Put(1, 0xDB, 0x1E);
      pc::FrameRecord frame = Mode03(9);
      frame.ModeControl = lineGraphics ? 0x0C : 0x08;
      // In 9-dot mode this takes the value 8; with 0 the picture would be shifted by one pixel and
      // x = 8 would belong to the next cell.
      std::fill(std::begin(frame.Panning), std::end(frame.Panning), uint8_t{8});  // no shift
      const Image image = Render(frame, memory);
      EXPECT_EQ(image.At(7, c.Row), Yellow);
      EXPECT_EQ(image.At(8, c.Row), lineGraphics && c.Repeats ? Yellow : Blue)
          << "character " << int{c.Character} << " line graphics " << lineGraphics;
      EXPECT_EQ(image.At(9, c.Row), Yellow);
    }
  }
}

// ---- Blinking and the cursor ---------------------------------------------

TEST(RenderFrame, BlinkingCellsShowForegroundSixteenFramesThenBackgroundSixteen) {
  TextMemory memory;
  memory.Put(0, 0xDB, 0x9E);  // blinking yellow on blue
  memory.Put(1, 0xDB, 0x1E);  // the same, not blinking
  memory.Put(2, ' ', 0xC0);   // background 12: red under blink mode, light red without
  struct Case {
    uint64_t Number;
    bool On;
  };
  // Frames count from 1, and the phase is on when (number - 1) / 16 is even: 17 gives 1, off; 33
  // gives 2, on; 1008 gives 62, on; 1009 gives 63, off. The cases stand on both sides of these
  // changes.
  for (const Case& c :
       {Case{1, true}, Case{16, true}, Case{17, false}, Case{32, false}, Case{33, true},
        Case{48, true}, Case{49, false}, Case{1008, true}, Case{1009, false}}) {
    EXPECT_EQ(render::BlinkPhaseOn(c.Number), c.On) << c.Number;
    pc::FrameRecord frame = Mode03();
    frame.Number = c.Number;
    Image image = Render(frame, memory);
    EXPECT_EQ(image.At(0, 5), c.On ? Yellow : Blue) << "frame " << c.Number;
    EXPECT_EQ(image.At(8, 5), Yellow) << "frame " << c.Number;
    EXPECT_EQ(image.At(16, 5), Red) << "frame " << c.Number;
    // The same bit 7 that made cell 0 blink now belongs to the background, so its foreground stays
    // in view in each frame.
    frame.ModeControl = 0x04;  // blink off: bit 7 is background intensity
    image = Render(frame, memory);
    EXPECT_EQ(image.At(0, 5), Yellow) << "frame " << c.Number;
    EXPECT_EQ(image.At(16, 5), LightRed) << "frame " << c.Number;
  }
  // A space shows nothing but background, which makes colour 9 of this attribute visible.
  memory.Put(0, ' ', 0x9E);
  pc::FrameRecord blinkOff = Mode03();
  blinkOff.ModeControl = 0x04;
  EXPECT_EQ(Render(blinkOff, memory).At(0, 5), LightBlue) << "blink off, background 9";
}

TEST(RenderFrame, CursorCoversItsScanLinesInTheCellsForegroundWhileOn) {
  TextMemory memory;
  memory.Fill(' ', 0x1E);  // yellow on blue: the cursor is yellow
  pc::FrameRecord frame = Mode03();
  frame.StartAddress = 5;
  frame.CursorAddress = 5 + 80 + 10;  // row 1, column 10
  frame.CursorStart = 0x0D;
  frame.CursorEnd = 0x0E;
  struct Case {
    uint64_t Number;
    bool Shown;
  };
  for (const Case& c : {Case{1, true}, Case{16, true}, Case{17, false}, Case{33, true}}) {
    frame.Number = c.Number;
    const Image image = Render(frame, memory);
    // The area takes in the cursor's row and one cell on either side, so a cursor that is too wide
    // or on wrong lines fails. Columns are counted from the start address, so cell 95 is at x =
    // 80, y = 16.
    for (int y = 16; y < 32; ++y)
      for (int x = 72; x < 96; ++x) {
        const bool cursor = c.Shown && x >= 80 && x < 88 && (y == 16 + 13 || y == 16 + 14);
        ASSERT_EQ(image.At(x, y), cursor ? Yellow : Blue)
            << "frame " << c.Number << " pixel " << x << "," << y;
      }
  }
  frame.Number = 1;
  frame.CursorStart = 0x2D;  // bit 5: off
  EXPECT_EQ(Render(frame, memory).At(80, 29), Blue);
  frame.CursorStart = 0x0F;  // start after end: no cursor
  EXPECT_EQ(Render(frame, memory).At(80, 29), Blue);
  frame.CursorStart = 0x00;
  // The end lies past the cell's last line, 15; the cursor then fills the 16 lines of the cell.
  frame.CursorEnd = 0x1F;  // the whole cell
  const Image whole = Render(frame, memory);
  EXPECT_EQ(whole.At(80, 16), Yellow);
  EXPECT_EQ(whole.At(87, 31), Yellow);
  EXPECT_EQ(whole.At(88, 31), Blue);
}

TEST(RenderFrame, CursorIsDrawnOnlyWhereItsCellIsOnScreen) {
  TextMemory memory;
  memory.Fill(0xB1, 0x1E);
  pc::FrameRecord off = Mode03();
  off.StartAddress = 1000;
  off.RowPitch = 240;
  std::fill(std::begin(off.Panning), std::end(off.Panning), uint8_t{3});
  // The same frame without a cursor is the reference: outside the cursor each pixel must equal it.
  const Image without = Render(off, memory);
  pc::FrameRecord on = off;
  on.CursorStart = 0x00;
  on.CursorEnd = 0x0F;
  struct Case {
    unsigned Address;
    int Row;     // -1: not on screen
    int FirstX;  // visible part of the cell
    int LastX;
  };
  // A cell in column c covers x = 8c - 3 to 8c + 4 because of the panning. Column 10 gives 77 to
  // 84; column 0 is cut to 0 to 4, and column 80 to 637 to 639. Column 81 would begin at 645,
  // beyond the picture.
  const Case cases[] = {
      {1000 + 81, -1, 0, 0},               // a cell of row 0 not shown (pitch 240)
      {999, -1, 0, 0},                     // just before the start
      {1000 + 25 * 240, -1, 0, 0},         // the row after the last
      {1000 + 5 * 240 + 10, 5, 77, 84},    // a shown cell
      {1000 + 2 * 240, 2, 0, 4},           // the first cell, panned partly out
      {1000 + 7 * 240 + 80, 7, 637, 639},  // the cell after the last column
  };
  for (const Case& c : cases) {
    on.CursorAddress = static_cast<uint16_t>(c.Address);
    const Image with = Render(on, memory);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x) {
        // Row -1 matches no line, so for cells off the screen the whole picture must equal the
        // reference.
        const bool cursor = y / 16 == c.Row && x >= c.FirstX && x <= c.LastX;
        ASSERT_EQ(with.At(x, y), cursor ? Yellow : without.At(x, y))
            << "cursor at " << c.Address << ", pixel " << x << "," << y;
      }
  }
}

// ---- Blanking and colours --------------------------------------------------

TEST(RenderFrame, BlankedLinesAreBlack) {
  TextMemory memory;
  memory.Fill(0xB1, 0x7F);  // white on light grey: no black pixel anywhere
  pc::FrameRecord frame = Mode03(9);
  // The cursor is switched on over the full cell height, to show that its presence doesn't change
  // which lines are black.
  frame.CursorStart = 0x00;
  frame.CursorEnd = 0x1F;
  for (int y = 10; y <= 20; ++y) frame.Blanked[y] = 1;
  frame.Blanked[399] = 1;
  const Image image = Render(frame, memory);
  for (int y = 0; y < 400; ++y) {
    const bool blanked = (y >= 10 && y <= 20) || y == 399;
    // Checks both directions at once: blanked lines are black throughout, and no pixel of the
    // other lines is.
    for (int x = 0; x < 720; ++x) ASSERT_EQ(image.At(x, y) == Black, blanked) << x << "," << y;
  }
}

TEST(RenderFrame, PaletteValuesBecomeTheStandardColours) {
  struct Case {
    uint8_t Value;
    uint32_t Colour;
  };
  // Bits 0, 1 and 2 add AAh of blue, green and red; bits 3, 4 and 5 add 55h of the same. 14h is
  // red AAh plus green 55h, brown; 24h has both red bits and gives FF0000.
  for (const Case& c :
       {Case{0x00, Black}, Case{0x01, Blue}, Case{0x14, Brown}, Case{0x06, 0xAAAA00},
        Case{0x07, LightGrey}, Case{0x38, DarkGrey}, Case{0x3F, White}, Case{0x08, 0x000055},
        Case{0x24, 0xFF0000}, Case{0x3C, LightRed}, Case{0x12, 0x00FF00}})
    EXPECT_EQ(render::PaletteColour(c.Value), c.Colour) << int{c.Value};

  TextMemory memory;
  for (unsigned i = 0; i < 16; ++i) memory.Put(i, ' ', static_cast<uint8_t>(i << 4));
  pc::FrameRecord frame = Mode03();
  frame.ModeControl = 0x04;
  Image image = Render(frame, memory);
  // x = 8i + 3 is a dot inside cell i, whose background is colour number i since blink is off.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(image.At(i * 8 + 3, 9), Standard[i]) << i;
  // The attribute palette maps colour numbers: swap black and white.
  frame.Palette[0] = 0x3F;
  // The text is unchanged, so the different colours in the second rendering come from the palette
  // alone.
  frame.Palette[15] = 0x00;
  image = Render(frame, memory);
  EXPECT_EQ(image.At(3, 9), White);
  EXPECT_EQ(image.At(15 * 8 + 3, 9), Black);
}

// ---- The picture preview ---------------------------------------------------

TEST(RenderPicture, ShowsAllTwoHundredFortyColumnsWithBlinkingCellsOn) {
  std::vector<uint8_t> picture(render::PictureBytes, 0);
  // The picture is 240 cells wide without gaps, each cell two bytes: column 80 of row 0 is at byte
  // 160, and column 0 of row 1 at byte 480.
  const auto put = [&](int column, int row, uint8_t character, uint8_t attribute) {
    picture[2 * (row * render::PictureColumns + column)] = character;
    picture[2 * (row * render::PictureColumns + column) + 1] = attribute;
  };
  put(0, 0, 0xDB, 0x9E);     // blinking: shown in its foreground
  put(239, 24, 0xDB, 0x0C);  // bottom right corner
  put(120, 10, 'A', 0x0F);
  put(80, 0, ' ', 0xF0);  // background 7 under blink mode
  Image image;
  render::RenderPicture(picture.data(), image);
  ASSERT_EQ(image.Width, 1920);
  ASSERT_EQ(image.Height, 400);
  EXPECT_EQ(image.At(0, 0), Yellow);
  EXPECT_EQ(image.At(0, 14), Yellow);  // no cursor at cell 0 either way; nor below
  EXPECT_EQ(image.At(1919, 399), LightRed);
  // The last dot of the cell left of the corner, whose bytes are zero: black shows that the
  // corner's block begins at x = 1912.
  EXPECT_EQ(image.At(1911, 399), Black);
  EXPECT_EQ(image.At(640, 0), LightGrey);
  for (int row = 0; row < 16; ++row)
    for (int dot = 0; dot < 8; ++dot)
      EXPECT_EQ(image.At(960 + dot, 160 + row),
                GlyphDot(render::VgaFont(), 'A', row, dot) ? White : Black);
}

// ---- PNG output ----------------------------------------------------------------

class RenderPng : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(directory_.empty()); }
  // Lists the scratch directory so that tests can see stray files. readdir gives names in no fixed
  // order, hence the sorting before they are compared.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(directory_.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.push_back(entry->d_name);
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Declared before directory_, which is initialised from it.
  test::Scratch scratch_;
  const std::string directory_ = scratch_.Path().string();
};

TEST_F(RenderPng, RoundTripGivesBackEveryPixel) {
  TextMemory memory;
  // Fills the 80 x 25 cells on screen with changing characters and attributes, so that swapped
  // colour channels or shifted rows would be seen in the file.
  for (unsigned cell = 0; cell < 2000; ++cell)
    memory.Put(cell, static_cast<uint8_t>(cell * 7), static_cast<uint8_t>(cell * 13));
  pc::FrameRecord frame = Mode03(9);
  frame.Panning[100] = 5;
  const Image image = Render(frame, memory);
  const std::string path = directory_ + "/frame.png";
  std::string error;
  ASSERT_TRUE(render::WritePng(image, path, error)) << error;
  // The finished file must be the sole entry, with no temporary file beside it.
  EXPECT_EQ(Entries(), std::vector<std::string>{"frame.png"});

  png_image png;
  // libpng's simplified interface requires the structure to be zeroed and the version set before
  // the first call.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  EXPECT_EQ(png.width, 720u);
  EXPECT_EQ(png.height, 400u);
  EXPECT_EQ(png.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));  // 8-bit RGB, no alpha
  // Three bytes for each pixel without padding between rows, 720 x 400 x 3 = 864000, which is why
  // a row stride of 0 can be passed below.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << png.message;
  int wrong = 0;
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    // Puts red, green and blue back into 0xRRGGBB to compare with the image's words.
    const uint32_t read = static_cast<uint32_t>(rgb[3 * i]) << 16 |
                          static_cast<uint32_t>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    wrong += read != image.Pixels[i];
  }
  EXPECT_EQ(wrong, 0);
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_NE(info.st_mode & S_IRUSR, 0u);
}

TEST_F(RenderPng, FailureSaysWhyAndLeavesNoFile) {
  Image image;
  image.Width = 2;
  image.Height = 1;
  // Two pixels for 2 x 1: the image itself is valid, so the failures in the loop come from the
  // path.
  image.Pixels = {0xFF0000, 0x0000FF};
  ASSERT_EQ(mkdir((directory_ + "/taken.png").c_str(), 0755), 0);  // a directory in the way
  // An ordinary file, used below as if it were a directory.
  FILE* file = std::fopen((directory_ + "/plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // Taken after the obstacles are made, so that later listings differ just when a failed write
  // leaves something behind.
  const std::vector<std::string> before = Entries();

  struct Case {
    std::string Path;
    std::string Says;
  };
  for (const Case& c : {Case{directory_ + "/missing/x.png", "No such file or directory"},
                        Case{directory_ + "/plain/x.png", "Not a directory"},
                        Case{directory_ + "/taken.png", "Is a directory"}}) {
    std::string error;
    EXPECT_FALSE(render::WritePng(image, c.Path, error));
    // The message must name the target path and give the system's reason, so the caller can show
    // it as it is.
    EXPECT_NE(error.find(c.Path), std::string::npos) << error;
    EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    EXPECT_EQ(Entries(), before) << c.Path;
  }

  Image empty;
  std::string error;
  EXPECT_FALSE(render::WritePng(empty, directory_ + "/empty.png", error));
  EXPECT_NE(error.find("0 x 0"), std::string::npos) << error;
  // Leaves one pixel for a size of 2 x 1. The count must be checked against the size before
  // anything is written, or the encoder would read past the end of the pixels.
  image.Pixels.pop_back();
  EXPECT_FALSE(render::WritePng(image, directory_ + "/short.png", error));
  EXPECT_NE(error.find("2 x 1 with 1 pixels"), std::string::npos) << error;
  EXPECT_EQ(Entries(), before);
}

}  // namespace
