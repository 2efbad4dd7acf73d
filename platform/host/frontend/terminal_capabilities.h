// What the terminal the intro draws on can do: from the locale (its character
// set), the terminfo entry TERM names (cursor addressing, colours), COLORTERM,
// and the terminal's own answers to a few queries (the kitty keyboard
// protocol, synchronized output, direct colour).
#pragma once

#include <cstddef>
#include <string>

#include "platform/host/render/terminal_colour.h"

namespace frontend {

// Whether a character set name (nl_langinfo(CODESET)) is UTF-8.
bool CodesetIsUtf8(const char* codeset);
// Whether the locale the environment names (LC_ALL, LC_CTYPE, LANG, as
// setlocale(LC_CTYPE, "") resolves them) writes UTF-8; the process's own
// locale is left as it is.
bool LocaleIsUtf8();

struct Terminfo {
  bool Known = false;         // TERM has an entry
  bool Addressable = true;    // it can move its cursor (cup)
  int Colours = 256;          // its colour count (0: none)
  bool DirectColour = false;  // RGB or Tc
};
// The entry of `term` (nullptr: TERM's). Unknown, the terminal is taken to be
// an xterm-like one with 256 colours, as most are.
Terminfo ReadTerminfo(const char* term);

// The colours to draw in: 24-bit where COLORTERM says so, the entry has RGB or
// Tc, or the terminal took a direct colour (its answer to DECRQSS); else as
// many as the entry has.
render::ColourDepth ChooseColourDepth(const char* colorterm, const Terminfo& terminfo,
                                      bool answeredDirectColour);

// The queries written on entering, each answered before the primary device
// attributes (DA1), which every terminal answers: the kitty keyboard
// protocol's flags, DECRQM for synchronized output (mode 2026), and DECRQSS of
// the graphic rendition after a direct colour was set (then reset).
extern const char* const TerminalQueries;

struct TerminalAnswers {
  bool Complete = false;  // the DA1 answer has come
  bool KittyKeys = false;
  bool SynchronizedOutput = false;
  bool DirectColour = false;
};
TerminalAnswers ParseAnswers(const std::string& bytes);

}  // namespace frontend
