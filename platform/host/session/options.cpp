/*
 * Turns the command line into an Options value and refuses what does not fit together. Parsing and
 * the help text are both driven by one table: ParseOptions looks each argument up in it and calls
 * the entry's Take function, which converts the value and stores it, while Usage prints the same
 * entries in table order. When the arguments are read and neither help nor version is asked for,
 * ValidateOptions runs a second table of rules between options, which needs the finished Options
 * since a rule may join options given in either order. Errors travel as text: a Take function
 * gives a bare reason, and its caller puts the program's and the option's name before it.
 * FramePath expands the snapshot patterns that were checked here at parsing time.
 */
#include "platform/host/session/options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "platform/host/record/video_file.h"
#include "platform/host/session/key_script.h"

#ifndef INTRO_VERSION
#error "INTRO_VERSION (the project's version) is set by the build"
#endif

namespace host {

namespace {

// One option of the command line. Every option is `--NAME=VALUE` (or, without a
// Value form, a bare flag). An option that takes a value may be given once
// unless it is Repeatable; an option missing from the table is unknown.
struct OptionEntry {
  // Compared whole with the text before the '=', so abbreviations are not accepted. Messages and
  // the usage show this spelling.
  const char* Name;   // "--display"
  const char* Alias;  // another spelling ("-h"), or nullptr
  const char* Value;  // the value's form ("window|terminal|none"); nullptr: a flag
  // When true, ParseOptions skips its given-twice check, so Take has to append to the options and
  // not overwrite them, as --snapshot does.
  bool Repeatable;
  // Takes the value; on a bad one returns false with the reason (which is
  // shown after the option's name).
  bool (*Take)(const std::string& value, Options& options, std::string& why);
  // For the usage: lines of at most 54 characters, '\n' between them.
  const char* Help;
};

// Refuses 0 although ParseFrameNumber takes it: in Options, 0 means that no frame is held
// (HoldFrame) or that the run has no limit (Frames). `what` is the noun for the message, such as
// "frame count".
bool Frame(const std::string& value, uint64_t& frame, std::string& why, const char* what) {
  if (ParseFrameNumber(value, frame) && frame != 0) return true;
  why = "'" + Excerpt(value) + "' is not a " + what + " (1 to " + std::to_string(MaxFrameNumber) +
        ")";
  return false;
}

// The match is exact and case-sensitive. The list for the message is built while searching and
// dropped on a match; a miss has then walked all the choices, so for --aspect=wide it reads "4:3,
// square".
bool OneOf(const std::string& value, std::initializer_list<const char*> choices, std::string& why) {
  std::string list;
  for (const char* choice : choices) {
    if (value == choice) return true;
    list += list.empty() ? "" : ", ";
    list += choice;
  }
  why = "'" + Excerpt(value) + "' is not one of " + list;
  return false;
}

// An empty path is also the default in Options, so `--keys=` could not be told from leaving the
// option out; it is refused here instead.
bool FileName(const std::string& value, std::string& into, std::string& why) {
  if (value.empty()) {
    why = "a file name is needed";
    return false;
  }
  into = value;
  return true;
}

// A decimal such as 0.5, 2 or 1.25: digits with at most one point among them.
bool ParseDecimal(const std::string& text, double& value) {
  // The characters are checked before strtod sees them, which keeps out forms it would accept by
  // itself: signs, exponents, hex, "inf" and "nan". With no sign possible the result is never
  // negative, so --record-tail needs to test its upper bound only.
  if (text.empty() || text.size() > 12) return false;
  bool point = false, digit = false;
  for (char c : text) {
    // A second point falls through to the digit test and is refused there, so "1.2.3" fails.
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else {
      return false;
    }
  }
  // Catches a lone ".", which has no character the loop objects to. ".5" and "2." both pass.
  if (!digit) return false;
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

// A series pattern has exactly one %d (flags: 0; a width up to 2 digits) and
// no other conversion but %%.
bool GoodPattern(const std::string& pattern, std::string& why) {
  // FramePath relies on this check: it does no checking of its own and takes whatever follows the
  // flag and width to be the 'd'. A change to the accepted forms has to be made in both functions.
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      // Steps over the second '%' so that it does not start a conversion: in "50%%d" the 'd' is
      // plain text, and the pattern is refused for having no number.
      ++i;
      continue;
    }
    size_t j = i + 1;
    if (j < pattern.size() && pattern[j] == '0') ++j;
    // The width is counted from after the 0 flag. In "%05d" the flag is '0' and the width "5", one
    // digit; "%010d" has the two digits "10"; "%100d" has three and is refused. FramePath thus
    // pads to 99 characters at most.
    const size_t digits = j;
    while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j]))) ++j;
    // The end of the text is tested first, so a pattern ending in '%' or "%05" is refused without
    // reading past it.
    if (j >= pattern.size() || pattern[j] != 'd' || j - digits > 2) {
      why =
          "in '" + Excerpt(pattern) + "', only %d (such as %d, %5d or %05d) and %% may follow a %";
      return false;
    }
    ++conversions;
    i = j;
  }
  // With no conversion, the frames of a series would share one file name; with two, the pattern is
  // refused as well, as "it has 2".
  if (conversions != 1) {
    why = "the file name pattern '" + Excerpt(pattern) +
          "' needs one %d for the frame number (it has " + std::to_string(conversions) + ")";
    return false;
  }
  return true;
}

// WxH: two numbers from 1 to 16384.
bool ParseSize(const std::string& text, int& width, int& height) {
  // Splits at the first 'x'. In "640x480x2" the second part is "480x2", which is no number of
  // digits only, so the text is refused.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  uint64_t w = 0, h = 0;
  if (!ParseFrameNumber(text.substr(0, x), w) || !ParseFrameNumber(text.substr(x + 1), h))
    return false;
  // Bounds both numbers before they are narrowed to int. A zero gets through here; the
  // --record-size entry turns it down with its own minimum of 2.
  if (w > 16384 || h > 16384) return false;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  return true;
}

// The order here is the order of the help text. The Take functions are lambdas without captures,
// which is what lets them convert to plain function pointers, so they can reach nothing but their
// arguments. The entries' addresses serve as their identity in ParseOptions.
const OptionEntry TheOptions[] = {
    {"--display", nullptr, "window|terminal|none", false,
     [](const std::string& v, Options& o, std::string& why) {
       using frontend::DisplayKind;
       if (!OneOf(v, {"window", "terminal", "none"}, why)) return false;
       // OneOf has already refused other words, so the last branch can only be "none".
       // DisplayKind::Auto, the default, has no spelling: it stays when the option is not given.
       o.Display = v == "window"     ? DisplayKind::Window
                   : v == "terminal" ? DisplayKind::Terminal
                                     : DisplayKind::None;
       return true;
     },
     "where the screen shows: an SDL window, the\n"
     "80 x 25 text cells in this terminal, or nowhere (the\n"
     "machine then runs on a virtual clock, as fast as it\n"
     "can). Default: the window when a display can be\n"
     "opened, else the terminal.\n"
     "Window keys: Alt+Enter full screen, Ctrl+F5 saves a\n"
     "screenshot (PNG, in the current directory),\n"
     "Ctrl+Alt+F5 or Ctrl+F6 starts and stops a\n"
     "recording (MP4, in the current directory), Pause or\n"
     "Ctrl+F9 pauses and goes on, Ctrl+F10 shows one more\n"
     "frame (pausing first), Ctrl+F11 / Ctrl+F12 halve and\n"
     "double the speed, Ctrl+F7 shows and hides the x-ray\n"
     "view (the text memory with the window shown, the\n"
     "registers, the beam and the bus through the frame).\n"
     "None of them reaches the emulated keyboard\n"
     "(Ctrl+Pause does: it is Break)"},
    {"--aspect", nullptr, "4:3|square", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"4:3", "square"}, why)) return false;
       o.SquarePixels = v == "square";
       return true;
     },
     "the window's picture shape (default 4:3, as a CRT)"},
    {"--filter", nullptr, "sharp|nearest", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"sharp", "nearest"}, why)) return false;
       o.NearestFilter = v == "nearest";
       return true;
     },
     "how the window scales the picture, in full screen\n"
     "too: sharp (default) makes each pixel a block of the\n"
     "largest whole size that fits, then scales smoothly to\n"
     "the final size; nearest repeats pixels"},
    {"--scale", nullptr, "N", false,
     [](const std::string& v, Options& o, std::string& why) {
       uint64_t scale = 0;
       // 0 is refused because Options::Scale keeps it for "what fits", the state without this
       // option.
       if (!ParseFrameNumber(v, scale) || scale < 1 || scale > 10) {
         why = "'" + Excerpt(v) + "' is not a whole number from 1 to 10";
         return false;
       }
       o.Scale = static_cast<int>(scale);
       return true;
     },
     "the window N times the picture (640 x 480 at 4:3,\n"
     "640 x 400 square; N from 1 to 10); default: the\n"
     "largest multiple that fits the screen"},
    {"--speed", nullptr, "F", false,
     [](const std::string& v, Options& o, std::string& why) {
       double speed = 0;
       if (!ParseDecimal(v, speed) || speed < 0.1 || speed > 4) {
         why = "'" + Excerpt(v) + "' is not a speed from 0.1 to 4 (such as 0.5 or 2)";
         return false;
       }
       o.Speed = speed;
       return true;
     },
     "the emulated PC's speed against real time, 0.1 to 4\n"
     "(default 1; window and terminal)"},
    {"--exit-at-end", nullptr, nullptr, false,
     [](const std::string&, Options& o, std::string&) {
       o.ExitAtEnd = true;
       return true;
     },
     "the window closes when the program ends; by default\n"
     "it goes on showing the DOS screen (the credits and\n"
     "the prompt) until it is closed or a key is pressed"},
    {"--refresh", nullptr, "adapter|host", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"adapter", "host"}, why)) return false;
       o.FollowMonitor = v == "host";
       return true;
     },
     "the emulated display's rate: the adapter's own\n"
     "(default; 70.086 Hz on the VGA) or the monitor's\n"
     "refresh (window only)"},
    {"--hold-frame", nullptr, "N", false,
     [](const std::string& v, Options& o, std::string& why) {
       return Frame(v, o.HoldFrame, why, "frame number");
     },
     "the window or terminal keeps showing displayed frame N\n"
     "once it comes (and says so on standard error) while\n"
     "the machine runs on; to compare with --snapshot=N"},
    {"--adapter", nullptr, "vga|ega|mda|none", false,
     [](const std::string& v, Options& o, std::string& why) {
       // OneOf goes first because it fills in `why`; AdapterFromName is not handed it and could
       // give no reason of its own.
       return OneOf(v, {"vga", "ega", "mda", "none"}, why) &&
              pc::AdapterFromName(v.c_str(), o.Adapter);
     },
     "the display adapter (default vga; mda: the\n"
     "monochrome adapter; none: a colour adapter without\n"
     "the EGA's registers and BIOS)"},
    {"--picture", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       return FileName(v, o.PicturePath, why);
     },
     "the program shows this picture (a 240 x 25\n"
     "BinaryText file with its SAUCE record, or its\n"
     "12,000 bytes of cells alone) in place of its own,\n"
     "as the picture tool's pack puts it into INTRO.COM"},
    {"--credits", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       return FileName(v, o.CreditsPath, why);
     },
     "the program prints these credit lines when it ends\n"
     "(one or two lines of text, each at most 80\n"
     "characters) in place of its own, as the picture\n"
     "tool's pack --credits puts them into INTRO.COM"},
    {"--keys", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       return FileName(v, o.KeysPath, why);
     },
     "a key script, one event a line: '@N KEY down|up|tap'\n"
     "(raised at the vertical retrace ending frame N; @0 once\n"
     "the program has started); KEY is a name (esc, left,\n"
     "right, up, down, kp4, kp6, lshift, rshift, ctrl, alt,\n"
     "break, enter, space, a-z, 0-9) or raw bytes (0xE0 0x4D)"},
    {"--frames", nullptr, "N", false,
     [](const std::string& v, Options& o, std::string& why) {
       return Frame(v, o.Frames, why, "frame count");
     },
     "power off after displayed frame N (exit code 3)"},
    {"--trace", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (v.empty()) {
         why = "a file name (or -) is needed";
         return false;
       }
       o.TracePath = v;
       return true;
     },
     "one line per displayed frame: 'frame start panning\n"
     "position' ('-': standard output)"},
    {"--bus-trace", nullptr, "FILE.vcd", false,
     [](const std::string& v, Options& o, std::string& why) {
       return FileName(v, o.BusTracePath, why);
     },
     "the bus as a waveform (a Value Change Dump, in the\n"
     "machine's nanoseconds): retrace, blanking, start\n"
     "address, panning, IRQ 1, the interrupt flag, port\n"
     "60h, the program's ScrollPos and Velocity"},
    {"--snapshot", nullptr, "N:FILE.png", true,
     [](const std::string& v, Options& o, std::string& why) {
       // The first colon ends the frame part, so the file name may itself contain colons. The dash
       // is looked for in the frame part alone, so one in the file name does not make a series.
       // For "10-12:f-%02d.png" the frames are "10-12", `frame` becomes 10, `last` 12 and the path
       // "f-%02d.png".
       const size_t colon = v.find(':');
       const std::string frames = v.substr(0, colon);
       const size_t dash = frames.find('-');
       uint64_t frame = 0, last = 0;
       // The missing colon is tested first, since `colon + 1` means nothing without one. A `last`
       // of 0 is let through here and then caught by the order check below, because `frame` is at
       // least 1 by then.
       if (colon == std::string::npos || colon + 1 >= v.size() ||
           !ParseFrameNumber(frames.substr(0, dash), frame) || frame == 0 ||
           (dash != std::string::npos && !ParseFrameNumber(frames.substr(dash + 1), last))) {
         why = "expected N:FILE.png or A-B:PATTERN.png with frame numbers from 1 to " +
               std::to_string(MaxFrameNumber) + ", got '" + Excerpt(v) + "'";
         return false;
       }
       const std::string path = v.substr(colon + 1);
       if (dash == std::string::npos) {
         // A single frame's path is not a pattern: it skips GoodPattern, and a '%' in it needs no
         // doubling.
         o.Snapshots.push_back(Snapshot{frame, path, frame, false});
         return true;
       }
       // Equal ends are allowed: "5-5" is a series of one frame, and its path still has to be a
       // pattern.
       if (last < frame) {
         why = "in '" + Excerpt(v) + "' the last frame comes before the first";
         return false;
       }
       if (!GoodPattern(path, why)) return false;
       o.Snapshots.push_back(Snapshot{frame, path, last, true});
       return true;
     },
     "the pixels of displayed frame N (repeatable);\n"
     "--snapshot=A-B:PATTERN.png: every displayed frame\n"
     "from A to B, each to PATTERN with its number for\n"
     "the one %d in it (frame-%05d.png)"},
    {"--record", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (v.empty()) {
         why = "a file name (.mp4, .webm, .mkv or .gif) is needed";
         return false;
       }
       o.RecordPath = v;
       return true;
     },
     "records the run: every displayed frame at its time,\n"
     "as .mp4 (H.264), .webm (VP9), .mkv (H.264, lossless\n"
     "RGB) or .gif (50 frames a second); 640 x 480 (4:3) or\n"
     "640 x 400 (--aspect=square); a regular file"},
    {"--record-size", nullptr, "WxH", false,
     [](const std::string& v, Options& o, std::string& why) {
       // ParseSize stores straight into the options, so the sides are already set when a later
       // check fails. That does no harm to the result, as ParseOptions then returns false.
       if (!ParseSize(v, o.RecordWidth, o.RecordHeight) || o.RecordWidth < 2 ||
           o.RecordHeight < 2 || o.RecordWidth % 2 != 0 || o.RecordHeight % 2 != 0) {
         why = "expected WxH, two even numbers from 2 to 16384 (such as 1280x960), got '" +
               Excerpt(v) + "'";
         return false;
       }
       // The limit is on the product and not on either side: 16384x506 is 8,290,304 pixels and
       // stays under 3840x2160 = 8,294,400, while 4096x2160 = 8,847,360 is over it.
       if (static_cast<int64_t>(o.RecordWidth) * o.RecordHeight > record::MaxFramePixels) {
         why = std::to_string(o.RecordWidth) + "x" + std::to_string(o.RecordHeight) + " is " +
               std::to_string(static_cast<int64_t>(o.RecordWidth) * o.RecordHeight) +
               " pixels, more than the " + std::to_string(record::MaxFramePixels) +
               " (3840x2160) a recording's frame may have";
         return false;
       }
       return true;
     },
     "the recording's frame size (even numbers, at most\n"
     "3840 x 2160 pixels in all)"},
    {"--record-rate", nullptr, "adapter|60|50|30", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"adapter", "60", "50", "30"}, why)) return false;
       // std::stoi cannot throw here, as OneOf leaves it just "60", "50" and "30". "adapter"
       // stores 0, the same as the default, so the rules between options see it as no rate given.
       o.RecordRate = v == "adapter" ? 0 : std::stoi(v);
       return true;
     },
     "the recording's frames a second: the\n"
     "adapter's own (default; 70.086 on the VGA, exact), or\n"
     "a fixed rate, each frame the emulated one on show at\n"
     "its moment (.mp4, .webm, .mkv)"},
    {"--record-quality", nullptr, "CRF", false,
     [](const std::string& v, Options& o, std::string& why) {
       uint64_t value = 0;
       // 63 is the widest range of the formats. The recording's file name may come later on the
       // command line, so the format's own maximum is left to the rules: 55 passes here and is
       // refused there for an .mp4.
       if (!ParseFrameNumber(v, value) || value > 63) {
         why = "expected a constant rate factor, 0 (best) to 51 (.mp4) or 63 (.webm), got '" +
               Excerpt(v) + "'";
         return false;
       }
       o.RecordQuality = static_cast<int>(value);
       return true;
     },
     "the recording's constant rate factor, lower for\n"
     "better and larger: H.264 0-51 (default 18), VP9 0-63\n"
     "(default 25); .mp4 and .webm"},
    {"--record-chroma", nullptr, "420|444", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"420", "444"}, why)) return false;
       o.RecordChroma444 = v == "444";
       // 420 is the default too, so the value alone cannot show that the option was given; the
       // rules about recording options need this flag.
       o.RecordChromaGiven = true;
       return true;
     },
     "the recording's colour resolution: 420 (default;\n"
     "every player) or 444, each pixel its own colour, the\n"
     "1-pixel coloured text kept sharp; .mp4 and .webm"},
    {"--record-tail", nullptr, "SECONDS", false,
     [](const std::string& v, Options& o, std::string& why) {
       double seconds = 0;
       if (!ParseDecimal(v, seconds) || seconds > 600) {
         why = "'" + Excerpt(v) + "' is not a number of seconds from 0 to 600 (such as 2 or 0.5)";
         return false;
       }
       o.RecordTail = seconds;
       // Set for the same reason as RecordChromaGiven: an explicit 2 looks just like the default.
       o.RecordTailGiven = true;
       return true;
     },
     "how long the recording goes on after the program\n"
     "ends, showing the DOS screen it leaves (the credits,\n"
     "the prompt); default 2, 0 for none"},
    {"--record-keys", nullptr, "FILE", false,
     [](const std::string& v, Options& o, std::string& why) {
       return FileName(v, o.RecordKeysPath, why);
     },
     "writes the key events of the run as a key script,\n"
     "for --keys=FILE to replay"},
    {"--dos-break", nullptr, "on|off", false,
     [](const std::string& v, Options& o, std::string& why) {
       if (!OneOf(v, {"on", "off"}, why)) return false;
       o.DosBreak = v == "on";
       return true;
     },
     "DOS's BREAK setting (default off)"},
    {"--help", "-h", nullptr, false,
     [](const std::string&, Options& o, std::string&) {
       o.Help = true;
       return true;
     },
     "this text"},
    {"--version", nullptr, nullptr, false,
     [](const std::string&, Options& o, std::string&) {
       o.Version = true;
       return true;
     },
     "the version of intro"},
};

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name.
// The alias is tested for null before it is compared, because a std::string must not be compared
// with a null pointer.
const OptionEntry* Find(const std::string& name) {
  for (const OptionEntry& entry : TheOptions)
    if (name == entry.Name || (entry.Alias && name == entry.Alias)) return &entry;
  return nullptr;
}

}  // namespace

// Expects a pattern that GoodPattern has accepted. "frame-%05d.png" with frame 42 gives
// "frame-00042.png", and "%5d" pads with three spaces instead.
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
    // The width is a minimum: a longer number is kept whole, so "%02d" with frame 1234 gives
    // "1234". The test also keeps the unsigned subtraction from wrapping round.
    if (number.size() < width) number.insert(0, width - number.size(), zeros ? '0' : ' ');
    out += number;
    i = j;  // the 'd'
  }
  return out;
}

std::string Version() { return INTRO_VERSION; }

std::string Usage() {
  std::string text =
      "usage: silkscroll [OPTION]...\n"
      "Runs the intro on an emulated PC. The intro itself takes no arguments;\n"
      "these options set up the machine it runs on.\n"
      "\n";
  constexpr size_t Column = 24;  // where the help text starts
  for (const OptionEntry& entry : TheOptions) {
    std::string form = std::string("  ") + (entry.Alias ? std::string(entry.Alias) + ", " : "");
    form += entry.Name;
    if (entry.Value) form += std::string("=") + entry.Value;
    // A form that leaves room for at least one space is padded to the column: "  --scale=N" has 11
    // characters and gets 13 spaces. A longer one, such as the 32 characters of --display with its
    // values, gets two spaces, and its first help line starts further right than the rest.
    form += form.size() + 1 <= Column ? std::string(Column - form.size(), ' ') : "  ";
    text += form;
    for (const char* line = entry.Help; *line != 0;) {
      const char* end = line;
      while (*end != 0 && *end != '\n') ++end;
      text.append(line, end);
      text += '\n';
      line = *end == '\n' ? end + 1 : end;
      // The indent is added only if another line follows, so the next option's form starts at the
      // left edge.
      if (*line != 0) text += std::string(Column, ' ');
    }
  }
  text +=
      "\n"
      "Frame numbers go up to " +
      std::to_string(MaxFrameNumber) +
      ".\n"
      "\n"
      "Exit code: the program's own (0 after a run and after the refusal, 255 after\n"
      "Ctrl-Break or Ctrl-C); 1 when an output file (--trace, --bus-trace, --snapshot,\n"
      "--record, --record-keys) could not be written; 2 for a bad option, key script or\n"
      "picture, an output file that cannot be written where it is asked for, or when\n"
      "there is no display to show the intro on; 3 when --frames powered the machine\n"
      "off or the window was closed before the program had the keyboard; 4 when the\n"
      "program crashed the machine.\n"
      "Closing the window while the program has the keyboard is Esc; closing it (or\n"
      "a key, or the end of --frames) at the DOS screen after the program ends the\n"
      "run with the program's exit code.\n";
  return text;
}

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  // Holds entries and not names, so that two spellings of one option count as the same one.
  std::set<const OptionEntry*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Splits at the first '=', so a value may contain more of them: "--keys=a=b" names the file
    // "a=b". Without one, substr takes the whole argument as the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
    // Sets the message and returns false, so that each check below can fail in one statement.
    auto bad = [&](const std::string& why) {
      error = "silkscroll: " + why;
      return false;
    };
    if (arg.empty() || arg[0] != '-')
      return bad("unexpected argument '" + Excerpt(arg) + "': the intro takes no arguments");
    const OptionEntry* entry = Find(name);
    if (!entry) return bad("unknown option '" + Excerpt(name) + "'");
    // A value has to be joined to its option by '='. "--scale 2" stops here, with the message
    // showing the form "--scale=N", before the "2" is looked at.
    if (entry->Value && !hasValue)
      return bad("option '" + name + "' needs a value (" + entry->Name + "=" + entry->Value + ")");
    if (!entry->Value && hasValue) return bad("option '" + name + "' takes no value");
    // Flags are left out of this check: giving one again sets the same bool to true once more.
    if (entry->Value && !entry->Repeatable && !given.insert(entry).second)
      return bad("option '" + std::string(entry->Name) + "' is given twice (it is taken once)");
    std::string why;
    if (!entry->Take(value, options, why)) return bad(std::string(entry->Name) + ": " + why);
  }
  // A request for help or the version skips the rules between options, so "--help --scale=2
  // --display=none" still succeeds. The loop has run to its end by then, so a malformed or unknown
  // option fails even beside --help.
  return options.Help || options.Version || ValidateOptions(options, error);
}

namespace {

using frontend::DisplayKind;

// A rule between options: broken when `Breaks`, and then `Says` why.
// `format`: the recording's, when --record names one (else null).
struct OptionRule {
  // `format` may be null here, so a rule that uses it has to test it first.
  bool (*Breaks)(const Options& o, const record::Format* format);
  // Called only after Breaks has returned true for the same arguments, so it may use what Breaks
  // established, such as a format that is not null.
  std::string (*Says)(const Options& o, const record::Format* format);
};

std::string NotWith(const Options& o) {
  return std::string(" (not --display=") + frontend::DisplayName(o.Display) + ")";
}
// True when the display was set to something other than the window, which is when a window option
// breaks its rule. Auto passes, because the choice between window and terminal is still open at
// this point.
bool WindowOnly(const Options& o) {
  return o.Display == DisplayKind::None || o.Display == DisplayKind::Terminal;
}
// A recording option given without --record: its name, or null.
const char* RecordingOptionWithoutRecord(const Options& o) {
  // Tells a given option by its value differing from the default: 0 for the size and rate, -1 for
  // the quality (0 is a valid quality), and the Given flags where each value is possible. If
  // several were given, the first in this order is named.
  if (!o.RecordPath.empty()) return nullptr;
  if (o.RecordWidth != 0) return "--record-size";
  if (o.RecordRate != 0) return "--record-rate";
  if (o.RecordQuality >= 0) return "--record-quality";
  if (o.RecordChromaGiven) return "--record-chroma";
  if (o.RecordTailGiven) return "--record-tail";
  return nullptr;
}

using Format = const record::Format*;

// Checked from top to bottom, and the first broken rule supplies the message, so the order decides
// what is reported when several are broken.
const OptionRule TheRules[] = {
    {[](const Options& o, Format) { return o.FollowMonitor && WindowOnly(o); },
     [](const Options& o, Format) {
       return "--refresh=host: only the window follows the monitor's refresh" + NotWith(o);
     }},
    {[](const Options& o, Format) { return o.Scale != 0 && WindowOnly(o); },
     [](const Options& o, Format) { return "--scale: only the window is scaled" + NotWith(o); }},
    {[](const Options& o, Format) { return o.NearestFilter && WindowOnly(o); },
     [](const Options& o, Format) { return "--filter: only the window is scaled" + NotWith(o); }},
    {[](const Options& o, Format) { return o.ExitAtEnd && WindowOnly(o); },
     [](const Options& o, Format) {
       return "--exit-at-end: only the window stays open at the end" + NotWith(o);
     }},
    {[](const Options& o, Format) { return o.Speed != 1.0 && o.Display == DisplayKind::None; },
     [](const Options&, Format) -> std::string {
       // An explicit --speed=1 parses to exactly 1.0, the default, and does not break this rule.
       return "--speed: with --display=none the machine runs on a virtual clock, as fast as it "
              "can";
     }},
    {[](const Options& o, Format) { return RecordingOptionWithoutRecord(o) != nullptr; },
     [](const Options& o, Format) {
       // The name is not null here: Breaks has just found one with the same call.
       return std::string(RecordingOptionWithoutRecord(o)) +
              ": there is no --record=FILE to give it to";
     }},
    {[](const Options& o, Format f) { return f && o.RecordRate != 0 && *f == record::Format::Gif; },
     [](const Options&, Format) -> std::string {
       // At 50 frames a second a delay is 2 hundredths; 60 or 30 would need 1.67 or 3.33, which
       // whole hundredths cannot hold.
       return "--record-rate: a GIF has 50 frames a second (its delays are in hundredths)";
     }},
    {[](const Options& o, Format f) {
       return f && (o.RecordQuality >= 0 || o.RecordChromaGiven) && !record::TakesQuality(*f);
     },
     [](const Options& o, Format f) {
       // One rule covers both options; when both were given, the message names the quality.
       return std::string(o.RecordQuality >= 0 ? "--record-quality" : "--record-chroma") + ": " +
              record::Describe(*f) + " takes none (only .mp4 and .webm do)";
     }},
    {[](const Options& o, Format f) {
       return f && record::TakesQuality(*f) && o.RecordQuality > record::MaximumQuality(*f);
     },
     [](const Options& o, Format f) {
       return std::string("--record-quality: ") + record::Describe(*f) + " takes 0 to " +
              std::to_string(record::MaximumQuality(*f)) + ", not " +
              std::to_string(o.RecordQuality);
     }},
    {[](const Options& o, Format f) {
       // A width of 0 means that no size was given, and the default size is not tested. Comparing
       // the smaller side covers both.
       return f && o.RecordWidth != 0 &&
              std::min(o.RecordWidth, o.RecordHeight) < record::MinimumSide(*f);
     },
     [](const Options& o, Format f) {
       const std::string side = std::to_string(record::MinimumSide(*f));
       return std::string("--record-size: ") + record::Describe(*f) + " takes frames of at least " +
              side + "x" + side + ", not " + std::to_string(o.RecordWidth) + "x" +
              std::to_string(o.RecordHeight);
     }},
    {[](const Options& o, Format) { return o.HoldFrame != 0 && o.Display == DisplayKind::None; },
     [](const Options&, Format) -> std::string {
       return "--hold-frame: nothing is shown with --display=none (use --snapshot=N:FILE.png)";
     }},
    {[](const Options& o, Format) {
       return o.TracePath == "-" && o.Display == DisplayKind::Terminal;
     },
     [](const Options&, Format) -> std::string {
       // Both would write to standard output, and the trace lines would land in the middle of the
       // picture.
       return "--trace=-: the terminal shows the intro on standard output; give the trace a "
              "file (--trace=FILE)";
     }},
};

}  // namespace

bool ValidateOptions(const Options& options, std::string& error) {
  record::Format format{};
  // `named` stays null when FormatOf does not recognise the path, and the rules that depend on the
  // format are then passed over. It points to the local `format`, so a rule must not keep it.
  const record::Format* named = record::FormatOf(options.RecordPath, format) ? &format : nullptr;
  for (const OptionRule& rule : TheRules) {
    if (rule.Breaks(options, named)) {
      error = "silkscroll: " + rule.Says(options, named);
      return false;
    }
  }
  return true;
}

}  // namespace host
