/*
 * Turns the command line into an Options value, or into one error message for the first thing that
 * is wrong. ParseOptions walks the arguments once, checking each value as it stores it, and then
 * tests the combinations that make no sense together. Patterns for series of snapshots are checked
 * here by GoodPattern, and FramePath later expands them for a frame number; the two must agree on
 * what may follow a percent sign.
 */
#include "platform/host/options.h"

#include <cctype>

namespace host {

namespace {

// Accepts decimal digits only, with no sign or space. The limit of 15 digits keeps the largest
// value, 999999999999999, far below what 64 bits hold, so the multiplication cannot overflow. On
// failure the value may hold the digits read so far ('12a' leaves 12), so callers must look at the
// result first.
bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// A series pattern has exactly one %d (flags: 0; a width up to 2 digits) and
// no other conversion but %%.
bool GoodPattern(const std::string& pattern, std::string& why) {
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    // A doubled percent sign stands for itself; both characters are skipped so that the second
    // does not start a conversion.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') ++j;
    // The width is counted after the optional zero flag: '%05d' has one digit and passes, '%123d'
    // has three and is refused. This limits the padding FramePath can insert to 99 characters.
    const size_t digits = j;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    if (j >= pattern.size() || pattern[j] != 'd' || j - digits > 2) {
      why = "in '" + pattern + "', only %d (such as %d, %5d or %05d) and %% may follow a %";
      return false;
    }
    ++conversions;
    i = j;
  }
  // Without a conversion all frames of the series would get the same name.
  if (conversions != 1) {
    why = "the file name pattern '" + pattern + "' needs one %d for the frame number (it has " +
          std::to_string(conversions) + ")";
    return false;
  }
  return true;
}

// Splits at the first 'x': '1280x960' gives 1280 and 960, while '1280x' and '1x2x3' fail in
// ParseCount. The outputs are set only on success. Zero passes here; the caller sets the lower
// limit and demands even numbers.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  uint64_t w = 0, h = 0;
  if (!ParseCount(text.substr(0, x), w) || !ParseCount(text.substr(x + 1), h)) return false;
  // Tested before the casts, so that both numbers fit an int.
  if (w > 16384 || h > 16384) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

}  // namespace

// Expands the pattern by hand, so text from the command line is never used as a printf format and
// the frame number keeps its full 64 bits. Frame 42 in 'frame-%05d.png' gives 'frame-00042.png'.
// Expects a pattern that GoodPattern has accepted, since it skips the character after the width
// without looking at it.
std::string FramePath(const std::string& pattern, uint64_t frame) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      out += pattern[i];
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    const bool zeros = j < pattern.size() && pattern[j] == '0';
    if (zeros) ++j;
    size_t width = 0;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
      width = width * 10 + static_cast<size_t>(pattern[j++] - '0');
    std::string number = std::to_string(frame);
    // The width is a minimum: frame 123456 under '%05d' stays 123456, with no digit cut off.
    if (number.size() < width) number.insert(0, width - number.size(), zeros ? '0' : ' ');
    out += number;
    i = j;  // the 'd'
  }
  return out;
}

// The values and limits named in this text are enforced separately in ParseOptions, so a change to
// an option has to be made in both places.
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
         "                        screenshot (PNG, in the current directory),\n"
         "                        Ctrl+Alt+F5 or Ctrl+F6 starts and stops a\n"
         "                        recording (MP4, in the current directory)\n"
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
         "  --snapshot=A-B:PATTERN.png  every displayed frame from A to B, each\n"
         "                        to PATTERN with its number for the one %d in it\n"
         "                        (frame-%05d.png)\n"
         "  --record=FILE         records the run: every displayed frame at its time,\n"
         "                        as .mp4 (H.264), .webm (VP9), .mkv (FFV1, lossless)\n"
         "                        or .gif (50 frames a second); 640 x 480 (4:3) or\n"
         "                        640 x 400 (--aspect=square)\n"
         "  --record-size=WxH     the recording's frame size (even numbers)\n"
         "  --record-keys=FILE    writes the key events of the run as a key script,\n"
         "                        for --keys=FILE to replay\n"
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

// Reads the arguments from left to right, after the program's name. A repeated option overwrites
// its earlier value, except --snapshot, which adds an entry each time. When it returns false, the
// error is set and the options may be partly filled in, so they should not be used.
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    // The split is at the first '=', so a value may contain more of them: '--keys=a=b' names the
    // file 'a=b'. Without one, the name is the whole argument.
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
    // Returns false so that a refusal is a single return statement at the place where it is found.
    auto bad = [&](const std::string& why) {
      error = "intro: " + why;
      return false;
    };
    if (name == "--help" && !hasValue) {
      // Parsing goes on after this, so a bad option later on the line is still reported as an
      // error. '--help=x' does not get here and ends as an unknown option.
      options.Help = true;
    } else if (!hasValue) {
      // The rfind from position 0 tests for a leading '--'. A bare '--frames' is told that it
      // needs a value; 'file' or '-x' is called an unexpected argument.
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
      // Zero is refused because the check after the loop takes a nonzero HoldFrame to mean that
      // the option was given.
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
      // '10-20:f-%03d.png' splits into the frames '10-20' and the pattern 'f-%03d.png', then into
      // 10 and 20. Only the first colon counts, so the path may contain others, and a dash in the
      // path is not mistaken for a range.
      const size_t colon = value.find(':');
      const std::string frames = value.substr(0, colon);
      const size_t dash = frames.find('-');
      uint64_t frame = 0, last = 0;
      // Refuses a missing colon, an empty path, a first frame of 0 and anything but digits around
      // the dash.
      if (colon == std::string::npos || colon + 1 >= value.size() ||
          !ParseCount(frames.substr(0, dash), frame) || frame == 0 ||
          (dash != std::string::npos && !ParseCount(frames.substr(dash + 1), last)))
        return bad(
            "--snapshot: expected N:FILE.png or A-B:PATTERN.png with frame numbers from 1, "
            "got '" +
            value + "'");
      const std::string path = value.substr(colon + 1);
      if (dash == std::string::npos) {
        // A single frame's path does not go through GoodPattern, so it may contain any percent
        // signs. The last frame repeats the first, and the false marks the entry as no series.
        options.Snapshots.push_back(Snapshot{frame, path, frame, false});
      } else {
        // This also catches a last frame of 0, as the first is at least 1 by now. Equal numbers
        // are allowed and make a series of one.
        if (last < frame)
          return bad("--snapshot: in '" + value + "' the last frame comes before the first");
        std::string why;
        if (!GoodPattern(path, why)) return bad("--snapshot: " + why);
        options.Snapshots.push_back(Snapshot{frame, path, last, true});
      }
    } else if (name == "--record") {
      if (value.empty()) return bad("--record: a file name (.mp4, .webm, .mkv or .gif) is needed");
      options.RecordPath = value;
    } else if (name == "--record-size") {
      // ParseSize runs first and fills both fields, which the tests after it then read. '0x0' gets
      // through ParseSize but fails the minimum of 2, so an accepted size is never 0.
      if (!ParseSize(value, options.RecordWidth, options.RecordHeight) || options.RecordWidth < 2 ||
          options.RecordHeight < 2 || options.RecordWidth % 2 != 0 || options.RecordHeight % 2 != 0)
        return bad(
            "--record-size: expected WxH, two even numbers from 2 to 16384 (such as "
            "1280x960), got '" +
            value + "'");
    } else if (name == "--record-keys") {
      if (value.empty()) return bad("--record-keys: a file name is needed");
      options.RecordKeysPath = value;
    } else if (name == "--dos-break") {
      if (value != "on" && value != "off")
        return bad("--dos-break: 'on' or 'off', not '" + value + "'");
      options.DosBreak = value == "on";
    } else {
      return bad("unknown option '" + name + "'");
    }
  }
  // Checks that involve two options wait until the loop is over, so their order on the command
  // line does not matter: '--refresh=host --display=none' is refused just like the reverse.
  if (options.FollowMonitor && (options.Display == "none" || options.Display == "terminal")) {
    error = "intro: --refresh=host: only the window follows the monitor's refresh (not --display=" +
            options.Display + ")";
    return false;
  }
  // A nonzero width stands for a given --record-size.
  if (options.RecordWidth != 0 && options.RecordPath.empty()) {
    error = "intro: --record-size: there is no --record=FILE to give the size to";
    return false;
  }
  if (options.HoldFrame != 0 && options.Display == "none") {
    error = "intro: --hold-frame: nothing is shown with --display=none (use --snapshot=N:FILE.png)";
    return false;
  }
  return true;
}

}  // namespace host
