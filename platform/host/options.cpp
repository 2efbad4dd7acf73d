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
         "  --display=window|terminal|none  where the screen shows: an SDL window, the\n"
         "                        80 x 25 text cells in this terminal, or nowhere (the\n"
         "                        machine then runs on a virtual clock, as fast as it\n"
         "                        can). Default: the window when a display can be\n"
         "                        opened, else the terminal.\n"
         "                        Window keys: Alt+Enter full screen, Ctrl+F5 saves a\n"
         "                        screenshot (PNG, in the current directory)\n"
         "  --aspect=4:3|square   the window's picture shape (default 4:3, as a CRT)\n"
         "  --refresh=adapter|host  the emulated display's rate: the adapter's own\n"
         "                        (default; 70.086 Hz on the VGA) or the monitor's\n"
         "                        refresh (window only)\n"
         "  --hold-frame=N        the window or terminal keeps showing displayed frame N\n"
         "                        once it comes (and says so on standard error) while\n"
         "                        the machine runs on; to compare with --snapshot=N\n"
         "  --adapter=vga|ega|mda|none  the display adapter (default vga; mda: the\n"
         "                        monochrome adapter; none: a colour adapter without\n"
         "                        the EGA's registers and BIOS)\n"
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
         "Ctrl-Break or Ctrl-C), 2 for a bad option or key script or when there is no\n"
         "display to show the intro on, 3 when --frames powered the machine off or the\n"
         "window was closed before the program had the keyboard, 4 when the program\n"
         "crashed the machine. Closing the window while the program has the keyboard\n"
         "is Esc.\n";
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
      if (value != "window" && value != "terminal" && value != "none")
        return bad("--display: unknown display '" + value + "' (window, terminal or none)");
      options.Display = value;
    } else if (name == "--aspect") {
      if (value != "4:3" && value != "square")
        return bad("--aspect: '4:3' or 'square', not '" + value + "'");
      options.SquarePixels = value == "square";
    } else if (name == "--refresh") {
      if (value != "adapter" && value != "host")
        return bad("--refresh: 'adapter' or 'host', not '" + value + "'");
      options.FollowMonitor = value == "host";
    } else if (name == "--hold-frame") {
      if (!ParseCount(value, options.HoldFrame) || options.HoldFrame == 0)
        return bad("--hold-frame: '" + value + "' is not a frame number (1 or more)");
    } else if (name == "--adapter") {
      if (value == "vga") {
        options.Adapter = AdapterKind::Vga;
      } else if (value == "ega") {
        options.Adapter = AdapterKind::Ega;
      } else if (value == "mda") {
        options.Adapter = AdapterKind::Mda;
      } else if (value == "none") {
        options.Adapter = AdapterKind::None;
      } else {
        return bad("--adapter: unknown adapter '" + value + "' (vga, ega, mda or none)");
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
  if (options.FollowMonitor && (options.Display == "none" || options.Display == "terminal")) {
    error = "intro: --refresh=host: only the window follows the monitor's refresh (not --display=" +
            options.Display + ")";
    return false;
  }
  if (options.HoldFrame != 0 && options.Display == "none") {
    error = "intro: --hold-frame: nothing is shown with --display=none (use --snapshot=N:FILE.png)";
    return false;
  }
  return true;
}

}  // namespace host
