// The view cache against the frame rendered and scaled on its own: every view
// it gives is those pixels (at whole-multiple horizontal scales), while a
// scrolling picture is rendered once and a change redraws only the rows it
// touches.
#include "platform/host/render/view_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"

namespace {

using render::Filter;
using render::Image;
using render::ViewCache;

// Text memory of busy cells: blocks, shades and letters in every colour, no
// blinking.
std::vector<uint8_t> BusyText(uint32_t seed = 7) {
  std::vector<uint8_t> memory(32768);
  static const uint8_t Characters[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
                                       0xC4, 0xC5, 'A',  'g',  '@',  ' ',  0x00, 0xFF};
  for (size_t cell = 0; cell < 16384; ++cell) {
    seed = seed * 1103515245u + 12345u;
    memory[2 * cell] = Characters[(seed >> 16) % 16];
    memory[2 * cell + 1] = static_cast<uint8_t>((seed >> 8) & 0x7F);
  }
  return memory;
}

// The intro's mode: 240-cell rows, 8-dot characters, the cursor out of view.
pc::FrameRecord Scroller(uint64_t number, int position, int charWidth = 8) {
  pc::FrameRecord frame;
  frame.Number = number;
  frame.CharWidth = static_cast<uint8_t>(charWidth);
  frame.RowPitch = 240;
  std::copy(std::begin(render::DefaultPalette), std::end(render::DefaultPalette), frame.Palette);
  frame.CursorAddress = 16000;
  if (charWidth == 8) {
    frame.StartAddress = static_cast<uint16_t>(position >> 3);
    std::fill(std::begin(frame.Panning), std::end(frame.Panning),
              static_cast<uint8_t>(position & 7));
  } else {
    // 9-dot panning: 8 shows the cell whole, 0-7 shift it by 1-8 pixels.
    frame.StartAddress = static_cast<uint16_t>(position / 9);
    const int shift = position % 9;
    std::fill(std::begin(frame.Panning), std::end(frame.Panning),
              static_cast<uint8_t>(shift == 0 ? 8 : shift - 1));
  }
  return frame;
}

Image Expected(const pc::FrameRecord& frame, const std::vector<uint8_t>& text, int width,
               int height, Filter filter) {
  Image rendered, scaled;
  render::RenderFrame(frame, text.data(), rendered);
  if (width == 0) return rendered;
  render::Scaler scaler;
  scaler.Configure(rendered.Width, rendered.Height, width, height, filter);
  scaler.Scale(rendered, scaled);
  return scaled;
}

// The first pixel at which the cache's view differs from `expected` ("" if none);
// with `slack`, a view pixel may equal the expected one a column to either side,
// and the outermost columns, which may show a sliver of the picture just
// beyond the frame's edge, are left out.
std::string Compare(const ViewCache& cache, const Image& expected, bool slack = false) {
  const ViewCache::Rect view = cache.ScaledView();
  const Image& picture = cache.Scaled();
  if (view.Width != expected.Width || view.Height != expected.Height)
    return "view " + std::to_string(view.Width) + "x" + std::to_string(view.Height) +
           ", expected " + std::to_string(expected.Width) + "x" + std::to_string(expected.Height);
  if (view.X < 0 || view.X + view.Width > picture.Width || view.Height > picture.Height)
    return "view outside the picture";
  for (int y = 0; y < view.Height; ++y) {
    for (int x = slack ? 1 : 0; x < view.Width - (slack ? 1 : 0); ++x) {
      const uint32_t got = picture.At(view.X + x, view.Y + y);
      bool same = got == expected.At(x, y);
      for (int dx = -1; slack && !same && dx <= 1; dx += 2)
        same = x + dx >= 0 && x + dx < expected.Width && got == expected.At(x + dx, y);
      if (!same) return "pixel " + std::to_string(x) + "," + std::to_string(y);
    }
  }
  return "";
}

struct ScaleCase {
  const char* Name;
  int CharWidth;
  int Width, Height;  // 0 x 0: the frame's own size
  Filter Scale;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.Name; }

class ViewCacheScales : public ::testing::TestWithParam<ScaleCase> {};

// A scroll from end to end, by odd steps so that every panning value comes:
// every view is the frame's own pixels, and the picture was rendered once.
TEST_P(ViewCacheScales, EveryViewOfAScrollIsTheFrameScaled) {
  const ScaleCase& c = GetParam();
  const std::vector<uint8_t> text = BusyText();
  ViewCache cache;
  cache.Configure(c.Width, c.Height, c.Scale);
  const int last = c.CharWidth == 8 ? 1279 : 159 * 9 + 8;
  uint64_t number = 1;
  for (int position = 0; position <= last; position += 37, ++number) {
    const pc::FrameRecord frame = Scroller(number, position, c.CharWidth);
    cache.Update(frame, text.data());
    ASSERT_TRUE(cache.IsView()) << "position " << position;
    ASSERT_EQ(Compare(cache, Expected(frame, text, c.Width, c.Height, c.Scale)), "")
        << "position " << position;
  }
  const pc::FrameRecord end = Scroller(number, last, c.CharWidth);
  cache.Update(end, text.data());
  EXPECT_EQ(Compare(cache, Expected(end, text, c.Width, c.Height, c.Scale)), "");
  EXPECT_EQ(cache.Renders(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ViewCacheScales,
    ::testing::Values(ScaleCase{"Own", 8, 0, 0, Filter::Sharp},
                      ScaleCase{"FourThreeSharp", 8, 640, 480, Filter::Sharp},
                      ScaleCase{"FourThreeNearest", 8, 640, 480, Filter::Nearest},
                      ScaleCase{"TwiceSharp", 8, 1280, 960, Filter::Sharp},
                      ScaleCase{"TwiceNearest", 8, 1280, 960, Filter::Nearest},
                      ScaleCase{"ThreeTimesWideSharp", 8, 1920, 1200, Filter::Sharp},
                      ScaleCase{"NineDotFourThree", 9, 720, 540, Filter::Sharp},
                      ScaleCase{"NineDotTwice", 9, 1440, 800, Filter::Nearest}),
    [](const auto& p) { return std::string(p.param.Name); });

// At a fractional horizontal scale the view's edge is rounded to a whole pixel
// of the scaled picture: with nearest scaling each pixel is then the frame's own
// or its neighbour's.
TEST(ViewCache, AtAFractionalScaleTheViewIsWithinAPixel) {
  const std::vector<uint8_t> text = BusyText();
  ViewCache cache;
  cache.Configure(1440, 1080, Filter::Nearest);
  for (int position = 0; position <= 1279; position += 97) {
    const pc::FrameRecord frame = Scroller(static_cast<uint64_t>(position) + 1, position);
    cache.Update(frame, text.data());
    ASSERT_EQ(Compare(cache, Expected(frame, text, 1440, 1080, Filter::Nearest), true), "")
        << "position " << position;
  }
  EXPECT_EQ(cache.Renders(), 1u);
}

// The output rows a scaler makes from any of the source lines [first, last).
std::vector<ViewCache::Rows> RowsFrom(int width, int height, Filter filter, int first, int last) {
  render::Scaler scaler;
  scaler.Configure(640, 400, width, height, filter);
  std::vector<ViewCache::Rows> rows;
  for (int y = 0; y < height; ++y) {
    const int a = scaler.FirstSourceRow(y), b = scaler.LastSourceRow(y);
    if (std::max(a, b) < first || std::min(a, b) >= last) continue;
    if (!rows.empty() && rows.back().Last == y) {
      ++rows.back().Last;
    } else {
      rows.push_back({y, y + 1});
    }
  }
  return rows;
}

TEST(ViewCache, AChangedCellRedrawsOnlyTheRowsItTouches) {
  std::vector<uint8_t> text = BusyText();
  ViewCache cache;
  cache.Configure(640, 480, Filter::Sharp);
  cache.Update(Scroller(1, 100), text.data());
  EXPECT_EQ(cache.ChangedSource().size(), 1u) << "the first frame draws everything";
  EXPECT_FALSE(cache.Unchanged());

  cache.Update(Scroller(2, 100), text.data());
  EXPECT_TRUE(cache.Unchanged()) << "the same frame again";
  EXPECT_TRUE(cache.ChangedScaled().empty());

  cache.Update(Scroller(3, 103), text.data());
  EXPECT_FALSE(cache.Unchanged()) << "the view moved";
  EXPECT_TRUE(cache.ChangedScaled().empty()) << "but nothing was drawn";

  // One cell of text row 10, out of view at the far end of the row.
  const unsigned cell = 10 * 240 + 230;
  text[2 * cell] = static_cast<uint8_t>(text[2 * cell] ^ 0x5A);
  text[2 * cell + 1] = 0x4E;
  const pc::FrameRecord frame = Scroller(4, 103);
  cache.Update(frame, text.data());
  const std::vector<ViewCache::Rows> source = {{160, 176}};
  EXPECT_EQ(cache.ChangedSource(), source);
  const std::vector<ViewCache::Rows> scaled = RowsFrom(640, 480, Filter::Sharp, 160, 176);
  EXPECT_EQ(cache.ChangedScaled(), scaled);
  EXPECT_EQ(cache.Renders(), 2u);
  EXPECT_EQ(Compare(cache, Expected(frame, text, 640, 480, Filter::Sharp)), "");

  // Rows far from the change are as they were: the first and last text rows.
  const pc::FrameRecord far = Scroller(5, 1279);
  cache.Update(far, text.data());
  EXPECT_EQ(Compare(cache, Expected(far, text, 640, 480, Filter::Sharp)), "");

  // A new size redraws everything.
  cache.Configure(1280, 960, Filter::Sharp);
  cache.Update(far, text.data());
  const std::vector<ViewCache::Rows> everything = {{0, 960}};
  EXPECT_EQ(cache.ChangedScaled(), everything);
  EXPECT_EQ(Compare(cache, Expected(far, text, 1280, 960, Filter::Sharp)), "");
}

// What the renderer reads besides the cells makes the picture be drawn again.
TEST(ViewCache, RegistersThatChangeThePictureRedrawIt) {
  const std::vector<uint8_t> text = BusyText();
  void (*const changes[])(pc::FrameRecord&) = {
      [](pc::FrameRecord& f) { f.Palette[4] = 0x3F; },
      [](pc::FrameRecord& f) { f.ModeControl = 0x04; },  // blink mode off: bright backgrounds
      [](pc::FrameRecord& f) { f.ModeControl = 0x08; },  // line graphics off
      [](pc::FrameRecord& f) { f.RowPitch = 200; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    ViewCache cache;
    cache.Configure(1440, 1080, Filter::Sharp);
    cache.Update(Scroller(1, 200, 9), text.data());
    pc::FrameRecord frame = Scroller(2, 200, 9);
    changes[i](frame);
    cache.Update(frame, text.data());
    EXPECT_EQ(cache.Renders(), 2u) << "change " << i;
    EXPECT_EQ(Compare(cache, Expected(frame, text, 1440, 1080, Filter::Sharp)), "")
        << "change " << i;
  }
}

// The machine counts the times text memory was taken for writing: where a
// frame's count is the one before's, the cells are not read at all.
TEST(ViewCache, ACountOfTextChangesSparesReadingTheCells) {
  std::vector<uint8_t> text = BusyText();
  ViewCache cache;
  cache.Configure(640, 480, Filter::Sharp);
  pc::FrameRecord frame = Scroller(1, 40);
  frame.TextChanges = 5;
  cache.Update(frame, text.data());
  text[2 * 100] = static_cast<uint8_t>(text[2 * 100] ^ 1);  // written behind the count's back
  frame = Scroller(2, 43);
  frame.TextChanges = 5;
  cache.Update(frame, text.data());
  EXPECT_EQ(cache.Renders(), 1u) << "the count says nothing was written";
  frame = Scroller(3, 43);
  frame.TextChanges = 6;
  cache.Update(frame, text.data());
  EXPECT_EQ(cache.Renders(), 2u);
  const std::vector<ViewCache::Rows> first = {{0, 16}};
  EXPECT_EQ(cache.ChangedSource(), first);
  EXPECT_EQ(Compare(cache, Expected(frame, text, 640, 480, Filter::Sharp)), "");
  // A new count over the same cells draws nothing.
  frame = Scroller(4, 43);
  frame.TextChanges = 7;
  cache.Update(frame, text.data());
  EXPECT_EQ(cache.Renders(), 2u);
  EXPECT_TRUE(cache.Unchanged());
}

struct PhaseCase {
  const char* Name;
  uint16_t CursorAddress;
  bool BlinkingCell;
  bool Redrawn;  // at the blink phase's turn, frame 16 to 17
};

// The blink phase and the cursor are drawn where they show, and only there do
// they make the picture be drawn again.
TEST(ViewCache, TheBlinkPhaseCountsWhereItShows) {
  const PhaseCase cases[] = {
      {"cursor out of view", 16000, false, false},
      {"cursor in view", 5 * 240 + 40, false, true},
      {"cursor in the row, off screen", 5 * 240 + 200, false, true},
      {"a blinking cell", 16000, true, true},
  };
  for (const PhaseCase& c : cases) {
    std::vector<uint8_t> text = BusyText();
    if (c.BlinkingCell) text[2 * (3 * 240 + 20) + 1] |= 0x80;
    ViewCache cache;
    cache.Configure(640, 480, Filter::Sharp);
    for (uint64_t number = 15; number <= 18; ++number) {
      pc::FrameRecord frame = Scroller(number, 64);
      frame.CursorAddress = c.CursorAddress;
      frame.CursorStart = 0x0D;
      frame.CursorEnd = 0x0E;
      cache.Update(frame, text.data());
      EXPECT_EQ(Compare(cache, Expected(frame, text, 640, 480, Filter::Sharp)), "")
          << c.Name << ", frame " << number;
    }
    EXPECT_EQ(cache.Renders(), c.Redrawn ? 2u : 1u) << c.Name;
  }
}

struct KeptCase {
  const char* Name;
  void (*Change)(pc::FrameRecord&);
  bool View;
};

// Frames that are not windows into their rows are kept as they are, and show
// the same pixels all the same; so do the usual screens that are.
TEST(ViewCache, FramesThatAreNoViewAreKeptAsTheyAre) {
  const KeptCase cases[] = {
      {"sheared: the panning changes at line 200",
       [](pc::FrameRecord& f) { std::fill(f.Panning + 200, f.Panning + 400, uint8_t{5}); }, false},
      {"blanked lines",
       [](pc::FrameRecord& f) { std::fill(f.Blanked + 390, f.Blanked + 400, uint8_t{1}); }, false},
      {"the cells shown run past the end of the row",
       [](pc::FrameRecord& f) {
         f.StartAddress = 160;
         std::fill(std::begin(f.Panning), std::end(f.Panning), uint8_t{3});
       },
       false},
      {"a row pitch shorter than the columns", [](pc::FrameRecord& f) { f.RowPitch = 40; }, false},
      {"the DOS screen: 80-cell rows, cursor shown",
       [](pc::FrameRecord& f) {
         f.RowPitch = 80;
         f.StartAddress = 0;
         f.CursorAddress = 3 * 80;
         f.CursorStart = 0x0D;
         std::fill(std::begin(f.Panning), std::end(f.Panning), uint8_t{0});
       },
       true},
      {"rows wrapping round text memory",
       [](pc::FrameRecord& f) { f.StartAddress = 16384 - 5 * 240 + 17; }, true},
      {"the EGA's 8 x 14 characters",
       [](pc::FrameRecord& f) {
         f.Adapter = pc::AdapterKind::Ega;
         f.CharHeight = 14;
         f.ScanLines = 350;
       },
       true},
  };
  const std::vector<uint8_t> text = BusyText();
  for (const KeptCase& c : cases) {
    for (const Filter filter : {Filter::Sharp, Filter::Nearest}) {
      ViewCache cache;
      cache.Configure(640, 480, filter);
      for (uint64_t number = 1; number <= 2; ++number) {
        pc::FrameRecord frame = Scroller(number, 3);
        c.Change(frame);
        cache.Update(frame, text.data());
        EXPECT_EQ(cache.IsView(), c.View) << c.Name;
        EXPECT_EQ(Compare(cache, Expected(frame, text, 640, 480, filter)), "") << c.Name;
      }
      EXPECT_TRUE(cache.Unchanged()) << c.Name << ": the same frame twice";
    }
  }
}

}  // namespace
