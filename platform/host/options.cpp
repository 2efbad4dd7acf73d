#include "platform/host/options.h"

#include <cctype>
#include <cstdlib>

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

// A decimal such as 0.5, 2 or 1.25: digits with at most one point among them.
bool ParseDecimal(const std::string& text, double& value) {
  if (text.empty() || text.size() > 12) return false;
  bool point = false, digit = false;
  for (char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else {
      return false;
    }
  }
  if (!digit) return false;
  value = std::strtod(text.c_str(), nullptr);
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
         "                        screenshot (PNG, in the current directory), Pause or\n"
         "                        Ctrl+F9 pauses and goes on, Ctrl+F10 shows one more\n"
         "                        frame (pausing first), Ctrl+F11 / Ctrl+F12 halve and\n"
         "                        double the speed. None of them reaches the emulated\n"
         "                        keyboard (Ctrl+Pause does: it is Break)\n"
         "  --aspect=4:3|square   the window's picture shape (default 4:3, as a CRT)\n"
         "  --filter=sharp|nearest  how the window scales the picture, in full screen\n"
         "                        too: sharp (default) makes each pixel a block of the\n"
         "                        largest whole size that fits, then scales smoothly to\n"
         "                        the final size; nearest repeats pixels\n"
         "  --scale=N             the window N times the picture (640 x 480 at 4:3,\n"
         "                        640 x 400 square; N from 1 to 10); default: the\n"
         "                        largest multiple that fits the screen\n"
         "  --speed=F             the emulated PC's speed against real time, 0.1 to 4\n"
         "                        (default 1; window and terminal)\n"
         "  --exit-at-end         the window closes when the program ends; by default it\n"
         "                        goes on showing the DOS screen (the credits and the\n"
         "                        prompt) until it is closed or a key is pressed\n"
         "  --refresh=adapter|host  the emulated display's rate: the adapter's own\n"
         "                        (default; 70.086 Hz on the VGA) or the monitor's\n"
         "                        refresh (window only)\n"
         "  --hold-frame=N        the window or terminal keeps showing displayed frame N\n"
         "                        once it comes (and says so on standard error) while\n"
         "                        the machine runs on; to compare with --snapshot=N\n"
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
         "Ctrl-Break or Ctrl-C), 2 for a bad option or key script or when there is no\n"
         "display to show the intro on, 3 when --frames powered the machine off or the\n"
         "window was closed before the program had the keyboard, 4 when the program\n"
         "crashed the machine. Closing the window while the program has the keyboard\n"
         "is Esc; closing it (or a key, or the end of --frames) at the DOS screen after\n"
         "the program ends the run with the program's exit code.\n";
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
    } else if (name == "--exit-at-end" && !hasValue) {
      options.ExitAtEnd = true;
    } else if (name == "--exit-at-end") {
      return bad("--exit-at-end takes no value");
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
    } else if (name == "--filter") {
      if (value != "sharp" && value != "nearest")
        return bad("--filter: 'sharp' or 'nearest', not '" + value + "'");
      options.NearestFilter = value == "nearest";
    } else if (name == "--scale") {
      uint64_t scale = 0;
      if (!ParseCount(value, scale) || scale < 1 || scale > 10)
        return bad("--scale: '" + value + "' is not a whole number from 1 to 10");
      options.Scale = static_cast<int>(scale);
    } else if (name == "--speed") {
      double speed = 0;
      if (!ParseDecimal(value, speed) || speed < 0.1 || speed > 4)
        return bad("--speed: '" + value + "' is not a speed from 0.1 to 4 (such as 0.5 or 2)");
      options.Speed = speed;
    } else if (name == "--hold-frame") {
      if (!ParseCount(value, options.HoldFrame) || options.HoldFrame == 0)
        return bad("--hold-frame: '" + value + "' is not a frame number (1 or more)");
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
  if (options.FollowMonitor && (options.Display == "none" || options.Display == "terminal")) {
    error = "intro: --refresh=host: only the window follows the monitor's refresh (not --display=" +
            options.Display + ")";
    return false;
  }
  const bool windowOnly = options.Display == "none" || options.Display == "terminal";
  if (options.Scale != 0 && windowOnly) {
    error = "intro: --scale: only the window is scaled (not --display=" + options.Display + ")";
    return false;
  }
  if (options.NearestFilter && windowOnly) {
    error = "intro: --filter: only the window is scaled (not --display=" + options.Display + ")";
    return false;
  }
  if (options.ExitAtEnd && windowOnly) {
    error = "intro: --exit-at-end: only the window stays open at the end (not --display=" +
            options.Display + ")";
    return false;
  }
  if (options.Speed != 1.0 && options.Display == "none") {
    error =
        "intro: --speed: with --display=none the machine runs on a virtual clock, as fast as it "
        "can";
    return false;
  }
  if (options.HoldFrame != 0 && options.Display == "none") {
    error = "intro: --hold-frame: nothing is shown with --display=none (use --snapshot=N:FILE.png)";
    return false;
  }
  return true;
}

}  // namespace host
