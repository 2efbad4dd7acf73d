// The terminfo entry, apart: <term.h> makes macros of the capabilities' names.
#include <curses.h>
#include <term.h>

#include "platform/host/frontend/terminal_capabilities.h"

namespace frontend {

Terminfo ReadTerminfo(const char* term) {
  Terminfo info;
  int error = 0;
  // With a place for the error, a TERM without an entry is a failure to see,
  // not a message and an exit.
  if (setupterm(term, -1, &error) != OK) return info;
  info.Known = true;
  char cup[] = "cup", colors[] = "colors", rgb[] = "RGB", tc[] = "Tc";
  const char* move = tigetstr(cup);
  info.Addressable = move != nullptr && move != reinterpret_cast<char*>(-1);
  const int count = tigetnum(colors);
  info.Colours = count > 0 ? count : 0;
  // An extended name the entry lacks is -1, not 0.
  info.DirectColour = tigetflag(rgb) == 1 || tigetnum(rgb) > 0 || tigetflag(tc) == 1;
  del_curterm(cur_term);
  return info;
}

}  // namespace frontend
