/*
 * Turns text of unknown content into text that can be shown on one line. Printable, Excerpt and
 * Report all rely on AppendPrintable, which copies printable ASCII and asks PrintableSequence
 * about bytes of 80h and up. What neither accepts is escaped one byte at a time.
 */
#include "lib/files/message_text.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace host {

namespace {

// The length of the valid UTF-8 sequence of a printable character that starts
// text[at] (a byte of 80h or more), or 0.
size_t PrintableSequence(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  // C0h and C1h could only start overlong forms, and 80h-BFh are continuation bytes, so none of
  // them leads.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3h A9h gives 3 << 6 | 29h = E9h.
    code = code << 6 | (byte(at + i) & 0x3Fu);
  }
  // Overlong forms, surrogates, beyond U+10FFFF, and the C1 controls.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // E0h 80h 80h decodes to 0, under the 800h that three bytes need, so it is refused.
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code <= 0x9F) return 0;
  return length;
}

// Appends at most `limit` characters of `text`, made printable; returns the
// bytes of `text` taken.
size_t AppendPrintable(std::string_view text, size_t limit, std::string& out) {
  size_t characters = 0, i = 0;
  // An escape counts as one character, though it puts four in the output.
  for (; i < text.size() && characters < limit; ++characters) {
    const auto c = static_cast<uint8_t>(text[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const size_t n = PrintableSequence(text, i); n != 0) {
        out.append(text.substr(i, n));
        i += n;
        continue;
      }
    }
    out += "\\x";
    out += HexByte(c);
    ++i;
  }
  return i;
}

}  // namespace

std::string HexByte(uint8_t byte, bool upper) {
  const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  return {digits[byte >> 4], digits[byte & 15]};
}

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A character takes at least one byte, so this limit never cuts the text.
  AppendPrintable(text, text.size(), out);
  return out;
}

std::string Excerpt(std::string_view text) {
  constexpr size_t Limit = 60;
  std::string shown;
  if (AppendPrintable(text, Limit, shown) < text.size()) shown += "...";
  return shown;
}

void Report(std::FILE* to, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring call uses up args, so the second formatting needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) std::vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  // Line breaks within the message are escaped too; only the one added below ends the line.
  std::string line = Printable(std::string_view(text.data(), length > 0 ? length : 0));
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

}  // namespace host
