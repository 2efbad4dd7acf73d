// Messages that quote what a user gave (a path, an option's value, a line of a
// file): the quoted text cannot break the line or drive the terminal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace host {

// `text` with every byte that is not printable written as \xNN: control bytes
// (00h-1Fh, 7Fh), C1 controls (U+0080-U+009F, which some terminals obey) and
// bytes that are not part of a valid UTF-8 sequence. Printable ASCII and other
// UTF-8 characters stay as they are, so that a name in any language reads as
// itself.
std::string Printable(std::string_view text);

// The two hexadecimal digits of `byte`: "1b", or "1B" with `upper`.
std::string HexByte(uint8_t byte, bool upper = false);

// At most 60 characters of `text`, made Printable, with "..." where it was cut.
std::string Excerpt(std::string_view text);

// Writes one message line: `format` as printf does, made Printable, then a
// newline; flushed. Every message a program writes goes through here.
void Report(std::FILE* to, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace host
