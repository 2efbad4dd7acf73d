// picture: builds the intro picture from its text source and previews it.
//
//   picture build SOURCE.txt OUT.bin      compile the layers into a BinaryText file
//   picture check SOURCE.txt PICTURE.bin  exit 0 if PICTURE.bin is what SOURCE.txt makes
//   picture png INPUT OUT.png [--view P]  render 1920 x 400 pixels (or the 640 x 400
//                                         view at scroll position P, 0 to 1279)
//   picture show INPUT [--columns A-B]    print to a truecolor terminal, one
//                                         terminal cell per text cell
//   picture import PICTURE.bin SOURCE.txt take the cells of a BinaryText file
//                                         (say, saved by an ANSI-art editor) into
//                                         the layers of the source
//
// INPUT may be the text source (.txt) or a BinaryText file (.bin). Bad input gets a
// message naming what is wrong and a non-zero exit; no output file is half-written.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/render/cp437.h"
#include "platform/host/render/renderer.h"
#include "tools/picture/picture_source.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: picture build SOURCE.txt OUT.bin\n"
               "       picture check SOURCE.txt PICTURE.bin\n"
               "       picture png INPUT OUT.png [--view PIXELS]\n"
               "       picture show INPUT [--columns FIRST-LAST]\n"
               "       picture import PICTURE.bin SOURCE.txt\n"
               "INPUT is the text source (.txt) or a BinaryText picture (.bin).\n");
  return 2;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "picture: %s\n", message.c_str());
  return 1;
}

int Build(const std::string& source, const std::string& output) {
  std::string error;
  picture::Picture pic;
  if (!picture::LoadPicture(source, pic, error)) return Fail(error);
  const std::vector<uint8_t> bytes = picture::EncodeBinaryText(pic);
  if (!picture::WriteFileAtomically(output, bytes.data(), bytes.size(), error)) {
    return Fail(error);
  }
  return 0;
}

int Check(const std::string& source, const std::string& binary) {
  std::string error, actual;
  picture::Picture pic;
  if (!picture::LoadPicture(source, pic, error)) return Fail(error);
  if (!picture::ReadWholeFile(binary, actual, error)) return Fail(error);
  const std::vector<uint8_t> expected = picture::EncodeBinaryText(pic);
  const size_t common = std::min(expected.size(), actual.size());
  for (size_t i = 0; i < common; ++i) {
    if (static_cast<uint8_t>(actual[i]) == expected[i]) continue;
    if (i < static_cast<size_t>(picture::CellBytes)) {
      const size_t cell = i / 2;
      return Fail(binary + " differs from " + source + " at row " +
                  std::to_string(cell / picture::Columns) + " column " +
                  std::to_string(cell % picture::Columns) +
                  (i % 2 ? " (attribute)" : " (character)") +
                  "; run `picture build` to bring it up to date");
    }
    return Fail(binary + " differs from " + source + " in its SAUCE record at byte " +
                std::to_string(i));
  }
  if (expected.size() != actual.size()) {
    return Fail(binary + " is " + std::to_string(actual.size()) + " bytes; " + source + " makes " +
                std::to_string(expected.size()));
  }
  return 0;
}

int Import(const std::string& binary, const std::string& source) {
  std::string error, text, bytes, rewritten;
  picture::Picture pic;
  if (!picture::ReadWholeFile(binary, bytes, error)) return Fail(error);
  if (!picture::DecodeBinaryText(std::vector<uint8_t>(bytes.begin(), bytes.end()), binary, pic,
                                 error)) {
    return Fail(error);
  }
  if (!picture::ReadWholeFile(source, text, error)) return Fail(error);
  if (!picture::RewriteLayers(text, source, pic, rewritten, error)) return Fail(error);
  if (!picture::WriteFileAtomically(source, rewritten.data(), rewritten.size(), error)) {
    return Fail(error);
  }
  return 0;
}

// Reads a whole decimal number in [low, high]; false on anything else.
bool ParseNumber(const std::string& s, int low, int high, int& out) {
  if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  out = std::stoi(s);
  return out >= low && out <= high;
}

constexpr int ViewWidth = 640;
constexpr int MaxScroll = picture::Columns * 8 - ViewWidth - 1;  // 1279, as the intro scrolls

int Png(const std::string& input, const std::string& output, const std::vector<std::string>& opts) {
  int view = -1;
  if (opts.size() == 2 && opts[0] == "--view") {
    if (!ParseNumber(opts[1], 0, MaxScroll, view)) {
      return Fail("--view takes a scroll position from 0 to " + std::to_string(MaxScroll) +
                  ", not '" + opts[1] + "'");
    }
  } else if (!opts.empty()) {
    return Usage();
  }
  std::string error;
  picture::Picture pic;
  if (!picture::LoadPicture(input, pic, error)) return Fail(error);
  render::Image image;
  render::RenderPicture(pic.Cells.data(), image);
  if (view >= 0) {
    render::Image window;
    window.Width = ViewWidth;
    window.Height = image.Height;
    window.Pixels.resize(static_cast<size_t>(window.Width) * window.Height);
    for (int y = 0; y < window.Height; ++y) {
      for (int x = 0; x < window.Width; ++x) {
        window.Pixels[static_cast<size_t>(y) * window.Width + x] = image.At(view + x, y);
      }
    }
    image = std::move(window);
  }
  if (!render::WritePng(image, output, error)) return Fail(error);
  return 0;
}

// 24-bit colour escape: 38 for the foreground, 48 for the background.
std::string Sgr(int which, uint32_t rgb) {
  return "\x1b[" + std::to_string(which) + ";2;" + std::to_string(rgb >> 16) + ";" +
         std::to_string((rgb >> 8) & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

int Show(const std::string& input, const std::vector<std::string>& opts) {
  int first = 0, last = picture::Columns - 1;
  if (opts.size() == 2 && opts[0] == "--columns") {
    const size_t dash = opts[1].find('-');
    if (dash == std::string::npos ||
        !ParseNumber(opts[1].substr(0, dash), 0, picture::Columns - 1, first) ||
        !ParseNumber(opts[1].substr(dash + 1), first, picture::Columns - 1, last)) {
      return Fail("--columns takes FIRST-LAST within 0-239, not '" + opts[1] + "'");
    }
  } else if (!opts.empty()) {
    return Usage();
  }
  std::string error;
  picture::Picture pic;
  if (!picture::LoadPicture(input, pic, error)) return Fail(error);
  std::string out;
  for (int r = 0; r < picture::Rows; ++r) {
    int shown = -1;
    for (int c = first; c <= last; ++c) {
      const uint8_t attr = pic.Attr(r, c);
      // As the screen shows it under mode 03h's blink setting, in its "on" half.
      const int colours = attr & 0x7F;
      if (colours != shown) {
        out += Sgr(38, render::PaletteColour(render::DefaultPalette[colours & 0x0F]));
        out += Sgr(48, render::PaletteColour(render::DefaultPalette[colours >> 4]));
        shown = colours;
      }
      out += render::Utf8(render::Cp437ToUnicode(pic.Char(r, c)));
    }
    out += "\x1b[0m\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "build") return Build(args[1], args[2]);
  if (args.size() == 3 && args[0] == "check") return Check(args[1], args[2]);
  if (args.size() == 3 && args[0] == "import") return Import(args[1], args[2]);
  if (args.size() >= 3 && args[0] == "png") {
    return Png(args[1], args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  }
  if (args.size() >= 2 && args[0] == "show") {
    return Show(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  }
  return Usage();
}
