/*
 * Turns the picture's text source into cells and back, and reads and writes the BinaryText form of
 * the same cells. ParseSource first sorts the lines into sections, then reads the legends and the
 * two grids, and last looks up each grid symbol to get a character code and an attribute.
 * RewriteLayers goes the other way: it parses the old source for its legends and line numbers,
 * then replaces just the grid rows. The parsing helpers pass around views into the source text, so
 * that text must outlive the parse. Functions that can fail return false with a message and assign
 * the finished picture or text only on success.
 */
#include "tools/picture/picture_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "lib/files/input_file.h"
#include "lib/files/output_file.h"
#include "platform/host/render/cp437.h"

namespace picture {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

// One line of the source, with its number for messages.
struct Line {
  // Counts from 1 over the whole source, blank and comment lines included, so RewriteLayers can
  // find the same line again.
  int Number;
  // A view into the text given to ParseSource, untrimmed; it owns nothing.
  std::string_view Text;
};

// Stripping '\r' too lets a source with CRLF line ends parse like one with LF. The result still
// points into the caller's text.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// Only a '#' that comes first makes a comment. A legend line for the symbol '#' starts with its
// quote and a grid row with its number, so neither is skipped. Callers rely on the empty test
// before they use front().
bool IsSkipped(std::string_view trimmed) { return trimmed.empty() || trimmed.front() == '#'; }

// Decodes UTF-8 into code points; false on a malformed sequence.
bool DecodeUtf8(std::string_view s, std::vector<char32_t>& out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra;
    char32_t cp;
    if (b < 0x80) {
      extra = 0;
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the sequence's last byte, so a sequence cut off by the end of the
    // text is refused before the loop reads it.
    if (i + static_cast<size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 29h = E9h.
      cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by the count of extra bytes. It
    // refuses overlong forms: C1 81 decodes to 41h, below the 80h a two-byte form must reach.
    // Without it one symbol could be spelled in several ways.
    static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return true;
}

// "'X' (U+0058)", for messages.
std::string Describe(char32_t cp) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
  // Control characters are given by code alone, so that they do not end up raw in the message.
  if (cp < 0x20 || cp == 0x7F) return code;
  return "'" + render::Utf8(cp) + "' (" + code + ")";
}

// Takes exactly two digits in either case, with no sign or prefix. "DB" gives 13, then 13 * 16 +
// 11 = 219.
std::optional<uint8_t> ParseHexByte(std::string_view s) {
  if (s.size() != 2) return std::nullopt;
  unsigned value = 0;
  for (char c : s) {
    value <<= 4;
    if (c >= '0' && c <= '9') {
      value |= static_cast<unsigned>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      value |= static_cast<unsigned>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      value |= static_cast<unsigned>(c - 'a' + 10);
    } else {
      return std::nullopt;
    }
  }
  return static_cast<uint8_t>(value);
}

// Reads the lines of one section at a time. It keeps references to the caller's name and error
// string, so both must outlive it.
class Parser {
 public:
  Parser(const std::string& name, std::string& error) : name_(name), error_(error) {}

  // Returns false so that a caller can set the message and leave in one statement.
  bool Fail(int line, const std::string& what) {
    error_ = name_ + ":" + std::to_string(line) + ": " + what;
    return false;
  }
  // For faults that belong to no single line, such as a missing key or section.
  bool Fail(const std::string& what) {
    error_ = name_ + ": " + what;
    return false;
  }

  // A legend line: 'S' HH description
  bool ParseLegend(const std::vector<Line>& lines, const char* section,
                   std::map<char32_t, uint8_t>& legend,
                   std::vector<std::pair<char32_t, uint8_t>>& order) {
    // Fills both outputs from the same lines: `legend` for lookup by symbol, `order` to keep the
    // source's order, which RewriteLayers needs to pick the first symbol for a value.
    for (const Line& line : lines) {
      const std::string_view t = Trim(line.Text);
      if (IsSkipped(t)) continue;
      const std::string expected = std::string("a [") + section +
                                   "] line is a quoted symbol and two hex digits, e.g. '#' DB";
      if (t.front() != '\'') return Fail(line.Number, expected);
      // The symbol is the one character after the opening quote (a quote too).
      size_t length = 1;
      // The first byte alone gives the symbol's length in bytes. A stray continuation byte (80h to
      // BFh) keeps length 1 and is then refused by DecodeUtf8. A line that is just a quote yields
      // 0 here and fails the size test below.
      const auto lead = static_cast<unsigned char>(t.size() > 1 ? t[1] : 0);
      if (lead >= 0xF0) {
        length = 4;
      } else if (lead >= 0xE0) {
        length = 3;
      } else if (lead >= 0xC0) {
        length = 2;
      }
      // The slice is one sequence long, so a successful decode leaves exactly one element and
      // symbol[0] exists.
      std::vector<char32_t> symbol;
      if (t.size() < 1 + length || !DecodeUtf8(t.substr(1, length), symbol)) {
        return Fail(line.Number, "the symbol is not valid UTF-8");
      }
      if (t.size() < 2 + length || t[1 + length] != '\'') {
        return Fail(line.Number, "the symbol must be one character between quotes");
      }
      // For '#' DB the length is 1: the closing quote is at index 2, `after` is 3 and the rest is
      // " DB".
      const size_t after = 2 + length;
      std::string_view rest = t.substr(after);
      if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) {
        return Fail(line.Number, expected);
      }
      rest = Trim(rest);
      // The value ends at the first blank; whatever follows is free description and is not
      // checked. With no blank, find_first_of gives npos and the whole rest is taken.
      const std::string_view hex = rest.substr(0, rest.find_first_of(" \t"));
      const std::optional<uint8_t> value = ParseHexByte(hex);
      if (!value) {
        return Fail(line.Number, "'" + std::string(hex) + "' is not a two-digit hex value");
      }
      // A symbol may have only one value, or a grid cell would be ambiguous. Two symbols with the
      // same value are allowed.
      if (!legend.emplace(symbol[0], *value).second) {
        return Fail(line.Number, Describe(symbol[0]) + " is already in [" + section + "]");
      }
      order.emplace_back(symbol[0], *value);
    }
    return true;
  }

  // Wants each of the four keys exactly once, in any order. Values go straight into `sauce`
  // through the table's pointers, so after a failure it may be partly filled.
  bool ParseSauce(const std::vector<Line>& lines, SauceInfo& sauce) {
    struct Field {
      const char* Key;
      std::string* Value;
      size_t Limit;
      bool Seen;
    };
    // The limits are the widths of the fixed text fields in a SAUCE record.
    Field fields[] = {{"title", &sauce.Title, 35, false},
                      {"author", &sauce.Author, 20, false},
                      {"group", &sauce.Group, 20, false},
                      {"date", &sauce.Date, 8, false}};
    for (const Line& line : lines) {
      const std::string_view t = Trim(line.Text);
      if (IsSkipped(t)) continue;
      // Splits at the first '=', so a value may contain more of them.
      const size_t eq = t.find('=');
      if (eq == std::string_view::npos) {
        return Fail(line.Number, "a [sauce] line is key = value (title, author, group, date)");
      }
      const std::string_view key = Trim(t.substr(0, eq));
      const std::string_view value = Trim(t.substr(eq + 1));
      Field* field = nullptr;
      for (Field& f : fields) {
        if (key == f.Key) field = &f;
      }
      if (!field) {
        return Fail(line.Number,
                    "unknown [sauce] key '" + std::string(key) + "' (title, author, group, date)");
      }
      if (field->Seen) return Fail(line.Number, "'" + std::string(key) + "' is given twice");
      field->Seen = true;
      if (value.size() > field->Limit) {
        return Fail(line.Number, "the " + std::string(key) + " is " + std::to_string(value.size()) +
                                     " characters; SAUCE holds " + std::to_string(field->Limit));
      }
      // Where char is signed, bytes from 80h up are negative and fail the first test; where it is
      // unsigned they fail the second.
      for (char c : value) {
        if (c < 0x20 || c > 0x7E) {
          return Fail(line.Number, "the " + std::string(key) + " must be printable ASCII");
        }
      }
      *field->Value = value;
    }
    // Tests that the key was given, not that it has a value: "title =" is enough, and only the
    // date must be filled in.
    for (const Field& f : fields) {
      if (!f.Seen) return Fail(std::string("[sauce] has no ") + f.Key);
    }
    if (sauce.Date.size() != 8 || sauce.Date.find_first_not_of("0123456789") != std::string::npos) {
      return Fail("the [sauce] date must be eight digits, YYYYMMDD");
    }
    return true;
  }

  // Rows "NN |<240 symbols>|", numbered 0 to 24 in order.
  bool ParseGrid(const std::vector<Line>& lines, const char* section, int headerLine,
                 std::vector<std::vector<char32_t>>& grid, std::vector<int>& lineOfRow) {
    grid.clear();
    lineOfRow.clear();
    for (const Line& line : lines) {
      const std::string_view t = Trim(line.Text);
      if (IsSkipped(t)) continue;
      // Takes the outermost bars, so '|' can itself be a symbol inside the row.
      const size_t open = t.find('|');
      const size_t close = t.rfind('|');
      // Without a bar the label is empty, which the next test refuses along with a line that has a
      // single bar.
      const std::string label(Trim(t.substr(0, open == std::string_view::npos ? 0 : open)));
      if (open == std::string_view::npos || close == open || label.empty() ||
          label.find_first_not_of("0123456789") != std::string::npos) {
        return Fail(line.Number, std::string("a [") + section +
                                     "] row is its number and 240 symbols between bars: "
                                     "12 |...|");
      }
      if (!Trim(t.substr(close + 1)).empty()) {
        return Fail(line.Number, "text after the closing bar");
      }
      // The label's value, held below a bound so that no label overflows.
      int row = 0;
      for (char digit : label) row = std::min(row * 10 + (digit - '0'), 1000000);
      // Rows are appended strictly in order, so the count so far is the number the next row must
      // carry. Leading zeros do not matter: "07" is row 7.
      const int expectedRow = static_cast<int>(grid.size());
      if (row != expectedRow) {
        if (expectedRow >= Rows) {
          return Fail(line.Number, std::string("[") + section + "] has more than 25 rows");
        }
        return Fail(line.Number,
                    "row " + label + " where row " + std::to_string(expectedRow) + " was expected");
      }
      // Reached when the label equals the count: a row labelled 25 right after row 24 passes the
      // order test but lies outside the picture.
      if (row >= Rows) return Fail(line.Number, std::string("[") + section + "] has 25 rows");
      std::vector<char32_t> symbols;
      if (!DecodeUtf8(t.substr(open + 1, close - open - 1), symbols)) {
        return Fail(line.Number, "row " + label + " is not valid UTF-8");
      }
      // Counts code points, not bytes, so multi-byte symbols do not lengthen a row.
      if (symbols.size() != Columns) {
        return Fail(line.Number, "row " + label + " has " + std::to_string(symbols.size()) +
                                     " symbols between the bars; a row has 240");
      }
      grid.push_back(std::move(symbols));
      lineOfRow.push_back(line.Number);
    }
    // Extra rows were refused above, so this catches too few. The missing row has no line of its
    // own, hence the header's number in the message.
    if (grid.size() != Rows) {
      return Fail(headerLine, std::string("[") + section + "] has " + std::to_string(grid.size()) +
                                  " rows; the picture has 25");
    }
    return true;
  }

 private:
  const std::string& name_;
  std::string& error_;
};

}  // namespace

// The sections may come in any order, but all five must be there. `layout` may be null;
// RewriteLayers passes one to learn the legends and the line of each row.
bool ParseSource(std::string_view text, const std::string& name, Picture& out, std::string& error,
                 SourceLayout* layout) {
  Parser parser(name, error);
  SourceLayout found;
  static constexpr const char* SectionNames[] = {"sauce", "glyphs", "colours", "characters",
                                                 "attributes"};
  std::map<std::string, std::vector<Line>> sections;
  std::map<std::string, int> headerLines;
  std::string current;
  int number = 0;
  // A UTF-8 byte-order mark, which some editors put first, is not text.
  size_t pos = text.starts_with(ByteOrderMark) ? ByteOrderMark.size() : 0;
  // The <= gives the piece after the last newline a turn too, even when it is empty. Then pos
  // becomes size + 1 and the loop ends. RewriteLayers must count lines in the same way.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = text.substr(pos, end - pos);
    ++number;
    pos = end + 1;
    const std::string_view t = Trim(raw);
    // Headers are recognised before anything else. Legend lines open with a quote and grid rows
    // with a number, so neither can pass for one.
    if (!t.empty() && t.front() == '[' && t.back() == ']') {
      current = std::string(t.substr(1, t.size() - 2));
      bool known = false;
      for (const char* s : SectionNames) known = known || current == s;
      if (!known) {
        return parser.Fail(number, "unknown section [" + current +
                                       "] (sauce, glyphs, colours, characters, attributes)");
      }
      if (!headerLines.emplace(current, number).second) {
        return parser.Fail(number, "section [" + current + "] appears twice");
      }
      sections[current];
      continue;
    }
    if (current.empty()) {
      if (!IsSkipped(t)) return parser.Fail(number, "text before the first [section]");
      continue;
    }
    // The raw line is kept, comments and blanks too; the section parsers do their own trimming and
    // skipping.
    sections[current].push_back({number, raw});
  }
  for (const char* s : SectionNames) {
    if (!headerLines.count(s)) return parser.Fail(std::string("no [") + s + "] section");
  }

  Picture picture;
  std::map<char32_t, uint8_t> glyphs, colours;
  // The || chain stops at the first failure, so the message is about the first section that failed
  // in this order, not the first in the source.
  if (!parser.ParseSauce(sections["sauce"], picture.Sauce) ||
      !parser.ParseLegend(sections["glyphs"], "glyphs", glyphs, found.Glyphs) ||
      !parser.ParseLegend(sections["colours"], "colours", colours, found.Colours)) {
    return false;
  }
  std::vector<std::vector<char32_t>> characters, attributes;
  std::vector<int> characterLines, attributeLines;
  if (!parser.ParseGrid(sections["characters"], "characters", headerLines["characters"], characters,
                        characterLines) ||
      !parser.ParseGrid(sections["attributes"], "attributes", headerLines["attributes"], attributes,
                        attributeLines)) {
    return false;
  }
  // Both grids now have exactly Rows rows of Columns symbols, so the indexes below stay in range.
  for (int r = 0; r < Rows; ++r) {
    for (int c = 0; c < Columns; ++c) {
      const char32_t ch = characters[r][c];
      const char32_t at = attributes[r][c];
      uint8_t code;
      // The legend comes before plain ASCII, so it can give a printable symbol another meaning:
      // with the line '#' DB, a '#' in the grid is DBh and no longer 23h.
      if (auto g = glyphs.find(ch); g != glyphs.end()) {
        code = g->second;
      } else if (ch >= 0x20 && ch <= 0x7E) {
        code = static_cast<uint8_t>(ch);
      } else {
        return parser.Fail(characterLines[r], "row " + std::to_string(r) + " column " +
                                                  std::to_string(c) + ": " + Describe(ch) +
                                                  " is neither in [glyphs] nor printable ASCII");
      }
      // Attributes have no ASCII fallback; every symbol in that layer needs a legend line.
      const auto a = colours.find(at);
      if (a == colours.end()) {
        return parser.Fail(attributeLines[r], "row " + std::to_string(r) + " column " +
                                                  std::to_string(c) + ": " + Describe(at) +
                                                  " is not in [colours]");
      }
      // The character comes first and its attribute next: row 1, column 2 goes to bytes (1 * 240 +
      // 2) * 2 = 484 and 485.
      picture.Cells[(r * Columns + c) * 2] = code;
      picture.Cells[(r * Columns + c) * 2 + 1] = a->second;
    }
    found.CharacterLines[r] = characterLines[r];
    found.AttributeLines[r] = attributeLines[r];
  }
  out = picture;
  if (layout) *layout = found;
  return true;
}

// Takes only the cells from `picture`; its Sauce is not written back, and the source keeps its own
// [sauce] section, legends and comments. It refuses when some code or attribute cannot be spelled
// with the existing legends.
bool RewriteLayers(std::string_view source, const std::string& name, const Picture& picture,
                   std::string& out, std::string& error) {
  Picture old;
  SourceLayout layout;
  if (!ParseSource(source, name, old, error, &layout)) return false;
  // The first symbol the legends give each code and attribute; printable ASCII
  // stands for itself unless the legend gives that symbol another code.
  std::map<uint8_t, char32_t> glyphFor, colourFor;
  // The legend by symbol, the reverse of glyphFor. It tells whether a printable character still
  // stands for itself.
  std::map<char32_t, uint8_t> glyphCode;
  for (const auto& [symbol, code] : layout.Glyphs) {
    glyphFor.emplace(code, symbol);
    glyphCode.emplace(symbol, code);
  }
  for (const auto& [symbol, attr] : layout.Colours) colourFor.emplace(attr, symbol);
  // Symbols a legend line could take up without changing what any other symbol
  // means: one the legend lacks; for [glyphs] also not printable ASCII, which the
  // character layer may use as itself.
  const auto freeSymbol = [](const std::vector<std::pair<char32_t, uint8_t>>& legend,
                             bool asciiAllowed, char32_t preferred) {
    std::set<char32_t> taken;
    for (const auto& entry : legend) taken.insert(entry.first);
    const auto usable = [&](char32_t c) {
      // A0h and ADh are the no-break space and the soft hyphen, hard or impossible to see in an
      // editor.
      return !taken.count(c) && (asciiAllowed || c > 0x7E) && c != 0xA0 && c != 0xAD;
    };
    // A preference of 0 means none, as for the colours, and falls through to the lists below.
    if (preferred >= 0x20 && usable(preferred)) return preferred;
    static constexpr std::string_view ascii =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&()*+,-./:;<=>?@[]^_{}";
    if (asciiAllowed) {
      for (char c : ascii) {
        if (usable(static_cast<char32_t>(c))) return static_cast<char32_t>(c);
      }
    }
    // Latin Extended-A and on: letters no code page 437 character looks like.
    char32_t c = 0x100;
    while (!usable(c)) ++c;
    // The legend is finite, so the search reaches an unused symbol.
    return c;
  };
  // Words one missing value as a legend line ready to copy, with row and column counted from 0.
  // For attribute 1Fh with 'A' free it ends in: e.g. 'A' 1F.
  const auto hint = [](int r, int c, const char* what, uint8_t value, const char* section,
                       char32_t symbol) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", value);
    return "row " + std::to_string(r) + " column " + std::to_string(c) + ": " + what + " " + hex +
           "h has no symbol; add a line to [" + section + "] with a free symbol, e.g. '" +
           render::Utf8(symbol) + "' " + hex;
  };
  // Every value the legends lack, once each (at its first cell), with a free
  // symbol of its own: the legends as they would be with the lines suggested.
  std::vector<std::pair<char32_t, uint8_t>> glyphs = layout.Glyphs, colours = layout.Colours;
  // Keep each missing value to one message however many cells use it.
  std::set<uint8_t> missingCodes, missingAttrs;
  std::vector<std::string> missing;
  std::map<int, std::string> rows;  // line number -> new row text
  for (int r = 0; r < Rows; ++r) {
    std::string chars, attrs;
    for (int c = 0; c < Columns; ++c) {
      const uint8_t code = picture.Char(r, c), attr = picture.Attr(r, c);
      const auto g = glyphFor.find(code);
      // Looks up the code as if it were a symbol. If the legend says '#' DB and has no symbol for
      // 23h, writing '#' for 23h would read back as DBh, so 23h counts as missing instead.
      const auto literal = glyphCode.find(code);
      if (g != glyphFor.end()) {
        chars += render::Utf8(g->second);
      } else if (code >= 0x20 && code <= 0x7E && literal == glyphCode.end()) {
        chars += static_cast<char>(code);
      } else if (missingCodes.insert(code).second) {
        const char32_t symbol = freeSymbol(glyphs, false, render::Cp437ToUnicode(code));
        // Adding the suggestion to the copy marks it as taken, so the next missing value is
        // offered a different symbol.
        glyphs.emplace_back(symbol, code);
        missing.push_back(hint(r, c, "character code", code, "glyphs", symbol));
      }
      const auto a = colourFor.find(attr);
      if (a != colourFor.end()) {
        attrs += render::Utf8(a->second);
      } else if (missingAttrs.insert(attr).second) {
        const char32_t symbol = freeSymbol(colours, true, 0);
        colours.emplace_back(symbol, attr);
        missing.push_back(hint(r, c, "attribute", attr, "colours", symbol));
      }
    }
    // A row with a missing value comes out too short here, but then `missing` is not empty and the
    // function returns before any row is used.
    rows[layout.CharacterLines[r]] = chars;
    rows[layout.AttributeLines[r]] = attrs;
  }
  if (missing.size() == 1) {
    error = name + ": " + missing[0];
    return false;
  }
  if (!missing.empty()) {
    error = name + ": " + std::to_string(missing.size()) +
            " values have no symbol in the legends; add a line for each, then import again:";
    for (size_t i = 0; i < missing.size(); ++i)
      error +=
          " (" + std::to_string(i + 1) + ") " + missing[i] + (i + 1 < missing.size() ? ";" : "");
    return false;
  }
  // Second pass over the source, numbering lines as ParseSource does. It starts at 0 rather than
  // after a byte-order mark, which is thus copied through; the mark holds no newline, so the
  // numbers still agree.
  std::string result;
  int number = 0;
  size_t pos = 0;
  while (pos <= source.size()) {
    size_t end = source.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = source.size();
    const std::string_view line = source.substr(pos, end - pos);
    ++number;
    if (const auto row = rows.find(number); row != rows.end()) {
      // ParseGrid accepted this line, so the bar is there. The indentation, the row number and the
      // opening bar are kept as they stand.
      const size_t open = line.find('|');
      result += std::string(line.substr(0, open + 1)) + row->second + "|";
    } else {
      result += line;
    }
    // Adds a newline only where the source had one, so a source without a final newline stays
    // without it.
    if (!last) result += '\n';
    pos = end + 1;
  }
  out = result;
  return true;
}

// Builds the whole record from the four text fields; everything else is fixed by the picture's
// format.
SauceRecord RecordOf(const SauceInfo& sauce) {
  SauceRecord r;
  r.Version = "00";
  r.Title = sauce.Title;
  r.Author = sauce.Author;
  r.Group = sauce.Group;
  r.Date = sauce.Date;
  // Counts the cells alone, without the end-of-file byte and the record that follow them.
  r.FileSize = CellBytes;
  r.DataType = BinaryTextType;
  // 240 columns are stored as 120; a reader doubles the value to get the width.
  r.FileType = Columns / 2;  // half the width
  // Bit 0 is clear, so no iCE colours, and bits 1-2 are 01b.
  r.Flags = 0x02;            // 8-pixel letter spacing, blink as mode 03h has it
  r.FontName = "IBM VGA";
  return r;
}

// The order is the file format: the cells, the end-of-file byte, then the SAUCE record last.
std::vector<uint8_t> EncodeBinaryText(const Picture& picture) {
  std::vector<uint8_t> out(picture.Cells.begin(), picture.Cells.end());
  out.push_back(EndOfFileByte);
  const std::vector<uint8_t> sauce = EncodeSauceRecord(RecordOf(picture.Sauce));
  out.insert(out.end(), sauce.begin(), sauce.end());
  return out;
}

// ReadIntroPictureFile does the checking, as it does for embed_picture, so both accept the same
// files. Of the record only the four text fields are kept; its flags, for one, are dropped, and
// encoding the picture again writes those of RecordOf.
bool DecodeBinaryText(const std::vector<uint8_t>& bytes, const std::string& name, Picture& out,
                      std::string& error) {
  uint8_t cells[CellBytes];
  SauceRecord record;
  if (!ReadIntroPictureFile(bytes.data(), bytes.size(), cells, record, error)) {
    error = name + ": " + error;
    return false;
  }
  Picture picture;
  std::memcpy(picture.Cells.data(), cells, CellBytes);
  picture.Sauce = {record.Title, record.Author, record.Group, record.Date};
  out = picture;
  return true;
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string& error) {
  return host::ReadInputFile(path, MaxPictureFileBytes, "a picture", out, error);
}

// Opens, writes and then commits; a failed write abandons the output instead of committing it.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string& error) {
  host::OutputFile file;
  if (!file.Open(path, error)) return false;
  // An empty file is a file too (fwrite takes no null pointer, which an empty
  // buffer may give).
  if (size != 0 && std::fwrite(data, 1, size, file.Stream()) != size) {
    // Read errno before Abandon, whose own calls may change it.
    error = path + ": " + std::strerror(errno);
    file.Abandon();
    return false;
  }
  return file.Commit(error);
}

// The name alone decides the format, and the test is case-sensitive: "a.txt" is parsed as source,
// "a.TXT" is read as BinaryText.
bool LoadPicture(const std::string& path, Picture& out, std::string& error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".txt") == 0) {
    return ParseSource(bytes, path, out, error);
  }
  return DecodeBinaryText(std::vector<uint8_t>(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace picture
