#include "platform/host/frontend/terminal_capabilities.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cctype>
#include <cstring>

namespace frontend {

bool CodesetIsUtf8(const char* codeset) {
  return codeset != nullptr &&
         (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
}

bool LocaleIsUtf8() {
  // setlocale's resolution of the environment, into a locale object of its own.
  const locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return false;  // not installed: the C locale's
  const bool utf8 = CodesetIsUtf8(nl_langinfo_l(CODESET, locale));
  freelocale(locale);
  return utf8;
}

render::ColourDepth ChooseColourDepth(const char* colorterm, const Terminfo& terminfo,
                                      bool answeredDirectColour) {
  if (render::ColourDepthFromEnvironment(colorterm) == render::ColourDepth::TrueColour ||
      terminfo.DirectColour || answeredDirectColour)
    return render::ColourDepth::TrueColour;
  if (terminfo.Colours >= 256) return render::ColourDepth::Palette256;
  if (terminfo.Colours >= 16) return render::ColourDepth::Palette16;
  if (terminfo.Colours >= 8) return render::ColourDepth::Palette8;
  return render::ColourDepth::Monochrome;
}

const char* const TerminalQueries =
    "\x1b[?u"           // kitty keyboard protocol: CSI ? flags u
    "\x1b[?2026$p"      // DECRQM: CSI ? 2026 ; state $ y
    "\x1b[38;2;1;2;3m"  // a direct colour ...
    "\x1bP$qm\x1b\\"    // ... as DECRQSS reports it: DCS 1 $ r ... m ST
    "\x1b[0m"           // gone again
    "\x1b[c";           // DA1: CSI ? ... c

TerminalAnswers ParseAnswers(const std::string& bytes) {
  TerminalAnswers answers;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != '\x1b') continue;
    if (bytes[i + 1] == '[' && i + 2 < bytes.size() && bytes[i + 2] == '?') {
      // CSI ? parameters final
      size_t j = i + 3;
      while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) ||
                                  bytes[j] == ';' || bytes[j] == '$'))
        ++j;
      if (j >= bytes.size()) break;
      const std::string params = bytes.substr(i + 3, j - i - 3);
      if (bytes[j] == 'u') answers.KittyKeys = true;
      // 1: set, 2: reset (0: not recognised, 4: permanently reset).
      if (bytes[j] == 'y' && (params == "2026;1$" || params == "2026;2$"))
        answers.SynchronizedOutput = true;
      if (bytes[j] == 'c') {
        answers.Complete = true;
        break;
      }
      i = j;
    } else if (bytes[i + 1] == 'P') {
      // DCS ... ST: a valid DECRQSS answer is "1$r" and the rendition, in
      // which a direct colour is 38:2:R:G:B, 38:2::R:G:B (a colour space
      // left empty) or 38;2;R;G;B.
      const size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string::npos) break;
      const std::string body = bytes.substr(i + 2, end - i - 2);
      if (body.rfind("1$r", 0) == 0 &&
          (body.find("38:2:") != std::string::npos || body.find("38;2;") != std::string::npos))
        answers.DirectColour = true;
      i = end + 1;
    }
  }
  return answers;
}

}  // namespace frontend
