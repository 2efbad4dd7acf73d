#include "platform/host/options.h"

#include <cctype>

namespace host {

namespace {

bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string Usage() {
  return "usage: intro [OPTION]...\n"
         "Runs the intro on an emulated PC. The intro itself takes no arguments;\n"
         "these options set up the machine it runs on.\n"
         "\n"
         "  --display=none        no output but the console lines\n"
         "  --adapter=vga|ega|none  the display adapter (default vga; none: a machine\n"
         "                        without an EGA-class adapter)\n"
         "  --keys=FILE           a key script, one event a line: '@N KEY down|up|tap'\n"
         "                        (raised at the vertical retrace ending frame N; @0 once\n"
         "                        the program has started); KEY is a name (esc, left,\n"
         "                        right, up, down, kp4, kp6, lshift, rshift, ctrl, alt,\n"
         "                        break, enter, space, a-z, 0-9) or raw bytes (0xE0 0x4D)\n"
         "  --frames=N            power off after displayed frame N (exit code 3)\n"
         "  --trace=FILE          one line per displayed frame: 'frame start panning\n"
         "                        position' ('-': standard output)\n"
         "  --snapshot=N:FILE.png the pixels of displayed frame N (repeatable)\n"
         "  --dos-break=on|off    DOS's BREAK setting (default off)\n"
         "  --help                this text\n"
         "\n"
         "Exit code: the program's own (0 after a run and after the refusal, 255 after\n"
         "Ctrl-Break or Ctrl-C), 2 for a bad option or key script, 3 when --frames\n"
         "powered the machine off, 4 when the program crashed the machine.\n";
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
    auto bad = [&](const std::string& why) {
      error = "intro: " + why;
      return false;
    };
    if (name == "--help" && !hasValue) {
      options.Help = true;
    } else if (!hasValue) {
      return bad(name.rfind("--", 0) == 0
                     ? "option '" + name + "' needs a value (" + name + "=...)"
                     : "unexpected argument '" + arg + "': the intro takes no arguments");
    } else if (name == "--display") {
      if (value != "none") return bad("--display: unknown display '" + value + "' (none)");
      options.Display = value;
    } else if (name == "--adapter") {
      if (value == "vga") {
        options.Adapter = AdapterKind::Vga;
      } else if (value == "ega") {
        options.Adapter = AdapterKind::Ega;
      } else if (value == "none") {
        options.Adapter = AdapterKind::None;
      } else {
        return bad("--adapter: unknown adapter '" + value + "' (vga, ega or none)");
      }
    } else if (name == "--keys") {
      if (value.empty()) return bad("--keys: a file name is needed");
      options.KeysPath = value;
    } else if (name == "--frames") {
      if (!ParseCount(value, options.Frames) || options.Frames == 0)
        return bad("--frames: '" + value + "' is not a frame count (1 or more)");
    } else if (name == "--trace") {
      if (value.empty()) return bad("--trace: a file name (or -) is needed");
      options.TracePath = value;
    } else if (name == "--snapshot") {
      const size_t colon = value.find(':');
      uint64_t frame = 0;
      if (colon == std::string::npos || !ParseCount(value.substr(0, colon), frame) || frame == 0 ||
          colon + 1 >= value.size())
        return bad("--snapshot: expected N:FILE.png with a frame number N from 1, got '" + value +
                   "'");
      options.Snapshots.push_back(Snapshot{frame, value.substr(colon + 1)});
    } else if (name == "--dos-break") {
      if (value != "on" && value != "off")
        return bad("--dos-break: 'on' or 'off', not '" + value + "'");
      options.DosBreak = value == "on";
    } else {
      return bad("unknown option '" + name + "'");
    }
  }
  return true;
}

}  // namespace host
