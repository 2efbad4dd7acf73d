/*
 * Draws one frame period as a diagnostic picture and returns the numbers behind it. DrawXray first
 * derives the window's position from the frame's registers, then sizes the image from the row
 * pitch, so the picture's height changes with that register while its width stays fixed. It paints
 * map, outline, timeline, key and text lines in that order, and later drawing covers earlier. The
 * bus marks are tallied before the key is built, because the key prints the counts. Fill and Write
 * clip at the image's edges, so the outline may run past them; ScaleXray enlarges a finished image
 * separately.
 */
#include "platform/host/render/xray_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/host/machine/video_adapter.h"

namespace render {

namespace {

constexpr int Width = 624;  // within a 640-pixel picture, its margins kept
constexpr int Pad = 6;
constexpr int CellW = 2, CellH = 2;  // a text cell in the map
constexpr int LineH = 14;            // the EGA font's
constexpr int TimelineH = 28;
constexpr uint32_t Background = 0x101018;
constexpr uint32_t TextColour = 0xE0E0E0;
constexpr uint32_t DimText = 0x9090A0;
constexpr uint32_t DisplayShade = 0x203850;
constexpr uint32_t BlankShade = 0x383838;
constexpr uint32_t RetraceShade = 0x704010;
constexpr uint32_t CrtcMark = 0xFFFF55;
constexpr uint32_t AttributeMark = 0x55FFFF;
constexpr uint32_t RequestMark = 0xFF5555;
constexpr uint32_t ServiceMark = 0xFF55FF;
constexpr uint32_t LatchMark = 0xFFFFFF;

// Clips to the image before touching a pixel. A rectangle wholly off to the left or right leaves
// right at or below left and draws nothing.
void Fill(Image& image, int x, int y, int w, int h, uint32_t colour) {
  const int left = std::max(0, x), right = std::min(image.Width, x + w);
  if (right <= left) return;
  for (int yy = std::max(0, y); yy < std::min(image.Height, y + h); ++yy)
    std::fill_n(&image.Pixels[static_cast<size_t>(yy) * image.Width + left], right - left, colour);
}

// Draws only the set dots, so what lies beneath shows between them. Clipping covers the right and
// bottom edges only: x and y must not be negative.
void Write(Image& image, int x, int y, const std::string& text, uint32_t colour) {
  const Font& font = EgaFont();
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast keeps characters from 80h up from becoming negative indexes where char is signed.
    const uint8_t* glyph = font.Glyphs[static_cast<uint8_t>(text[i])];
    for (int row = 0; row < font.Height; ++row)
      for (int dot = 0; dot < 8; ++dot) {
        const int px = x + static_cast<int>(i) * 8 + dot, py = y + row;
        if ((glyph[row] & (0x80 >> dot)) == 0 || px >= image.Width || py >= image.Height) continue;
        image.Pixels[static_cast<size_t>(py) * image.Width + px] = colour;
      }
  }
}

// Text beyond 159 characters is cut. The values pass straight to snprintf, so each must match its
// conversion, and strings must come as C strings.
std::string Format(const char* format, auto... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

}  // namespace

XrayReadout DrawXray(const pc::FrameActivityRecord& record, const uint8_t* text, Image& image) {
  const pc::FrameRecord& frame = record.Frame;
  XrayReadout out;
  out.Start = frame.StartAddress;
  // The start address is divided by the pitch below, so a pitch of 0 counts as 1.
  out.RowPitch = std::max<int>(frame.RowPitch, 1);
  out.CharWidth = frame.CharWidth;
  out.Panning = frame.FirstPanning();
  // With 9-dot characters, panning 0 to 7 shifts by 1 to 8 pixels and 8 or more by none: panning 3
  // gives 4, panning 8 gives 0. With 8-dot characters the low three bits are the shift.
  out.Shift = frame.CharWidth == 8 ? out.Panning & 7 : (out.Panning < 8 ? out.Panning + 1 : 0);
  // For example, start 165 at 160 cells a row is row 1, column 5; with 9-dot characters and a
  // shift of 4 the window's left edge is 5 x 9 + 4 = 49.
  out.WindowX = (out.Start % out.RowPitch) * out.CharWidth + out.Shift;
  out.WindowRow = out.Start / out.RowPitch;
  out.Motion = record.Motion;

  const int cells = static_cast<int>(pc::VideoAdapter::TextMemorySize / 2);
  // Rounded up to keep a partial last row: 16,384 cells at 160 a row make 103 rows, the last with
  // 64 cells, and a map 206 pixels high.
  const int rows = (cells + out.RowPitch - 1) / out.RowPitch;
  // A pitch above 306 cells does not fit, and the cells to the right of that are left out of the
  // map.
  const int mapW = std::min(out.RowPitch * CellW, Width - 2 * Pad);
  const int mapH = rows * CellH;
  const int textTop = Pad + mapH + Pad;
  const int timelineTop = textTop + 3 * LineH + Pad;
  image.Width = Width;
  image.Height = timelineTop + TimelineH + Pad;
  image.Pixels.assign(static_cast<size_t>(image.Width) * image.Height, Background);

  // The text memory, row by row as the CRTC lays it out.
  const int mapColumns = mapW / CellW;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < mapColumns; ++column) {
      const int cell = row * out.RowPitch + column;
      if (cell >= cells) break;
      const uint8_t ch = text[cell * 2], attr = text[cell * 2 + 1];
      // Space, 00h and FFh have no dots to show, so such a cell takes its background colour.
      // Attribute 1Fh gives palette entry 15 under a letter and entry 1 under a space.
      const bool ink = ch != 0x20 && ch != 0x00 && ch != 0xFF;
      const uint8_t index = ink ? attr & 0x0F : (attr >> 4) & 0x07;
      const uint32_t colour = PaletteColour(frame.Palette[index]);
      uint32_t* at =
          &image
               .Pixels[static_cast<size_t>(Pad + row * CellH) * image.Width + Pad + column * CellW];
      for (int dy = 0; dy < CellH; ++dy, at += image.Width) std::fill_n(at, CellW, colour);
    }
  // The window shown: Columns x the rows on screen, at the start address and
  // the shift, in the map's pixels (CellW for CharWidth).
  const int shownRows = std::max(1, frame.ScanLines / std::max<int>(frame.CharHeight, 1));
  // Scaled from character pixels to map pixels, rounding down: a window x of 49 with 9-dot
  // characters lands 10 pixels into the map.
  out.OutlineLeft = Pad + out.WindowX * CellW / out.CharWidth;
  out.OutlineTop = Pad + out.WindowRow * CellH;
  out.OutlineWidth = frame.Columns * CellW;
  out.OutlineHeight = shownRows * CellH;
  // Two nested frames make a line two pixels thick: the first lies one pixel outside the reported
  // outline, the second exactly on it.
  for (int k = -1; k <= 0; ++k) {
    const int l = out.OutlineLeft + k, t = out.OutlineTop + k;
    const int w = out.OutlineWidth - 2 * k, h = out.OutlineHeight - 2 * k;
    Fill(image, l, t, w, 1, XrayOutline);
    Fill(image, l, t + h - 1, w, 1, XrayOutline);
    Fill(image, l, t, 1, h, XrayOutline);
    Fill(image, l + w - 1, t, 1, h, XrayOutline);
  }

  // The beam's timeline: x for a moment of the period.
  const pc::VideoAdapter::Geometry& geo = record.Geometry;
  const int tlLeft = Pad, tlWidth = Width - 2 * Pad;
  const uint64_t period = std::max<uint64_t>(record.To - record.From, 1);
  // Times outside the period are held to its first or last column, so a result less tlLeft is
  // always a valid index into reads.
  const auto xOf = [&](uint64_t t) {
    const uint64_t into = t > record.From ? t - record.From : 0;
    return tlLeft + static_cast<int>(std::min<uint64_t>(into, period - 1) * tlWidth / period);
  };
  const int frameLines = std::max(geo.VTotal, 1);
  for (int x = 0; x < tlWidth; ++x) {
    // The period begins at the retrace's first line.
    const int line = (geo.VRetraceStart + x * frameLines / tlWidth) % frameLines;
    const uint32_t shade = line >= geo.VRetraceStart && line < geo.VRetraceEnd ? RetraceShade
                           : line < geo.VDisplay                               ? DisplayShade
                                                                               : BlankShade;
    Fill(image, tlLeft + x, timelineTop, 1, TimelineH, shade);
  }
  std::vector<int> reads(static_cast<size_t>(tlWidth), 0);
  int requests = 0, services = 0, crtcWrites = 0, attributeWrites = 0;
  unsigned irq1 = 0;  // the last of IRQ 1's marks: bit 0 requested, bit 1 in service
  for (const pc::BusMark& mark : record.Marks) {
    const int x = xOf(mark.Time);
    switch (mark.What) {
      case pc::BusMark::Kind::CrtcIndex:
      case pc::BusMark::Kind::CrtcData:
        ++out.PortWrites;
        ++crtcWrites;
        Fill(image, x, timelineTop, 1, TimelineH / 2, CrtcMark);
        break;
      case pc::BusMark::Kind::Attribute:
        ++out.PortWrites;
        ++attributeWrites;
        Fill(image, x, timelineTop + TimelineH / 4, 1, TimelineH / 2, AttributeMark);
        break;
      case pc::BusMark::Kind::StatusRead:
        ++out.StatusReads;
        ++reads[static_cast<size_t>(x - tlLeft)];
        break;
      case pc::BusMark::Kind::Irq1: {
        // Only bits that go from 0 to 1 count, so a mark that repeats a level adds nothing. A bit
        // already set when the period begins counts at the first mark carrying it.
        const unsigned rose = mark.Value & ~irq1;
        irq1 = mark.Value;
        if (rose & 1) {
          ++requests;
          Fill(image, x, timelineTop + TimelineH / 2, 2, TimelineH / 2, RequestMark);
        }
        if (rose & 2) {
          ++services;
          // One column to the right of the request's mark, so a request at the same x keeps its
          // first column visible.
          Fill(image, x + 1, timelineTop + TimelineH / 2, 2, TimelineH / 2, ServiceMark);
        }
        break;
      }
      default:
        break;
    }
  }
  out.Interrupts = services;
  // Polls of the status port: a strip whose brightness is their density.
  int most = 1;
  for (int n : reads) most = std::max(most, n);
  for (int x = 0; x < tlWidth; ++x) {
    if (reads[static_cast<size_t>(x)] == 0) continue;
    // Brightness is relative to this period's busiest column, so it cannot be compared between
    // frames. If that column has 4 reads, a single read gives 96 + 39 = 135 and the busiest gives
    // 255.
    const uint32_t level = static_cast<uint32_t>(96 + 159 * reads[static_cast<size_t>(x)] / most);
    Fill(image, tlLeft + x, timelineTop + TimelineH - 5, 1, 5, level << 16 | level << 8 | level);
  }
  Fill(image, tlLeft + tlWidth - 2, timelineTop, 2, TimelineH, LatchMark);

  // The timeline's key, beside the map.
  const int keyLeft = Pad + mapW + 2 * Pad;
  // The ORed bits lighten the dark bar shades for use as text: retrace 704010h becomes 707030h.
  const struct {
    std::string Name;
    uint32_t Colour;
  } key[] = {{"the frame period:", TextColour},
             {"retrace", RetraceShade | 0x303030},
             {"blanking", BlankShade | 0x404040},
             {"display", DisplayShade | 0x303030},
             {Format("3D4h/3D5h out %d", crtcWrites), CrtcMark},
             {Format("3C0h out %d", attributeWrites), AttributeMark},
             {Format("3DAh in %d", out.StatusReads), 0xC0C0C0},
             {Format("IRQ 1 raised %d", requests), RequestMark},
             {Format("IRQ 1 served %d", services), ServiceMark},
             {"start latched", LatchMark}};
  int keyTop = Pad;
  for (const auto& k : key) {
    // A large pitch makes the map short; entries that would reach the register lines are dropped
    // from the end of the key.
    if (keyTop + LineH > textTop) break;
    Write(image, keyLeft, keyTop, k.Name, k.Colour);
    keyTop += LineH - 1;
  }

  // The registers and the program's state.
  Write(image, Pad, textTop,
        Format("frame %llu  start %04Xh (CRTC 0C/0D) row %d col %d  offset %d (13h) %d/row",
               static_cast<unsigned long long>(frame.Number), out.Start, out.WindowRow,
               out.Start % out.RowPitch, record.Offset, out.RowPitch),
        TextColour);
  Write(image, Pad, textTop + LineH,
        Format("panning %d (AC 13h): %d px  %d-dot  window x %d = %d x %d + %d  next %04Xh",
               out.Panning, out.Shift, out.CharWidth, out.WindowX, out.Start % out.RowPitch,
               out.CharWidth, out.Shift, record.Latched),
        TextColour);
  Write(image, Pad, textTop + 2 * LineH,
        Format("the program: ScrollPos %d  Velocity %d  %s%s%s", out.Motion.ScrollPos,
               out.Motion.Velocity, out.Motion.UserControl ? "UserControl " : "",
               out.Motion.LeftHeld ? "LeftHeld " : "", out.Motion.RightHeld ? "RightHeld" : ""),
        DimText);
  return out;
}

// The two images must be distinct, since out takes its new size before in is read. A scale below 1
// counts as 1.
void ScaleXray(const Image& in, int scale, Image& out) {
  scale = std::max(scale, 1);
  out.Width = in.Width * scale;
  out.Height = in.Height * scale;
  out.Pixels.resize(static_cast<size_t>(out.Width) * out.Height);
  if (scale == 1) {
    std::copy(in.Pixels.begin(), in.Pixels.end(), out.Pixels.begin());
    return;
  }
  for (int y = 0; y < in.Height; ++y) {
    const uint32_t* from = &in.Pixels[static_cast<size_t>(y) * in.Width];
    uint32_t* first = &out.Pixels[static_cast<size_t>(y) * scale * out.Width];
    uint32_t* to = first;
    for (int x = 0; x < in.Width; ++x, to += scale) std::fill_n(to, scale, from[x]);
    // The first output row of each block is built once and copied down: at scale 3, input row 2
    // fills output rows 6 to 8.
    for (int k = 1; k < scale; ++k) std::copy_n(first, out.Width, first + k * out.Width);
  }
}

}  // namespace render
