// The intro picture: its size and format, what it shows where, that the committed
// BinaryText file is what its source makes, and that the build step and the picture
// tool refuse broken input with a message and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "assets/intro_picture.h"
#include "picture_support.h"
#include "tools/picture/picture_source.h"

namespace {

// Each cell takes two bytes, so the grid is 240 * 25 * 2 = 12000 bytes. The byte offsets 12000 and
// 12001 used further down, for the end-of-file byte and the SAUCE record, follow from these two
// numbers.
constexpr int Columns = 240;
constexpr int Rows = 25;
// Text-mode colour numbers. Used as a whole attribute byte, as ExpectFades does, one of them also
// demands a black background and a clear blink bit, because the upper four bits are then zero.
constexpr uint8_t Black = 0x0, Red = 0x4, Magenta = 0x5, LightGrey = 0x7, LightRed = 0xC,
                  LightMagenta = 0xD, White = 0xF;

// Cells run row by row, the character byte first and its attribute right after. Row 19, column 35
// has its character at (19 * 240 + 35) * 2 = 9190 and its attribute at 9191. Nothing checks the
// range here, so callers must keep to rows 0 to 24 and columns 0 to 239.
uint8_t Char(int row, int column) { return IntroPicture[(row * Columns + column) * 2]; }
uint8_t Attr(int row, int column) { return IntroPicture[(row * Columns + column) * 2 + 1]; }
bool IsBlankCode(uint8_t code) { return code == 0x20 || code == 0x00 || code == 0xFF; }
// Shows nothing: a blank code on a black background.
bool IsEmpty(int row, int column) {
  // The mask 0x70 keeps only the background colour. A blank with attribute 0x0F is therefore
  // empty, since its foreground is not seen, while a blank with attribute 0x40 shows as a red cell
  // and is not.
  return IsBlankCode(Char(row, column)) && (Attr(row, column) & 0x70) == 0;
}

using picture_test::CommandResult;
using picture_test::Exists;
using picture_test::GoodFile;
using picture_test::LineIn;
using picture_test::Quote;
using picture_test::ReadBytes;
using picture_test::ReadText;
using picture_test::RunCommand;
using picture_test::SourcePath;
using picture_test::WriteBytes;
using test::Scratch;

// ---------------------------------------------------------------- format and agreement

TEST(PictureAsset, IsTwelveThousandBytesOfCells) {
  EXPECT_EQ(IntroPictureBytes, 12000);
  // The published constant and the real size of the array are checked apart, since the loops below
  // rely on the constant while indexing the array.
  EXPECT_EQ(sizeof IntroPicture, 12000u);
  EXPECT_EQ(Columns * Rows * 2, IntroPictureBytes);
}

TEST(PictureAsset, ProgramImageHoldsTheCommittedFile) {
  const std::vector<uint8_t> file = ReadBytes(SourcePath("assets/intro-picture.bin"));
  // The size has to be settled before the loop, which would otherwise index past the end of a
  // short file. The file is longer than the array: only its first 12000 bytes are compared, as the
  // end-of-file byte and the SAUCE record are not part of the program image.
  ASSERT_EQ(file.size(), static_cast<size_t>(picture::BinaryTextBytes));
  for (int i = 0; i < IntroPictureBytes; ++i) {
    ASSERT_EQ(IntroPicture[i], file[i]) << "byte " << i;
  }
}

TEST(PictureAsset, CommittedFileIsWhatTheSourceMakes) {
  const std::string sourcePath = SourcePath("assets/picture/intro-picture.txt");
  picture::Picture pic;
  std::string error;
  ASSERT_TRUE(picture::ParseSource(ReadText(sourcePath), sourcePath, pic, error)) << error;
  const std::vector<uint8_t> made = picture::EncodeBinaryText(pic);
  const std::vector<uint8_t> committed = ReadBytes(SourcePath("assets/intro-picture.bin"));
  ASSERT_EQ(made.size(), committed.size());
  // Unlike the comparison with the program image, this one covers the whole file, so a change that
  // touches only the SAUCE record, such as a new title in the source, also makes the committed
  // file out of date.
  for (size_t i = 0; i < made.size(); ++i) {
    ASSERT_EQ(made[i], committed[i])
        << "assets/intro-picture.bin is out of date at byte " << i
        << "; rebuild it with `cmake --build build/host --target picture-bin`";
  }
}

TEST(PictureAsset, SauceRecordDescribesA240ColumnBinaryText) {
  const std::vector<uint8_t> file = ReadBytes(SourcePath("assets/intro-picture.bin"));
  ASSERT_EQ(file.size(), static_cast<size_t>(picture::BinaryTextBytes));
  EXPECT_EQ(file[12000], 0x1A);
  const uint8_t* sauce = file.data() + 12001;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sauce), 7), "SAUCE00");
  // The size field is little-endian and counts the cell bytes alone: 12000 is 0x2EE0, stored as E0
  // 2E 00 00.
  EXPECT_EQ(sauce[90] | sauce[91] << 8 | sauce[92] << 16 | sauce[93] << 24, 12000);
  EXPECT_EQ(sauce[94], 5);      // BinaryText
  // For this data type the next byte, the file type, holds half the width, which is why 120 stands
  // for 240 columns.
  EXPECT_EQ(sauce[95], 120);    // 240 columns
  EXPECT_EQ(sauce[104], 0);     // no comment block
  EXPECT_EQ(sauce[105], 0x02);  // 8-pixel letter spacing
  // The string is built up to the first zero byte, so this also requires the font name to end
  // after its seven characters.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sauce + 106)), "IBM VGA");
}

// ---------------------------------------------------------------- what the picture shows

// A text line: its text (FFh and 00h read as blanks) and where it must stand.
struct TextLine {
  const char* What;
  int Row;
  int First;         // leftmost column the line may use
  int Last;          // rightmost
  const char* Text;  // nullptr: any text
  // Attribute of the characters between the two fades. Light is the attribute of the third visible
  // character from either end.
  uint8_t Colour;
  uint8_t Light;
};

// The visible span of `row` within [first, last] and its text.
struct Found {
  // Both stay -1, and Text stays empty, when the searched columns hold only blank codes. Callers
  // must check Begin before using it as a column.
  int Begin = -1, End = -1;
  std::string Text;
};

// Works in two passes because the text may only be cut once the last visible column is known: the
// first pass finds the span, the second copies it. Leading and trailing blanks drop out, inner
// ones stay. A cell counts as blank by its code alone, whatever its background colour.
Found FindText(int row, int first, int last) {
  Found f;
  for (int c = first; c <= last; ++c) {
    if (IsBlankCode(Char(row, c))) continue;
    if (f.Begin < 0) f.Begin = c;
    f.End = c;
  }
  // The test of Begin is needed for a row with nothing on it: Begin and End are then both -1, so
  // the loop would otherwise run once and read column -1.
  for (int c = f.Begin; f.Begin >= 0 && c <= f.End; ++c) {
    // All three blank codes become a plain space, so a line can be compared with ordinary text
    // even where the picture uses FFh between words.
    f.Text += IsBlankCode(Char(row, c)) ? ' ' : static_cast<char>(Char(row, c));
  }
  return f;
}

// Fades in over the first three visible characters (light grey, white, the light
// colour), out over the last three in reverse, the line's colour between.
void ExpectFades(const TextLine& line, const Found& f) {
  // The fades count visible characters, not columns, so blanks between words are skipped. In the
  // usage hint s, K and R are light grey, white and light red, and the closing R, S and ! are
  // light red, white and light grey.
  std::vector<int> visible;
  for (int c = f.Begin; c <= f.End; ++c) {
    if (!IsBlankCode(Char(line.Row, c))) visible.push_back(c);
  }
  // With fewer than six characters the two fades would overlap and have no single right answer. A
  // failure here leaves only this function; the calling test goes on.
  ASSERT_GE(visible.size(), 6u) << line.What;
  const uint8_t fade[3] = {LightGrey, White, line.Light};
  for (size_t i = 0; i < visible.size(); ++i) {
    uint8_t expected = line.Colour;
    if (i < 3) expected = fade[i];
    // Counts the distance from the last visible character: 0 is light grey, 1 white, 2 the light
    // colour. The index is below the size, so the unsigned subtraction cannot wrap.
    if (visible.size() - 1 - i < 3) expected = fade[visible.size() - 1 - i];
    EXPECT_EQ(Attr(line.Row, visible[i]), expected)
        << line.What << ": '" << static_cast<char>(Char(line.Row, visible[i])) << "' at column "
        << visible[i];
  }
}

// Inverted case: in every run of letters the first is small, the rest capitals.
void ExpectInvertedCase(const char* what, const std::string& text) {
  // The index moves on either by one non-letter or by a whole word. Anything that is not a letter
  // ends a word, so "lEFT/rIGHT" is checked as two words, each with its own small first letter.
  // The casts to unsigned char matter because the character functions are undefined for negative
  // values, which codes above 7Fh can become.
  for (size_t i = 0; i < text.size();) {
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
    const std::string word = text.substr(i, j - i);
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(word[0]))) << what << ": " << word;
    for (size_t k = 1; k < word.size(); ++k) {
      EXPECT_TRUE(std::isupper(static_cast<unsigned char>(word[k]))) << what << ": " << word;
    }
    i = j;
  }
}

// A line without a given text is still checked for its place, fades and letter case, so its
// wording can change without a change here. The column limits bound the search; they need not be
// the exact ends of the text.
const TextLine TextLines[] = {
    {"usage hint", 19, 35, 64, "sKROL wHIT lEFT/rIGHT cURSORS!", Red, LightRed},
    {"announcement 1", 19, 69, 156, nullptr, Magenta, LightMagenta},
    {"announcement 2", 20, 69, 156, nullptr, Magenta, LightMagenta},
    {"announcement 3", 21, 69, 156, nullptr, Magenta, LightMagenta},
    {"credits heading", 18, 165, 205, nullptr, Magenta, LightMagenta},
    {"graphics credit", 19, 165, 205, "gFX dESIGN bY wINTERBY qUOLL / rAVIX!", Magenta,
     LightMagenta},
    {"music note", 20, 165, 205, nullptr, Magenta, LightMagenta},
    {"coding credit", 21, 165, 205, "iNTRO cODING bY vELMORIS / mOLK!", Magenta, LightMagenta},
};

// GoogleTest finds this overload through the parameter's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const TextLine& p, std::ostream* os) { *os << p.What; }

class PictureText : public testing::TestWithParam<TextLine> {};

TEST_P(PictureText, StandsInPlaceWithItsFades) {
  const TextLine& line = GetParam();
  const Found f = FindText(line.Row, line.First, line.Last);
  // Must stop the test here: ExpectFades walks from Begin and would read column -1 of the row.
  ASSERT_GE(f.Begin, 0) << line.What << ": nothing on row " << line.Row;
  if (line.Text) {
    EXPECT_EQ(f.Text, line.Text) << line.What;
  }
  ExpectFades(line, f);
  ExpectInvertedCase(line.What, f.Text);
}

INSTANTIATE_TEST_SUITE_P(Lines, PictureText, testing::ValuesIn(TextLines),
                         [](const testing::TestParamInfo<TextLine>& p) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter's name and wants each name to be unique. "usage hint"
                           // becomes "usage_hint", so two lines must not differ only in
                           // punctuation.
                           std::string name = p.param.What;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The picture's regions and what each shows. Described: the picture as
// assets/README.md describes it ("What it shows": where the hint, the
// announcements, the credits, the logo, the drip and the frames' edge stand;
// the blank rows; no blinking cell; the three blank codes). Artwork: it only
// pins the picture as drawn, a detail that description does not give, and may
// be changed or dropped with the art. When an edit of the picture moves
// something, change its line here (assets/README.md says how).
struct Region {
  const char* Name;
  bool Described;
  int Top, Bottom, Left, Right;  // rows and columns, inclusive
  // Receives the region it belongs to, so the checks need no captures and fit a plain function
  // pointer. That also lets several regions share AllEmpty with different bounds.
  void (*Check)(const Region&);
};

void PrintTo(const Region& r, std::ostream* os) { *os << r.Name; }

// Every cell of the region shows nothing.
void AllEmpty(const Region& r) {
  for (int row = r.Top; row <= r.Bottom; ++row)
    for (int c = r.Left; c <= r.Right; ++c)
      EXPECT_TRUE(IsEmpty(row, c)) << r.Name << ": row " << row << " column " << c;
}

const Region Regions[] = {
    {"UsageHintWithOneFFhCell", true, 19, 19, 35, 64,
     [](const Region& r) {
       // The hint is 30 characters and columns 35 to 64 are 30 cells, so it has to fill its region
       // exactly.
       const Found f = FindText(r.Top, r.Left, r.Right);
       EXPECT_EQ(f.Begin, r.Left);
       EXPECT_EQ(f.End, r.Right);
       EXPECT_EQ(Char(r.Top, 45), 0xFF);  // between "sKROL wHIT" and "lEFT/rIGHT cURSORS!"
       // FindText turns every blank code into a space, so the raw codes are counted here. With the
       // only FFh at column 45, the other gap, at column 56, has to be one of the other two blank
       // codes.
       int ff = 0;
       for (int c = r.Left; c <= r.Right; ++c) ff += Char(r.Top, c) == 0xFF;
       EXPECT_EQ(ff, 1);
     }},
    {"AnnouncementsOfDotPartedPhrases", true, 19, 21, 69, 156,
     [](const Region& r) {
       // The starting values lie outside the region on the far sides, so the first row replaces
       // both. Only the three rows taken together must reach columns 69 and 156; a single row may
       // be shorter.
       int begin = Columns, end = -1;
       for (int row = r.Top; row <= r.Bottom; ++row) {
         const Found f = FindText(row, r.Left, r.Right);
         begin = std::min(begin, f.Begin);
         end = std::max(end, f.End);
         // Nine characters leave room for the opening dots, three characters of text and the
         // closing dots. Stopping here also keeps the substr calls below within the text, even for
         // an empty row.
         ASSERT_GE(f.Text.size(), 9u) << "row " << row;
         EXPECT_EQ(f.Text.substr(0, 3), "...") << "row " << row;
         // The opening run is exactly three dots; a fourth would stand at this position.
         EXPECT_NE(f.Text.substr(3, 1), ".") << "row " << row;
         EXPECT_EQ(f.Text.substr(f.Text.size() - 3), "...") << "row " << row;
         // Searching from offset 3 skips the opening dots. In "...aB...cD..." the next run is
         // found at 5 while the closing one starts at 10, so there are two phrases. If both were
         // the same offset, the row would hold only one.
         EXPECT_NE(f.Text.find("...", 3), f.Text.size() - 3) << "row " << row << ": one phrase";
       }
       EXPECT_EQ(begin, r.Left);
       EXPECT_EQ(end, r.Right);
     }},
    {"CreditsWithSomeFFhBlanks", true, 18, 21, 165, 205,
     [](const Region& r) {
       int begin = Columns, end = -1, ff = 0;
       for (int row = r.Top; row <= r.Bottom; ++row) {
         const Found f = FindText(row, r.Left, r.Right);
         begin = std::min(begin, f.Begin);
         end = std::max(end, f.End);
         // Counts over the whole box, including the blanks before and after the text on each row,
         // and the sum over all four rows only has to be above zero.
         for (int c = r.Left; c <= r.Right; ++c) ff += Char(row, c) == 0xFF;
       }
       EXPECT_EQ(begin, r.Left);
       EXPECT_EQ(end, r.Right);
       EXPECT_GT(ff, 0);
       // Row 20 is the music note. It is written in inverted case, so it is lowered before the
       // search; the wording around the two phrases is left free.
       std::string note = FindText(20, r.Left, r.Right).Text;
       for (char& c : note) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
       EXPECT_NE(note.find("no music"), std::string::npos) << note;
       EXPECT_NE(note.find("pre-release"), std::string::npos) << note;
     }},
    {"NoCellBlinks", true, 0, Rows - 1, 0, Columns - 1,
     [](const Region& r) {
       // Bit 7 of an attribute is the blink flag. IsEmpty ignores it, so a blinking blank is
       // noticed here and not by the checks for empty regions.
       for (int row = r.Top; row <= r.Bottom; ++row)
         for (int c = r.Left; c <= r.Right; ++c)
           EXPECT_EQ(Attr(row, c) & 0x80, 0) << "row " << row << " column " << c;
     }},
    {"AllThreeBlankCodesOccur", true, 0, Rows - 1, 0, Columns - 1,
     [](const Region& r) {
       int counts[256] = {};
       for (int row = r.Top; row <= r.Bottom; ++row)
         for (int c = r.Left; c <= r.Right; ++c) ++counts[Char(row, c)];
       EXPECT_GT(counts[0x20], 0);
       EXPECT_GT(counts[0x00], 0);
       EXPECT_GT(counts[0xFF], 0);
     }},
    {"BottomRowsBlank", true, 23, 24, 0, Columns - 1, AllEmpty},
    {"Row22OnlyTheFramesLowestDrips", true, 22, 22, 0, Columns - 1,
     [](const Region& r) {
       // Column 239 of this row is itself part of the frame, as the right edge runs down to row
       // 22, so it takes one of the at most six cells allowed.
       int shown = 0;
       for (int c = r.Left; c <= r.Right; ++c) {
         if (IsEmpty(r.Top, c)) continue;
         ++shown;
         EXPECT_TRUE(c < 16 || c >= 225) << "row 22 column " << c;
       }
       EXPECT_GT(shown, 0);
       EXPECT_LE(shown, 6);
     }},
    {"RightEdgeIsTheFramesSolidEdge", true, 0, Rows - 1, 239, 239,
     [](const Region& r) {
       for (int row = r.Top; row <= r.Bottom; ++row) {
         // In code page 437 DBh is the full block and DEh the right half block: full on rows 0 to
         // 16, half on rows 17 to 22. Rows 23 and 24 need a real space here, although IsEmpty
         // would accept any of the three blank codes.
         const uint8_t expected = row <= 16 ? 0xDB : row <= 22 ? 0xDE : 0x20;
         EXPECT_EQ(Char(row, r.Left), expected) << "row " << row;
         if (row <= 22) {
           EXPECT_EQ(Attr(row, r.Left) & 0x0F, Magenta) << "row " << row;
         }
       }
     }},
    {"EmptyAboveTheLogo", true, 0, 4, 72, 163, AllEmpty},
    {"EmptyJustAboveTheLogo", false, 5, 6, 72, 163, AllEmpty},
    {"EmptyJustBelowTheLogo", false, 18, 18, 72, 163, AllEmpty},
    {"LogoReachesEverySideOfItsBox", true, 7, 17, 42, 198,
     [](const Region& r) {
       // One shown cell on each side of the box is enough, whatever it belongs to. This notices a
       // picture that falls short of the box; growth upwards or downwards is noticed by the empty
       // regions around it.
       bool top = false, bottom = false, left = false, right = false;
       for (int row = r.Top; row <= r.Bottom; ++row) {
         for (int c = r.Left; c <= r.Right; ++c) {
           if (IsEmpty(row, c)) continue;
           top = top || row == r.Top;
           bottom = bottom || row == r.Bottom;
           left = left || c == r.Left;
           right = right || c == r.Right;
         }
       }
       EXPECT_TRUE(top && bottom && left && right)
           << top << bottom << left << right << " (top, bottom, left, right)";
     }},
    // Between the frames (the left frame's drips, the credits' end are others').
    {"LogoInItsColoursOnly", false, 7, 17, 72, 163,
     [](const Region& r) {
       // Foreground and background must both be in the set. An attribute such as 0x3B fails on
       // either half, since neither 3 nor Bh is listed.
       const std::set<uint8_t> colours = {Black, Red,      Magenta,      LightGrey,
                                          0x8,   LightRed, LightMagenta, White};
       for (int row = r.Top; row <= r.Bottom; ++row) {
         for (int c = r.Left; c <= r.Right; ++c) {
           if (IsEmpty(row, c)) continue;
           EXPECT_TRUE(colours.count(Attr(row, c) & 0x0F) && colours.count(Attr(row, c) >> 4))
               << "row " << row << " column " << c << " attribute " << int{Attr(row, c)};
         }
       }
     }},
    {"RedDripBetweenHintAndAnnouncements", true, 16, 21, 65, 68,
     [](const Region& r) {
       for (int row = r.Top; row <= r.Bottom; ++row) {
         bool red = false;
         for (int c = r.Left; c <= r.Right; ++c) {
           const uint8_t a = Attr(row, c);
           // Red may come from the foreground or the background, but the cell must hold a visible
           // character: a blank on red does not count, though IsEmpty would call it shown. Light
           // red does not count either. Each row from 16 to 21 needs one such cell.
           red = red || (!IsBlankCode(Char(row, c)) && ((a & 0x0F) == Red || (a >> 4) == Red));
         }
         EXPECT_TRUE(red) << "row " << row;
       }
     }},
};

class PictureRegion : public testing::TestWithParam<Region> {};

TEST_P(PictureRegion, ShowsWhatItShould) { GetParam().Check(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Regions, PictureRegion, testing::ValuesIn(Regions),
                         [](const testing::TestParamInfo<Region>& p) {
                           // The prefix sets the checks that only pin the drawing apart by name,
                           // so a test filter can pick them or leave them out.
                           return std::string(p.param.Described ? "" : "Artwork_") + p.param.Name;
                         });

// ---------------------------------------------------------------- the build step refuses

struct BadPicture {
  const char* Name;
  // Damages a copy of the committed file in place. Message then has to occur somewhere in the
  // output, so it may be just the telling part of a longer line.
  std::function<void(std::vector<uint8_t>&)> Break;
  const char* Message;
};

// The damage is worked out from the layout of the good file. Clearing the low byte of the size
// 0x2EE0 leaves 0x2E00, which is 11776; 255 comment lines need 5 + 255 * 64 = 16325 bytes; two
// extra rows are 2 * 480 = 960 bytes. Bytes cut or added at the front move the SAUCE record, yet
// it is still expected to be found, as it is the last 128 bytes of the file.
const BadPicture BadPictures[] = {
    {"TenBytes", [](std::vector<uint8_t>& b) { b.resize(10); },
     "10 bytes; a 240 x 25 picture is 12000 bytes of cells alone, or those, an end-of-file byte "
     "and a SAUCE record (12129 bytes in all)"},
    // Cells alone must be exactly the 12,000 of 240 x 25.
    {"BareOneCellShort", [](std::vector<uint8_t>& b) { b.resize(11998); },
     "11998 bytes; a 240 x 25 picture is 12000 bytes of cells alone"},
    {"BareWithEndOfFileByte", [](std::vector<uint8_t>& b) { b.resize(12001); },
     "12001 bytes; a 240 x 25 picture is 12000 bytes of cells alone"},
    {"BareTwoRowsLong", [](std::vector<uint8_t>& b) { b.resize(12000 + 960 + 128, 0x20); },
     "13088 bytes are not the 12000 of a bare 240 x 25 picture"},
    {"OneCellShort", [](std::vector<uint8_t>& b) { b.erase(b.begin(), b.begin() + 2); },
     "11998 bytes of picture data before the SAUCE record"},
    {"OneByteLong", [](std::vector<uint8_t>& b) { b.insert(b.begin(), 0x20); },
     "12001 bytes of picture data before the SAUCE record"},
    {"NoSauce", [](std::vector<uint8_t>& b) { b[12001] = 'X'; }, "no SAUCE record"},
    {"NotBinaryText", [](std::vector<uint8_t>& b) { b[12001 + 94] = 1; }, "SAUCE DataType is 1"},
    {"EightyColumns", [](std::vector<uint8_t>& b) { b[12001 + 95] = 40; },
     "SAUCE FileType is 40 (80 columns)"},
    {"WrongFileSize", [](std::vector<uint8_t>& b) { b[12001 + 90] = 0x00; },
     "SAUCE FileSize is 11776"},
    {"NoEndOfFileByte", [](std::vector<uint8_t>& b) { b[12000] = 0x00; },
     "not the end-of-file byte"},
    {"EndOfFileByteLeftOut", [](std::vector<uint8_t>& b) { b.erase(b.begin() + 12000); },
     "no end-of-file byte 0x1a between the picture's 12000 bytes and the SAUCE record"},
    {"OneCellShortWithoutEndOfFileByte",
     [](std::vector<uint8_t>& b) { b.erase(b.begin() + 11998, b.begin() + 12001); },
     "11998 bytes of picture data and no end-of-file byte 0x1a before the SAUCE record"},
    {"CommentsWithoutComnt",
     [](std::vector<uint8_t>& b) {
       // The count has to be set before the insertion, which moves the record and would make this
       // offset point into the inserted bytes. The 69 spaces are the size of a one-line comment
       // block, 5 + 64, but lack its COMNT mark.
       b[12001 + 104] = 1;
       b.insert(b.begin() + 12001, 69, ' ');
     },
     "no COMNT block"},
    {"MoreCommentsThanTheFileHolds", [](std::vector<uint8_t>& b) { b[12001 + 104] = 255; },
     "SAUCE announces 255 comment lines (16325 bytes) but only 12001 bytes stand before the "
     "record"},
};

void PrintTo(const BadPicture& p, std::ostream* os) { *os << p.Name; }

class BuildStep : public testing::TestWithParam<BadPicture> {};

// Standard error is merged into the output, so the tests can look for the refusal message in it.
CommandResult Embed(const std::string& input, const std::string& output) {
  return RunCommand(Quote(INTRO_EMBED_PICTURE) + " " + Quote(input) + " " + Quote(output));
}

TEST_P(BuildStep, RefusesABrokenPictureAndWritesNothing) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  const std::string input = dir + "/broken.bin", output = dir + "/picture.cpp";
  std::vector<uint8_t> bytes = GoodFile();
  GetParam().Break(bytes);
  WriteBytes(input, bytes);
  const CommandResult r = Embed(input, output);
  // A command that did not run or was killed gives -1, which also passes here; finding the input
  // path and the message in the output shows that it was a refusal.
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find(input), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(GetParam().Message), std::string::npos) << r.Output;
  EXPECT_FALSE(Exists(output));
  // Neither the output nor a temporary file beside it may be left behind, or a later build could
  // take it for a result.
  EXPECT_FALSE(Exists(output + ".tmp"));
  // The picture tool reads the file with the same reader and refuses it alike.
  picture::Picture pic;
  std::string error;
  // The same path is passed as to the build step, so the error text can be found word for word in
  // the step's output.
  EXPECT_FALSE(picture::DecodeBinaryText(bytes, input, pic, error));
  EXPECT_NE(r.Output.find(error), std::string::npos)
      << "build step: " << r.Output << "\ntool: " << error;
}

INSTANTIATE_TEST_SUITE_P(Pictures, BuildStep, testing::ValuesIn(BadPictures),
                         [](const testing::TestParamInfo<BadPicture>& p) {
                           return std::string(p.param.Name);
                         });

TEST(BuildStepAccepts, ThePictureWithOrWithoutACommentBlockOrBare) {
  const Scratch scratch;
  const std::string& dir = scratch.Path().string();
  std::vector<uint8_t> plain = GoodFile();
  std::vector<uint8_t> commented = plain;
  // Set before the block is inserted, because the insertion moves the record 69 bytes further on.
  commented[12001 + 104] = 1;
  std::vector<uint8_t> block = {'C', 'O', 'M', 'N', 'T'};
  // A comment block is the five-letter mark followed by 64 characters for each line; one line is
  // announced, so 69 bytes.
  block.resize(5 + 64, ' ');
  commented.insert(commented.begin() + 12001, block.begin(), block.end());
  // Ends before the end-of-file byte, leaving only the cells.
  const std::vector<uint8_t> bare(plain.begin(), plain.begin() + 12000);
  for (const auto& [name, bytes] :
       {std::pair{"plain", plain}, std::pair{"commented", commented}, std::pair{"bare", bare}}) {
    const std::string input = dir + "/" + name + ".bin", output = dir + "/" + name + ".cpp";
    WriteBytes(input, bytes);
    const CommandResult r = Embed(input, output);
    EXPECT_EQ(r.ExitCode, 0) << name << ": " << r.Output;
    const std::string cpp = ReadText(output);
    // The array holds the 12,000 cell bytes: the last cell's attribute closes it.
    char last[16];
    // Ties the check to the generated layout: two lower-case hex digits, a comma, a newline and
    // the closing brace. Byte 11999 is the attribute of row 24, column 239. The text takes 8
    // characters and a terminator, well within the buffer.
    std::snprintf(last, sizeof last, "0x%02x,\n};", IntroPicture[11999]);
    EXPECT_NE(cpp.find(last), std::string::npos) << name;
    size_t cells = 0;
    for (size_t at = cpp.find("0x"); at != std::string::npos; at = cpp.find("0x", at + 1)) {
      // Counts only the form 0xHH followed by a comma. The length test comes first so that the
      // reads up to at + 4 stay inside the text. A total of 12000 shows that neither the comment
      // block nor the SAUCE record was embedded.
      cells += at + 5 <= cpp.size() && std::isxdigit(static_cast<unsigned char>(cpp[at + 2])) &&
               std::isxdigit(static_cast<unsigned char>(cpp[at + 3])) && cpp[at + 4] == ',';
    }
    EXPECT_EQ(cells, 12000u) << name;
  }
}

// ---------------------------------------------------------------- the source refuses

struct BadSource {
  const char* Name;
  std::function<void(std::string&)> Break;
  const char* Message;
};

int LineNumber(const std::string& text, size_t offset) {
  // Counts the newlines before the offset, so the first line is 1. The offset must not lie beyond
  // the end of the text.
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Both layers use the same two-character row labels, so LineIn needs the section to pick the right
// one. The symbol after the first bar is column 0. Inserting before the first line that starts
// with a quote puts a new entry at the top of a legend.
const BadSource BadSources[] = {
    {"ShortRow",
     [](std::string& t) { t.erase(t.find('|', LineIn(t, "attributes", " 5|")) + 1, 1); },
     "row 5 has 239 symbols between the bars; a row has 240"},
    {"UnknownColour",
     [](std::string& t) { t[t.find('|', LineIn(t, "attributes", " 3|")) + 1] = '}'; },
     "row 3 column 0: '}' (U+007D) is not in [colours]"},
    {"UnknownGlyph",
     [](std::string& t) {
       // The replacement is two bytes in UTF-8 but one symbol, so the row keeps its 240 symbols
       // and the fault is the unknown glyph, not the length.
       const size_t at = t.find('|', LineIn(t, "characters", "24|")) + 1;
       t.replace(at, 1, "\xC3\xA9");  // é
     },
     "row 24 column 0: '\xC3\xA9' (U+00E9) is neither in [glyphs] nor printable ASCII"},
    {"MissingRow",
     [](std::string& t) {
       // The last row is removed, so the numbering stays unbroken and only the count can show the
       // loss. Removing row 6 in the next case shows up earlier, when row 7 arrives in its place.
       const size_t at = LineIn(t, "attributes", "24|");
       t.erase(at, t.find('\n', at) + 1 - at);
     },
     "[attributes] has 24 rows; the picture has 25"},
    {"RowOutOfOrder",
     [](std::string& t) {
       const size_t at = LineIn(t, "characters", " 6|");
       t.erase(at, t.find('\n', at) + 1 - at);
     },
     "row 7 where row 6 was expected"},
    {"TwiceInLegend", [](std::string& t) { t.insert(LineIn(t, "colours", "'"), "'W' 0F\n"); },
     "'W' (U+0057) is already in [colours]"},
    {"BadHex", [](std::string& t) { t.insert(LineIn(t, "glyphs", "'"), "'#' D\n"); },
     "'D' is not a two-digit hex value"},
    {"NoGlyphs", [](std::string& t) { t.replace(t.find("\n[glyphs]\n") + 1, 8, "[glyph]"); },
     "unknown section [glyph]"},
    {"LongTitle",
     [](std::string& t) {
       // One character more than the field holds. The line goes in before the existing title, so
       // it is the first one read.
       t.insert(LineIn(t, "sauce", "title"), "title = " + std::string(36, 'x') + "\n");
     },
     "the title is 36 characters; SAUCE holds 35"},
    {"RowLabelTooBigForAnInteger",
     [](std::string& t) { t.replace(LineIn(t, "characters", " 0|"), 2, "99999999999"); },
     "row 99999999999 where row 0 was expected"},
};

void PrintTo(const BadSource& p, std::ostream* os) { *os << p.Name; }

class SourceRefuses : public testing::TestWithParam<BadSource> {};

TEST_P(SourceRefuses, NamingTheLineAndWhatIsWrong) {
  std::string text = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  GetParam().Break(text);
  picture::Picture pic;
  std::string error;
  EXPECT_FALSE(picture::ParseSource(text, "broken.txt", pic, error));
  EXPECT_NE(error.find(GetParam().Message), std::string::npos) << error;
  // Searching backwards from position 0 can match only at the very start, so the message must
  // begin with the file name.
  EXPECT_EQ(error.rfind("broken.txt:", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Sources, SourceRefuses, testing::ValuesIn(BadSources),
                         [](const testing::TestParamInfo<BadSource>& p) {
                           return std::string(p.param.Name);
                         });

TEST(SourceRefuses, GivesTheLineNumberOfTheFault) {
  std::string text = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  const size_t at = LineIn(text, "attributes", "17|");
  // The bar is at one offset and column 0 right after it, so 10 further on is column 9. One
  // character replaces another, which leaves the line numbers unchanged for LineNumber below.
  text[text.find('|', at) + 10] = '}';
  picture::Picture pic;
  std::string error;
  ASSERT_FALSE(picture::ParseSource(text, "broken.txt", pic, error));
  EXPECT_EQ(
      error.rfind("broken.txt:" + std::to_string(LineNumber(text, at)) + ": row 17 column 9", 0),
      0u)
      << error;
}

// ---------------------------------------------------------------- back from a .bin

picture::Picture CommittedPicture() {
  // Decoded from the committed .bin and not from the source, so the tests below exercise the way
  // back from an edited file. The function returns a value, which rules out the ASSERT macros;
  // after a failed decode it still returns the picture.
  picture::Picture pic;
  std::string error;
  EXPECT_TRUE(picture::DecodeBinaryText(GoodFile(), "intro-picture.bin", pic, error)) << error;
  return pic;
}

TEST(ImportIntoSource, OfTheSamePictureChangesNothing) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  std::string rewritten, error;
  ASSERT_TRUE(picture::RewriteLayers(source, "src.txt", CommittedPicture(), rewritten, error))
      << error;
  // The whole text must match byte for byte, so comments, legends and spacing have to survive a
  // rewrite.
  EXPECT_EQ(rewritten, source);
}

TEST(ImportIntoSource, TakesEditedCellsIntoBothLayers) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  picture::Picture edited = CommittedPicture();
  // The edits include the first and the last cell, to catch offsets that are wrong by one. The
  // tilde is there to be refused first.
  const struct {
    int Row, Column;
    uint8_t Char, Attr;
  } edits[] = {{0, 0, 'Z', 0x0F}, {12, 120, 0xDB, 0x3B}, {24, 239, 0x00, 0x05}, {23, 5, '~', 0x07}};
  for (const auto& e : edits) {
    edited.Cells[(e.Row * Columns + e.Column) * 2] = e.Char;
    edited.Cells[(e.Row * Columns + e.Column) * 2 + 1] = e.Attr;
  }
  std::string rewritten, error;
  // '~' stands for FFh in the legend, so a literal tilde has no symbol.
  ASSERT_FALSE(picture::RewriteLayers(source, "src.txt", edited, rewritten, error));
  EXPECT_NE(error.find("row 23 column 5: character code 7Eh has no symbol"), std::string::npos)
      << error;
  // FFh is the code that the tilde symbol stands for, so only this cell changes between the
  // refused and the accepted rewrite. That shows the other three edits already have symbols.
  edited.Cells[(23 * Columns + 5) * 2] = 0xFF;
  ASSERT_TRUE(picture::RewriteLayers(source, "src.txt", edited, rewritten, error)) << error;
  picture::Picture back;
  ASSERT_TRUE(picture::ParseSource(rewritten, "src.txt", back, error)) << error;
  EXPECT_EQ(back.Cells, edited.Cells);
  // Rows are replaced where they stand, so the number of lines must not change.
  EXPECT_EQ(std::count(rewritten.begin(), rewritten.end(), '\n'),
            std::count(source.begin(), source.end(), '\n'));
}

TEST(ImportIntoSource, RefusesAnAttributeWithoutASymbol) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  picture::Picture edited = CommittedPicture();
  edited.Cells[(7 * Columns + 50) * 2 + 1] = 0x9F;  // blinking white on blue
  // A marker value: a refused rewrite must leave the caller's text as it was, not empty or half
  // written.
  std::string rewritten = "untouched", error;
  EXPECT_FALSE(picture::RewriteLayers(source, "src.txt", edited, rewritten, error));
  EXPECT_NE(error.find("row 7 column 50: attribute 9Fh has no symbol; add a line to [colours]"),
            std::string::npos)
      << error;
  EXPECT_EQ(rewritten, "untouched");
}

// The hint for a value the legends lack names a legend line that, added as it
// stands, lets the import through: its symbol means nothing yet.
TEST(ImportIntoSource, HintsALegendLineWithAFreeSymbol) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  const struct {
    const char* What;
    int Row, Column;
    bool Attribute;
    uint8_t Value;
    const char* Section;
  } cases[] = {
      {"blinking white on blue", 7, 50, true, 0x9F, "colours"},
      {"a tilde, whose symbol stands for FFh", 23, 5, false, 0x7E, "glyphs"},
      {"a code page 437 letter", 3, 100, false, 0x9F, "glyphs"},
  };
  for (const auto& c : cases) {
    picture::Picture edited = CommittedPicture();
    edited.Cells[(c.Row * Columns + c.Column) * 2 + (c.Attribute ? 1 : 0)] = c.Value;
    std::string rewritten, error;
    ASSERT_FALSE(picture::RewriteLayers(source, "src.txt", edited, rewritten, error)) << c.What;
    const size_t eg = error.find("e.g. '");
    ASSERT_NE(eg, std::string::npos) << c.What << ": " << error;
    // The searched text is six characters long, so adding 5 lands on the opening quote. The rest
    // of the message is taken as the legend line, which means the suggestion must come last when a
    // single value is missing.
    const std::string line = error.substr(eg + 5);  // 'S' HH
    EXPECT_NE(error.find(std::string("[") + c.Section + "]"), std::string::npos) << error;
    std::string amended = source;
    // The suggestion is used exactly as printed. If its symbol were already taken, the legend
    // would hold it twice and the source would be refused.
    amended.insert(LineIn(amended, c.Section, "'"), line + "\n");
    ASSERT_TRUE(picture::RewriteLayers(amended, "src.txt", edited, rewritten, error))
        << c.What << ", after adding " << line << ": " << error;
    picture::Picture back;
    ASSERT_TRUE(picture::ParseSource(rewritten, "src.txt", back, error)) << error;
    EXPECT_EQ(back.Cells, edited.Cells) << c.What;
  }
}

// Every value the legends lack is named in one run, each once and each with a
// symbol of its own, so that adding all the suggested lines lets the import
// through.
TEST(ImportIntoSource, NamesEveryMissingValueAtOnceWithDistinctSymbols) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  picture::Picture edited = CommittedPicture();
  // Five edits but four missing values: character code 9Fh occurs twice, while 9Fh as a character
  // and 9Fh as an attribute count separately because they belong to different legends.
  const struct {
    int Row, Column;
    bool Attribute;
    uint8_t Value;
    const char* Named;
  } edits[] = {
      {3, 100, false, 0x9F, "row 3 column 100: character code 9Fh"},
      {3, 101, false, 0x9F, nullptr},  // the same code again: named once
      {4, 10, false, 0x9E, "row 4 column 10: character code 9Eh"},
      {7, 50, true, 0x9F, "row 7 column 50: attribute 9Fh"},
      {8, 60, true, 0x9E, "row 8 column 60: attribute 9Eh"},
  };
  for (const auto& e : edits)
    edited.Cells[(e.Row * Columns + e.Column) * 2 + (e.Attribute ? 1 : 0)] = e.Value;
  std::string rewritten = "untouched", error;
  ASSERT_FALSE(picture::RewriteLayers(source, "src.txt", edited, rewritten, error));
  EXPECT_EQ(rewritten, "untouched");
  EXPECT_NE(error.find("src.txt: 4 values have no symbol"), std::string::npos) << error;
  EXPECT_EQ(error.find("row 3 column 101"), std::string::npos) << error;
  std::string amended = source;
  std::set<std::string> symbols;
  for (const auto& e : edits) {
    if (e.Named == nullptr) continue;
    const size_t at = error.find(e.Named);
    ASSERT_NE(at, std::string::npos) << e.Named << ": " << error;
    // The search starts at the value's own name, so each value is paired with the suggestion that
    // follows it.
    const size_t eg = error.find("e.g. '", at);
    ASSERT_NE(eg, std::string::npos) << error;
    const size_t end = error.find_first_of(";", eg);
    // Suggestions are parted by semicolons, and the last may run to the end of the message, where
    // no semicolon is found. The length takes off the same 5 that the start skips.
    const std::string line = error.substr(eg + 5, end == std::string::npos ? end : end - eg - 5);
    // Everything before the last space is the quoted symbol. One set serves both legends, so a
    // symbol suggested for a character may not be suggested again for an attribute.
    EXPECT_TRUE(symbols.insert(line.substr(0, line.rfind(' '))).second) << line;
    amended.insert(LineIn(amended, e.Attribute ? "colours" : "glyphs", "'"), line + "\n");
  }
  ASSERT_TRUE(picture::RewriteLayers(amended, "src.txt", edited, rewritten, error)) << error;
  picture::Picture back;
  ASSERT_TRUE(picture::ParseSource(rewritten, "src.txt", back, error)) << error;
  EXPECT_EQ(back.Cells, edited.Cells);
}

// Editors may save the source with a UTF-8 byte-order mark first: it is read
// as without one, and import keeps it.
TEST(PictureSource, AByteOrderMarkFirstIsNotText) {
  const std::string source = ReadText(SourcePath("assets/picture/intro-picture.txt"));
  // The mark is the three bytes EF BB BF at the very start of the text.
  const std::string marked = "\xEF\xBB\xBF" + source;
  picture::Picture plain, withMark;
  std::string error;
  ASSERT_TRUE(picture::ParseSource(source, "src.txt", plain, error)) << error;
  ASSERT_TRUE(picture::ParseSource(marked, "src.txt", withMark, error)) << error;
  EXPECT_EQ(withMark.Cells, plain.Cells);
  std::string rewritten;
  ASSERT_TRUE(picture::RewriteLayers(marked, "src.txt", CommittedPicture(), rewritten, error))
      << error;
  EXPECT_EQ(rewritten, marked);
  // Anywhere else it is text like any other.
  EXPECT_FALSE(picture::ParseSource("\n\xEF\xBB\xBF" + source, "src.txt", plain, error));
  EXPECT_NE(error.find("src.txt:2: text before the first [section]"), std::string::npos) << error;
}

}  // namespace
