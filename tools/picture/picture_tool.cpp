/*
 * Runs the silkscroll-picture commands, which build, check, import, render, print, describe and
 * pack the intro picture. RunPictureTool sets the two output streams, finds the command's row in
 * Commands, has Split sort the remaining words into arguments and options, and calls one function
 * per command, whose return value is the exit code. The commands work in one direction: judge the
 * options, refuse clashing paths where they write a file, load the input, compute the result in
 * memory, and write last. Messages go through UsageError (2) or Fail (1), both of which use the
 * shared stream Err, so the streams must be set before anything else runs.
 */
#include "tools/picture/picture_tool.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/binary_text/credit_lines.h"
#include "lib/boot_image/boot_image.h"
#include "lib/files/input_file.h"
#include "lib/files/message_text.h"
#include "lib/files/output_file.h"
#include "lib/files/same_file.h"
#include "lib/pack/pack.h"
#include "lib/pack/picture_place.h"
#include "lib/picture_pack/picture_pack.h"
#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/terminal_colour.h"
#include "tools/picture/canvas.h"
#include "tools/picture/picture_source.h"

#ifndef INTRO_VERSION
#error "INTRO_VERSION (the project's version) must be defined by the build"
#endif
#if !defined(INTRO_BUILD_DIR) || !defined(INTRO_SHARE_DIR)
#error "INTRO_BUILD_DIR and INTRO_SHARE_DIR (where the DOS files are) must be defined by the build"
#endif

namespace picture {

namespace {

namespace fs = std::filesystem;

// Numbers and option names here are typed by hand and must follow MaxScale, ViewWidth, Commands
// and TakesValue when those change. INTRO_SHARE_DIR is joined in between two literals, so the
// build must define it as a quoted string.
const char HelpText[] =
    "usage: silkscroll-picture COMMAND ARGUMENT... [OPTION]...\n"
    "Builds the intro's picture from its text source, checks and previews it, and\n"
    "reads BinaryText pictures (.bin) of any width.\n"
    "\n"
    "Commands:\n"
    "  build SOURCE.txt OUT.bin       compile the source into the BinaryText file\n"
    "  check SOURCE.txt PICTURE.bin   exit 0 if PICTURE.bin is what SOURCE.txt makes\n"
    "  import PICTURE.bin SOURCE.txt  take a 240 x 25 BinaryText file's cells into the\n"
    "                                 source's layers (say, after an ANSI-art editor)\n"
    "  png INPUT OUT.png              render INPUT as a PNG image\n"
    "  show INPUT                     print INPUT to this terminal in colour\n"
    "  info INPUT                     show INPUT's SAUCE record\n"
    "  pack PICTURE.bin --com=OUT.COM --img=OUT.IMG\n"
    "                                 write the DOS program (INTRO.COM) and its boot\n"
    "                                 disk (INTRO.IMG) with this 240 x 25 picture\n"
    "                                 (either or both); says whether its cells\n"
    "                                 blink or take iCE colours\n"
    "INPUT is the text source (.txt) or a BinaryText file (any other name).\n"
    "PICTURE.bin, for import and pack, is a 240 x 25 BinaryText file: its 12,000\n"
    "bytes of cells with an end-of-file byte and a SAUCE record, or the cells alone\n"
    "(a bare picture, taken as 240 x 25, blinking).\n"
    "\n"
    "Options of png and show:\n"
    "  --width=COLUMNS    the width of a BinaryText file: needed for one without a\n"
    "                     SAUCE record, and wins over a record's\n"
    "  --ice              attribute bit 7 is a bright background (iCE colours), not\n"
    "                     blink (default: as the SAUCE record says)\n"
    "Options of png:\n"
    "  --font=8|9         8- or 9-dot characters; 9-dot cells repeat the 8th dot\n"
    "                     column in line-drawing characters C0h-DFh (default: the\n"
    "                     record's letter spacing, else 8)\n"
    "  --scale=N          every pixel N x N (1 to 8; default 1)\n"
    "  --view=POSITION    only the 640-pixel-wide view at scroll position POSITION,\n"
    "                     as the intro shows it (0 to 1279 for the intro's picture)\n"
    "Options of pack:\n"
    "  --from=DIR         the folder of INTRO.COM, INTRO.IMG and picture-place.txt\n"
    "                     to start from (default: the build's when run from the\n"
    "                     build tree, else " INTRO_SHARE_DIR
    " from this\n"
    "                     program's folder)\n"
    "  --credits=FILE     the two lines INTRO.COM prints when it ends, in place of\n"
    "                     its own: one or two lines of text (code page 437), each\n"
    "                     at most 80 characters\n"
    "  --allow-large      write INTRO.COM even when it comes out longer than the\n"
    "                     4,096 bytes of a 4K intro (a picture that packs badly);\n"
    "                     without it pack says so and writes nothing (exit code 2)\n"
    "Options of show:\n"
    "  --columns=FIRST-LAST  the columns to print (default: as many as fit the\n"
    "                     terminal, from column 0); in 24-bit colour where\n"
    "                     COLORTERM is truecolor or 24bit, else in 256 colours\n"
    "\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "Option values may also follow as the next argument (--view 0).\n"
    "\n"
    "Exit code: 0 on success, 1 when a file cannot be read or written or is not a\n"
    "picture (for check: when the files differ), 2 for a bad command line (an output\n"
    "that names another output or an input among it) or, for pack, an INTRO.COM\n"
    "over 4,096 bytes.\n";

// Where the command being run writes: its output, and its messages.
std::FILE* Out = stdout;
// RunPictureTool sets both streams anew on each call and every command reads them, so two runs in
// one process must not overlap.
std::FILE* Err = stderr;

// Returns the exit code as well as reporting, so a caller can stop with `return UsageError(...)`.
// The pointer to help is added here and does not belong in `message`.
int UsageError(const std::string& message) {
  host::Report(Err, "silkscroll-picture: %s; see silkscroll-picture --help", message.c_str());
  return 2;
}

// The counterpart of UsageError for files that cannot be used: exit code 1, and no pointer to the
// help, since the command line itself was in order.
int Fail(const std::string& message) {
  host::Report(Err, "silkscroll-picture: %s", message.c_str());
  return 1;
}

// Refuses an output that names another output or an input (same_file.h):
// false with the message said (exit code 2).
bool DistinctPaths(const std::string& command, const std::vector<host::NamedPath>& outputs,
                   const std::vector<host::NamedPath>& inputs, int& code) {
  // `code` is written only on failure. Callers declare it without a value inside their `if` and
  // read it only in the branch where this returned false.
  std::string error;
  if (host::CheckOutputPaths(outputs, inputs, error)) return true;
  code = UsageError(command + ": " + error);
  return false;
}

// A command line after the command: its arguments and its options.
struct CommandLine {
  // In the order given. RunPictureTool compares their number with the command's row before a
  // command indexes them.
  std::vector<std::string> Arguments;
  // A flag and an option given an empty value, as in `--com=`, are both stored with "", so whether
  // an option was given must be asked through Option's pointer, not through the text.
  std::vector<std::pair<std::string, std::string>> Options;  // name, value ("" for a flag)
};

// Options with a value; the others are flags.
bool TakesValue(const std::string& name) {
  // Every option in Commands that needs a value must be named here too. One left out would count
  // as a flag, and `--name=value` would be refused with "takes no value".
  return name == "--width" || name == "--font" || name == "--scale" || name == "--view" ||
         name == "--columns" || name == "--com" || name == "--img" || name == "--from" ||
         name == "--credits";
}

// Splits the arguments after the command; false with a message on an option
// the command does not know or one without its value.
bool Split(const std::string& command, const std::vector<std::string>& args,
           const std::vector<std::string>& known, CommandLine& out, std::string& error) {
  // Set by a bare `--`, after which every word is an argument, so a file whose name begins with
  // two dashes can still be named.
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only words that begin with two dashes are options: an empty word, `-` and `-x` all become
    // arguments. optionsEnd is tested first, so a second `--` is an argument as well.
    if (optionsEnd || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      out.Arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    // Without '=' the find gives npos and substr takes the whole word. `--view=0` gives the name
    // `--view`.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    bool isKnown = false;
    for (const std::string& k : known) isKnown = isKnown || k == name;
    if (!isKnown) {
      error = command + ": unknown option '" + host::Excerpt(name) + "'";
      return false;
    }
    // A repeated option is refused rather than letting the first or last one win, so Option can
    // stop at the first match.
    for (const auto& option : out.Options) {
      if (option.first == name) {
        error = command + ": " + name + " is given twice";
        return false;
      }
    }
    if (!TakesValue(name)) {
      if (eq != std::string::npos) {
        error = command + ": " + name + " takes no value";
        return false;
      }
      out.Options.emplace_back(name, "");
    } else if (eq != std::string::npos) {
      // Only the first '=' divides, so `--com=a=b` keeps the value `a=b`. An empty value passes
      // here and is left to the command to judge.
      out.Options.emplace_back(name, arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      // The next word is taken whatever it looks like, even if it starts with two dashes.
      // Advancing i keeps the loop from reading it again as an argument.
      out.Options.emplace_back(name, args[++i]);
    } else {
      error = command + ": " + name + " needs a value (" + name + "=...)";
      return false;
    }
  }
  return true;
}

// Returns null when the option was not given. Otherwise the pointer goes into `line`, so it holds
// only while `line` lives and its options stay unchanged.
const std::string* Option(const CommandLine& line, const char* name) {
  for (const auto& option : line.Options) {
    if (option.first == name) return &option.second;
  }
  return nullptr;
}

// Reads a whole decimal number in [low, high]; false on anything else.
bool ParseNumber(const std::string& s, int low, int high, int& out) {
  // Signs, spaces and an empty text fail here. At most six digits means the value is no more than
  // 999999, so stoi cannot overflow or throw.
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  // `out` is set even when the number then proves out of range, so callers must not use it after a
  // false return.
  out = std::stoi(s);
  return out >= low && out <= high;
}

// --width, --ice: how a BinaryText file is read and its colours taken.
struct Reading {
  // 0 means that no width was given. ParseReading accepts nothing below 1, so a user cannot enter
  // that value.
  int Width = 0;
  bool Ice = false;
};

// Shared by png and show, with `command` only naming the one at work in the message. On failure
// the caller turns `error` into a usage error.
bool ParseReading(const std::string& command, const CommandLine& line, Reading& out,
                  std::string& error) {
  if (const std::string* width = Option(line, "--width")) {
    if (!ParseNumber(*width, 1, MaxCanvasColumns, out.Width)) {
      error = command + ": --width takes a number of columns from 1 to " +
              std::to_string(MaxCanvasColumns) + ", not '" + host::Excerpt(*width) + "'";
      return false;
    }
  }
  // The flag can only switch iCE colours on. Without it Png and Show ask the picture's record.
  out.Ice = Option(line, "--ice") != nullptr;
  return true;
}

// The paths are compared before anything is read, and the whole file is encoded in memory before
// the write starts, so a source with a mistake in it never touches the output.
int Build(const std::string& source, const std::string& output) {
  std::string error;
  if (int code; !DistinctPaths("build", {{output, output}}, {{source, source}}, code)) return code;
  Picture pic;
  if (!LoadPicture(source, pic, error)) return Fail(error);
  const std::vector<uint8_t> bytes = EncodeBinaryText(pic);
  if (!WriteFileAtomically(output, bytes.data(), bytes.size(), error)) {
    return Fail(error);
  }
  return 0;
}

// Encodes the source just as Build does and compares the bytes, so a difference in the SAUCE
// record counts as much as one in the cells. It stops at the first difference.
int Check(const std::string& source, const std::string& binary) {
  std::string error, actual;
  Picture pic;
  if (!LoadPicture(source, pic, error)) return Fail(error);
  if (!ReadWholeFile(binary, actual, error)) return Fail(error);
  const std::vector<uint8_t> expected = EncodeBinaryText(pic);
  // Only the part both files have is compared here. The lengths wait until after the loop, so that
  // a changed cell is reported by its place even when the sizes differ too.
  const size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    if (static_cast<uint8_t>(actual[i]) == expected[i]) continue;
    // Each cell is two bytes, character first. Byte 485 is in cell 242, which is row 1, column 2,
    // and being odd it is the attribute. Rows and columns count from 0.
    if (i < static_cast<size_t>(CellBytes)) {
      const size_t cell = i / 2;
      return Fail(binary + " differs from " + source + " at row " + std::to_string(cell / Columns) +
                  " column " + std::to_string(cell % Columns) +
                  (i % 2 ? " (attribute)" : " (character)") +
                  "; run `silkscroll-picture build` to bring it up to date");
    }
    return Fail(binary + " differs from " + source + " in its SAUCE record at byte " +
                std::to_string(i));
  }
  // Reached only when the common part is equal, so one file is the beginning of the other.
  if (expected.size() != actual.size()) {
    return Fail(binary + " is " + std::to_string(actual.size()) + " bytes; " + source + " makes " +
                std::to_string(expected.size()));
  }
  return 0;
}

// The reverse of Build, with the binary file first and the source second. The source is both read
// and written, so it is named as the only output and the picture as the only input.
int Import(const std::string& binary, const std::string& source) {
  std::string error, text, bytes, rewritten;
  // The source is rewritten, as it is meant to be; the picture must not be it.
  if (int code; !DistinctPaths("import", {{source, source}}, {{binary, binary}}, code)) return code;
  Picture pic;
  if (!ReadWholeFile(binary, bytes, error)) return Fail(error);
  // The cells come from the binary file, but the new text is made from the source's own text,
  // which is why both files are read before anything is written.
  if (!DecodeBinaryText(std::vector<uint8_t>(bytes.begin(), bytes.end()), binary, pic, error)) {
    return Fail(error);
  }
  if (!ReadWholeFile(source, text, error)) return Fail(error);
  // Fails when a legend has no symbol for one of the new values. The rewritten text is held apart
  // from `text` and written only after this succeeds, so such a failure leaves the source as it
  // was.
  if (!RewriteLayers(text, source, pic, rewritten, error)) return Fail(error);
  if (!WriteFileAtomically(source, rewritten.data(), rewritten.size(), error)) {
    return Fail(error);
  }
  return 0;
}

// The width in pixels of the view that --view cuts out: 80 columns of 8-dot characters.
constexpr int ViewWidth = 640;
constexpr int MaxScale = 8;
// Limits both the finished image and the unscaled one rendered on the way to it.
constexpr long long MaxImagePixels = 100'000'000;

// Works in three stages: options that can be judged alone, then the loaded canvas and the limits
// that depend on its size, then rendering with cropping and scaling. A mistake found in the
// options is reported before the input is opened.
int Png(const CommandLine& line) {
  std::string error;
  Reading reading;
  if (!ParseReading("png", line, reading, error)) return UsageError(error);
  // font 0 means that the record decides, and view -1 means the whole picture. Neither can be
  // entered, as --font takes only 8 or 9 and ParseNumber refuses a sign.
  int scale = 1, font = 0, view = -1;
  if (const std::string* v = Option(line, "--scale"); v && !ParseNumber(*v, 1, MaxScale, scale)) {
    return UsageError("png: --scale takes a whole number from 1 to " + std::to_string(MaxScale) +
                      ", not '" + host::Excerpt(*v) + "'");
  }
  if (const std::string* v = Option(line, "--font")) {
    if (*v != "8" && *v != "9")
      return UsageError("png: --font takes 8 or 9, not '" + host::Excerpt(*v) + "'");
    font = *v == "8" ? 8 : 9;
  }
  const std::string* viewText = Option(line, "--view");
  // Only the form of the number is checked here. The highest position depends on the picture's
  // width, so it is checked once the canvas is loaded.
  if (viewText && !ParseNumber(*viewText, 0, 999999, view)) {
    return UsageError("png: --view takes a scroll position in pixels, not '" +
                      host::Excerpt(*viewText) + "'");
  }

  if (int code; !DistinctPaths("png", {{line.Arguments[1], line.Arguments[1]}},
                               {{line.Arguments[0], line.Arguments[0]}}, code))
    return code;
  Canvas canvas;
  if (!LoadCanvas(line.Arguments[0], reading.Width, canvas, error)) return Fail(error);
  render::TextLook look;
  // The option wins over the record's letter spacing.
  look.CharWidth = font ? font : RecordCharWidth(canvas);
  look.IceColours = reading.Ice || RecordIceColours(canvas);
  // The arithmetic below must use the same cell width as the renderer, or the view would be cut at
  // the wrong pixel. Any value but 9 is taken as 8.
  const int charWidth = look.CharWidth == 9 ? 9 : 8;
  const long long fullWidth = static_cast<long long>(canvas.Columns) * charWidth;
  // 240 columns of 8 pixels are 1920 wide, and 1920 - 640 - 1 = 1279; with 9 pixels the limit is
  // 1519. For 80 columns of 8 it is -1, so every position is refused and the message adds why.
  const long long maxView = fullWidth - ViewWidth - 1;  // as the intro scrolls: 1279 for 240
  if (viewText && view > maxView) {
    return UsageError("png: --view takes a scroll position from 0 to " + std::to_string(maxView) +
                      " for " + line.Arguments[0] + ", not '" + host::Excerpt(*viewText) + "'" +
                      (maxView < 0 ? " (the picture is no wider than the view)" : ""));
  }
  // Only the columns the image shows are rendered: with a view, those the
  // 640 pixels from `view` on touch.
  const int firstColumn = view >= 0 ? view / charWidth : 0;
  // The last column is the one holding the view's last pixel. At position 4 with 8-pixel cells
  // that is 643 / 8 = 80, so 81 columns are rendered, the outer two only partly visible.
  const int lastColumn = view >= 0 ? (view + ViewWidth - 1) / charWidth : canvas.Columns - 1;
  const int columns = lastColumn - firstColumn + 1;
  // The size of the image before cropping and scaling, 16 pixel rows to a text row. It can exceed
  // the output at scale 1, as partly visible columns are rendered whole. The cast comes first so
  // that the products are computed in long long.
  const long long rendered = static_cast<long long>(columns) * charWidth * canvas.Rows * 16;
  const long long width = (view >= 0 ? ViewWidth : fullWidth) * scale;
  const long long height = static_cast<long long>(canvas.Rows) * 16 * scale;
  // Tested before either image is allocated, so that a tall picture or a large scale gives a
  // message rather than a huge request for memory.
  if (width * height > MaxImagePixels || rendered > MaxImagePixels) {
    return Fail("png: the image would be " + std::to_string(width) + " x " +
                std::to_string(height) + " pixels, more than the " +
                std::to_string(MaxImagePixels) + " this tool writes");
  }

  render::Image image;
  // With all columns shown the canvas can be rendered as it is. Otherwise the renderer, which
  // takes whole rows, needs a narrower copy.
  if (columns == canvas.Columns) {
    render::RenderTextCells(canvas.Cells.data(), canvas.Columns, canvas.Rows, look, image);
  } else {
    // Holds just the visible columns, packed without gaps. Offsets are doubled because a cell is
    // two bytes.
    std::vector<uint8_t> cells(static_cast<size_t>(columns) * canvas.Rows * 2);
    for (int r = 0; r < canvas.Rows; ++r)
      std::copy_n(
          canvas.Cells.begin() + 2 * (static_cast<ptrdiff_t>(r) * canvas.Columns + firstColumn),
          2 * columns, cells.begin() + 2 * static_cast<ptrdiff_t>(r) * columns);
    render::RenderTextCells(cells.data(), columns, canvas.Rows, look, image);
  }
  // How far the view starts inside the first rendered column. Position 1004 with 8-pixel cells
  // begins in column 125, at pixel 1000, so 4 pixels are skipped.
  const int left = view >= 0 ? view - firstColumn * charWidth : 0;
  // Writes the rendered image directly if nothing needs cropping or scaling. left == 0 alone is
  // not enough: at position 0 with 9-pixel cells, 72 columns give 648 pixels, and the last 8 must
  // go.
  if (scale == 1 && left == 0 && width == image.Width) {
    if (!render::WritePng(image, line.Arguments[1], error)) return Fail(error);
    return 0;
  }
  render::Image out;
  out.Width = static_cast<int>(width);
  out.Height = static_cast<int>(height);
  out.Pixels.resize(static_cast<size_t>(width * height));
  for (int y = 0; y < out.Height; ++y) {
    for (int x = 0; x < out.Width; ++x) {
      // Integer division repeats each source pixel `scale` times both ways. At scale 3, x = 0, 1
      // and 2 all read column `left`. The shift is added after dividing, because it counts
      // unscaled pixels.
      out.Pixels[static_cast<size_t>(y) * out.Width + x] = image.At(left + x / scale, y / scale);
    }
  }
  if (!render::WritePng(out, line.Arguments[1], error)) return Fail(error);
  return 0;
}

// The terminal's width in cells, or 0 when standard output is not a terminal.
int TerminalColumns() {
  // Asks about the stream the command writes to, so output sent to a file or pipe gives 0 and Show
  // prints every column. A terminal that reports a width of 0 is treated the same way.
  winsize size{};
  const int fd = fileno(Out);
  if (fd >= 0 && isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0) return size.ws_col;
  return 0;
}

int Show(const CommandLine& line) {
  std::string error;
  Reading reading;
  if (!ParseReading("show", line, reading, error)) return UsageError(error);
  // Kept as text for now, because its upper limit is the canvas's last column, known only after
  // loading.
  const std::string* columns = Option(line, "--columns");
  Canvas canvas;
  if (!LoadCanvas(line.Arguments[0], reading.Width, canvas, error)) return Fail(error);
  int first = 0, last = canvas.Columns - 1;
  if (columns) {
    const size_t dash = columns->find('-');
    // The order of these tests matters: the first number is parsed into `first`, which is then the
    // lower limit of the second, so `20-10` is refused. `5-` and `-5` fail because one side is
    // empty.
    if (dash == std::string::npos ||
        !ParseNumber(columns->substr(0, dash), 0, canvas.Columns - 1, first) ||
        !ParseNumber(columns->substr(dash + 1), first, canvas.Columns - 1, last)) {
      return UsageError("show: --columns takes FIRST-LAST within 0-" +
                        std::to_string(canvas.Columns - 1) + ", not '" + host::Excerpt(*columns) +
                        "'");
    }
  } else if (const int fit = TerminalColumns(); fit > 0 && fit < canvas.Columns) {
    // A longer row would wrap and break up the picture. A 100-column terminal gets columns 0 to 99
    // of 240. The notice goes to Err, so it does not mix with the picture's own output.
    last = fit - 1;
    host::Report(Err,
                 "silkscroll-picture: showing columns 0-%d of %d, as many as the terminal is wide; "
                 "--columns=FIRST-LAST shows others",
                 last, canvas.Columns);
  }
  const bool ice = reading.Ice || RecordIceColours(canvas);
  const render::ColourDepth depth = render::ColourDepthFromEnvironment(std::getenv("COLORTERM"));
  // Row by row, so that a tall picture needs no more than a row's text.
  std::string out;
  for (int r = 0; r < canvas.Rows; ++r) {
    out.clear();
    // -1 matches no attribute, so the first cell of each row sets its colours, as it must after
    // the reset that ended the row before.
    int shown = -1;
    for (int c = first; c <= last; ++c) {
      const uint8_t attr = canvas.Attr(r, c);
      // As the screen shows it: under blink, in its "on" half, the background
      // from bits 4-6; with iCE colours bit 7 brightens the background.
      const int colours = ice ? attr : attr & 0x7F;
      // A colour sequence is written only where the colours change, which keeps rows with long
      // runs of one attribute short.
      if (colours != shown) {
        out += "\x1b[";
        // The low four bits pick the foreground and the rest the background. Attribute 9Eh gives
        // foreground 14 and background 1 under blink, where bit 7 was masked off, but background 9
        // with iCE colours.
        render::AppendSgrColour(
            out, true, render::PaletteColour(render::DefaultPalette[colours & 0x0F]), depth);
        out += ';';
        render::AppendSgrColour(out, false,
                                render::PaletteColour(render::DefaultPalette[colours >> 4]), depth);
        out += 'm';
        shown = colours;
      }
      out += render::Utf8(render::Cp437ToUnicode(canvas.Char(r, c)));
    }
    // Resets before the line break, so that the last cell's background does not spill into the
    // rest of the line or the next one.
    out += "\x1b[0m\n";
    std::fwrite(out.data(), 1, out.size(), Out);
  }
  return 0;
}

// Fills `r` and `layout` from either kind of input, then prints both kinds through the same code.
int Info(const std::string& input) {
  std::string error, bytes;
  SauceRecord r;
  std::string layout;
  // The ending is compared with its case, so a name in `.TXT` goes to the other branch and is read
  // as a binary file.
  if (input.size() >= 4 && input.compare(input.size() - 4, 4, ".txt") == 0) {
    Picture pic;
    if (!LoadPicture(input, pic, error)) return Fail(error);
    r = RecordOf(pic.Sauce);
    layout = "the record the source makes";
  } else {
    if (!ReadWholeFile(input, bytes, error)) return Fail(error);
    SauceFile file;
    if (!ReadSauceFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), file, error)) {
      return Fail(input + ": " + error);
    }
    // Reading can succeed without finding a record, so this is a separate test, made before any
    // field of the record is used.
    if (!file.HasRecord) {
      return Fail(input + ": no SAUCE record (" + std::to_string(bytes.size()) +
                  " bytes; a record is the last 128 bytes, beginning \"SAUCE00\")");
    }
    r = file.Record;
    layout = std::to_string(file.Data.size()) + " bytes of data" +
             (file.EndOfFileByte ? ", end-of-file byte" : ", no end-of-file byte");
    // FileType holds half the number of columns, and a cell has two bytes, hence four bytes per
    // unit: 120 means 240 columns and 480 bytes a row, so 12,000 bytes are 25 rows. Zero is kept
    // out because it would be a divisor.
    if (r.DataType == BinaryTextType && r.FileType > 0) {
      const size_t rowBytes = 4 * static_cast<size_t>(r.FileType);
      layout += file.Data.size() % rowBytes == 0
                    ? ": " + std::to_string(file.Data.size() / rowBytes) + " rows"
                    : ": not whole rows";
    }
  }
  std::string date = r.Date;
  // A readable form is added only to eight digits, which also keeps the substr calls within the
  // text. Whether the digits make a real calendar day is not tested, and the field itself is shown
  // either way.
  if (date.size() == 8 && date.find_first_not_of("0123456789") == std::string::npos) {
    date += " (" + date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2) + ")";
  }
  char flags[8];
  std::snprintf(flags, sizeof flags, "%02Xh", r.Flags);
  std::string type = std::string(DataTypeName(r.DataType)) + " (DataType " +
                     std::to_string(r.DataType) + "), FileType " + std::to_string(r.FileType);
  if (r.DataType == BinaryTextType) {
    type += " (" + std::to_string(2 * r.FileType) + " columns)";
  }
  // The record's texts are the file's bytes: they are shown as the messages
  // show what a user gave, so that none of them drives the terminal.
  using host::Printable;
  std::string out =
      "file:     " + Printable(input) + "\n" + "title:    " + Printable(r.Title) + "\n" +
      "author:   " + Printable(r.Author) + "\n" + "group:    " + Printable(r.Group) + "\n" +
      "date:     " + Printable(date) + "\n" + "size:     FileSize " + std::to_string(r.FileSize) +
      "; " + layout + "\n" + "type:     " + type + "\n" + "flags:    " + flags + ": " +
      DescribeFlags(r.Flags) + "\n" + "font:     " + Printable(r.FontName) + "\n" + "comments: ";
  out += r.Comments.empty() ? "none\n" : std::to_string(r.Comments.size()) + " lines\n";
  for (const std::string& comment : r.Comments) out += "  " + Printable(comment) + "\n";
  std::fwrite(out.data(), 1, out.size(), Out);
  return 0;
}

// The DOS files pack starts from when no --from names them: the build tree's
// when this program is the build tree's, else the installed ones, where they
// are installed beside it (wherever the installation was put).
std::string DefaultDosFolder() {
  // The error_code overloads report failure by an empty path instead of throwing. /proc/self/exe
  // links to the running program itself, so the result does not depend on the current directory or
  // on how the program was called.
  std::error_code failed;
  const fs::path self = fs::read_symlink("/proc/self/exe", failed);
  // Links in the configured path are resolved because the program's own path comes back resolved,
  // and the two are compared as text.
  const fs::path build = fs::weakly_canonical(INTRO_BUILD_DIR, failed);
  if (!self.empty() && self.parent_path() == build) return (build / "dos").string();
  // Joins the share folder to the program's folder and folds any `..` in the result, so that
  // messages show a short path. If INTRO_SHARE_DIR is absolute, the join yields it alone.
  return (self.parent_path() / INTRO_SHARE_DIR).lexically_normal().string();
}

// A DOS file, whole: a regular file only (a FIFO in its place is refused
// rather than waited on).
bool ReadBytes(const std::string& path, size_t limit, const char* what, std::vector<uint8_t>& out,
               std::string& error) {
  // `limit` is the most bytes accepted and `what` names the kind of file for the message. `out` is
  // replaced only after a successful read.
  std::string text;
  if (!host::ReadInputFile(path, limit, what, text, error, host::InputKind::RegularFile))
    return false;
  out.assign(text.begin(), text.end());
  return true;
}

// Writes `bytes` to the open `file`; false with "PATH: reason".
bool WriteAll(host::OutputFile& file, const std::string& path, const std::vector<uint8_t>& bytes,
              std::string& error) {
  // A full count means that the stream took the bytes, not that they reached the disk: some may
  // still be buffered, so the result of the later commit must be checked too.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) == bytes.size()) return true;
  error = path + ": " + std::strerror(errno);
  return false;
}

// Everything that can be refused is refused before an output is opened: options, clashing paths,
// the picture, the credits, the DOS files, and last the size of the packed program.
int Pack(const CommandLine& line) {
  const std::string* com = Option(line, "--com");
  const std::string* img = Option(line, "--img");
  if (com == nullptr && img == nullptr)
    return UsageError("pack: --com=OUT.COM or --img=OUT.IMG (or both) says what to write");
  // Split lets `--com=` through with an empty value, so it is caught here, before the name is
  // compared with other paths.
  for (const std::string* path : {com, img}) {
    if (path != nullptr && path->empty()) return UsageError("pack: an output needs a file name");
  }
  const std::string* fromOption = Option(line, "--from");
  const std::string folder = fromOption ? *fromOption : DefaultDosFolder();
  const std::string& picturePath = line.Arguments[0];
  const std::string prefix = folder + "/";

  // No output may be another, the picture, or one of the DOS files; nor go
  // into their folder, where it would stand beside them as one of theirs.
  std::vector<host::NamedPath> outputs;
  // The label is what a message calls the path. It includes the option, so the user can tell which
  // of the outputs is meant.
  if (com != nullptr) outputs.push_back({"--com=" + *com, *com});
  if (img != nullptr) outputs.push_back({"--img=" + *img, *img});
  std::vector<host::NamedPath> inputs = {{"the picture " + picturePath, picturePath}};
  const std::string* creditsPath = Option(line, "--credits");
  if (creditsPath != nullptr && creditsPath->empty())
    return UsageError("pack: --credits needs a file name");
  if (creditsPath != nullptr) inputs.push_back({"--credits=" + *creditsPath, *creditsPath});
  // All three are protected even when only --com is asked for and the boot image is not read.
  for (const char* name : {ComFile, ImageFile, pack::PicturePlaceFile})
    inputs.push_back({"the DOS file " + prefix + name, prefix + name});
  if (int code; !DistinctPaths("pack", outputs, inputs, code)) return code;
  for (const host::NamedPath& output : outputs) {
    if (host::InFolder(output.Path, folder))
      return UsageError("pack: " + output.Label + " is in " +
                        (fromOption ? "--from's folder " : "the folder of the DOS files ") +
                        folder + ", which pack reads; write it elsewhere");
  }

  std::string error, bytes;
  if (!ReadWholeFile(picturePath, bytes, error)) return Fail(error);
  // Static, so the 12,000 bytes stay off the stack. The buffer is shared by all calls and filled
  // again by each one.
  static uint8_t cells[IntroCellBytes];
  SauceRecord record;
  // The record is kept as well as the cells: it decides between blinking and iCE colours for
  // PackPicture, and supplies the closing message.
  if (!ReadIntroPictureFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), cells,
                            record, error)) {
    return Fail(picturePath + ": " + error);
  }
  CreditLines credits;
  if (creditsPath != nullptr) {
    std::string text;
    // At most 65,536 bytes are accepted, far more than two lines of 80 characters need.
    if (!host::ReadInputFile(*creditsPath, 1 << 16, "a credits file", text, error))
      return Fail("pack: --credits: " + error);
    if (!ReadCreditLines(text, credits, error))
      return Fail("pack: --credits: " + *creditsPath + ": " + error);
  }
  DosFiles from;
  // The chain stops at the first file that fails, so `error` tells of that one. The boot image is
  // read only for --img and otherwise stays empty.
  if (!ReadBytes(prefix + ComFile, pack::MaxComImage, "a .COM program", from.Com, error) ||
      !host::ReadInputFile(prefix + pack::PicturePlaceFile, 4096, "the picture's place", from.Place,
                           error, host::InputKind::RegularFile) ||
      (img != nullptr &&
       !ReadBytes(prefix + ImageFile, boot::ImageBytes, "a boot image", from.Image, error))) {
    // The hint is added only if the folder was the default one, since a user who gave --from knows
    // the option already.
    if (!fromOption) error += " (--from=DIR names the folder of the DOS files)";
    return Fail("pack: " + error);
  }
  // Done before packing, so that an output that cannot be used is reported without that work.
  for (const std::string* path : {com, img}) {
    if (path != nullptr && !host::OutputFile::Check(*path, error)) return Fail(error);
  }
  std::vector<uint8_t> comOut, imgOut;
  // The last argument is null without --credits, which is how PackPicture is told that no
  // replacement lines were given.
  if (!PackPicture(cells, IceColours(record), from, folder, comOut, imgOut, error,
                   creditsPath != nullptr ? &credits : nullptr))
    return Fail("pack: " + error);
  // A program of exactly IntroComLimit bytes passes. The test does not ask whether --com was
  // given, so --img alone is held to the same limit.
  if (comOut.size() > IntroComLimit && Option(line, "--allow-large") == nullptr) {
    host::Report(Err,
                 "silkscroll-picture: pack: %s does not make a 4K intro: %s; nothing written "
                 "(--allow-large writes it anyway)",
                 picturePath.c_str(), TooLargeText(comOut.size()).c_str());
    return 2;
  }

  // Written as a pair: both files or neither.
  host::OutputFile comFile, imgFile;
  // Both files are opened and filled before either is committed, so a failure with the second
  // cannot leave the first one already put in place.
  if ((com != nullptr && (!comFile.Open(*com, error) || !WriteAll(comFile, *com, comOut, error))) ||
      (img != nullptr && (!imgFile.Open(*img, error) || !WriteAll(imgFile, *img, imgOut, error))))
    return Fail(error);
  // With a single output the conditional picks the file that was opened. The other was never
  // opened and must not be committed.
  const bool written = com != nullptr && img != nullptr
                           ? host::OutputFile::CommitPair(comFile, imgFile, error)
                           : (com != nullptr ? comFile : imgFile).Commit(error);
  if (!written) return Fail(error);
  host::Report(Out, "%s: %s", picturePath.c_str(), DescribePictureMode(record).c_str());
  return 0;
}

// One row of the command table, from which RunPictureTool checks a command line before it calls
// the command.
struct Command {
  const char* Name;
  // The exact number of arguments, neither a minimum nor a maximum.
  size_t Arguments;
  const char* Shape;  // for messages
  // Options the command accepts; Split refuses all others. Those that take a value must also be in
  // TakesValue.
  std::vector<std::string> Options;
};

// A new command needs a row here, a branch in RunPictureTool ahead of its final call to Info, and
// its lines in HelpText and in the message for an empty command line.
const Command Commands[] = {
    {"build", 2, "SOURCE.txt OUT.bin", {}},
    {"check", 2, "SOURCE.txt PICTURE.bin", {}},
    {"import", 2, "PICTURE.bin SOURCE.txt", {}},
    {"png", 2, "INPUT OUT.png", {"--width", "--ice", "--font", "--scale", "--view"}},
    {"show", 1, "INPUT", {"--width", "--ice", "--columns"}},
    {"info", 1, "INPUT", {}},
    {"pack", 1, "PICTURE.bin", {"--com", "--img", "--from", "--credits", "--allow-large"}},
};

}  // namespace

// `args` starts with the command, without the program's name. Returns the exit code and never ends
// the process itself.
int RunPictureTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  Out = out;
  Err = err;
  // Help is looked for in every word up to `--`, before anything is parsed, so it wins even over a
  // mistaken command line or where it stands as an option's value.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") {
      std::fputs(HelpText, Out);
      return 0;
    }
  }
  if (args.empty())
    return UsageError("a command is needed (build, check, import, png, show, info, pack)");
  // Recognised only as the first word. After a command, Split refuses it as an unknown option.
  if (args[0] == "--version") {
    std::fprintf(Out, "silkscroll-picture %s\n", INTRO_VERSION);
    return 0;
  }
  for (const Command& command : Commands) {
    if (args[0] != command.Name) continue;
    CommandLine line;
    std::string error;
    if (!Split(command.Name, std::vector<std::string>(args.begin() + 1, args.end()),
               command.Options, line, error)) {
      return UsageError(error);
    }
    // The commands index their arguments without testing the count, so this must come before the
    // calls below.
    if (line.Arguments.size() != command.Arguments) {
      return UsageError(std::string(command.Name) + " takes " + command.Shape + ", not " +
                        std::to_string(line.Arguments.size()) + " argument" +
                        (line.Arguments.size() == 1 ? "" : "s"));
    }
    const std::string name = command.Name;
    const std::vector<std::string>& a = line.Arguments;
    if (name == "build") return Build(a[0], a[1]);
    if (name == "check") return Check(a[0], a[1]);
    if (name == "import") return Import(a[0], a[1]);
    if (name == "png") return Png(line);
    if (name == "show") return Show(line);
    if (name == "pack") return Pack(line);
    // Whatever no branch above has taken ends here, which with the present table is only `info`.
    return Info(a[0]);
  }
  // compare also accepts an empty word, which is then reported as an unknown command.
  if (args[0].compare(0, 1, "-") == 0)
    return UsageError("unknown option '" + host::Excerpt(args[0]) + "'");
  return UsageError("unknown command '" + host::Excerpt(args[0]) + "'");
}

}  // namespace picture
