#include "platform/host/render/view_cache.h"

#include <algorithm>
#include <cstring>

namespace render {

namespace {

constexpr unsigned TextCells = 16384;
constexpr int MaxColumns = 256;  // as the renderer draws them

int CharHeightOf(const pc::FrameRecord& frame) { return std::clamp<int>(frame.CharHeight, 1, 32); }

// The renderer's shift of a scan line for a panning value.
int Shift(int charWidth, int panning) {
  return charWidth == 8 ? panning & 7 : (panning < 8 ? panning + 1 : 0);
}

}  // namespace

void ViewCache::Configure(int width, int height, Filter filter) {
  if (width == width_ && height == height_ && filter == filter_) return;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  filter_ = filter;
  haveDrawn_ = false;
}

// Whether two virtual screens render alike, given alike cells: everything the
// renderer reads but the frame number, which only the blink phase (compared
// apart) comes from.
bool ViewCache::SameLayout(const pc::FrameRecord& a, const pc::FrameRecord& b) const {
  if (a.Adapter != b.Adapter || a.StartAddress != b.StartAddress || a.RowPitch != b.RowPitch ||
      a.Columns != b.Columns || a.ScanLines != b.ScanLines || a.CharWidth != b.CharWidth ||
      a.CharHeight != b.CharHeight || a.ModeControl != b.ModeControl ||
      a.CursorAddress != b.CursorAddress || a.CursorStart != b.CursorStart ||
      a.CursorEnd != b.CursorEnd)
    return false;
  if (std::memcmp(a.Palette, b.Palette, sizeof a.Palette) != 0) return false;
  const int lines = std::min<int>(a.ScanLines, pc::MaxScanLines);
  return std::memcmp(a.Panning, b.Panning, static_cast<size_t>(lines)) == 0 &&
         std::memcmp(a.Blanked, b.Blanked, static_cast<size_t>(lines)) == 0;
}

void ViewCache::Update(const pc::FrameRecord& frame, const uint8_t* text) {
  changedSource_.clear();
  changedScaled_.clear();
  int width = 0, height = 0;
  FrameSize(frame, width, height);
  if (width == 0 || height == 0) {
    source_ = Image{};
    scaled_ = Image{};
    identity_ = true;
    sourceView_ = scaledView_ = Rect{};
    unchanged_ = haveDrawn_;
    haveDrawn_ = false;
    return;
  }
  const int outWidth = width_ > 0 ? width_ : width;
  const int outHeight = height_ > 0 ? height_ : height;
  Layout layout = PlanLayout(frame, width, height, outWidth, outHeight);
  isView_ = layout.View;
  const Cells cells = ReadCells(frame, layout.Screen, text, height);
  // The blink phase and the cursor count only where they show.
  if (!cells.CursorInView) {
    layout.Screen.CursorAddress = 0;
    layout.Screen.CursorStart = 0x20;
    layout.Screen.CursorEnd = 0;
  }
  const bool phaseMatters = cells.Blinking || cells.CursorInView;
  const bool phase = BlinkPhaseOn(frame.Number);

  int sourceWidth = 0, sourceHeight = 0;
  FrameSize(layout.Screen, sourceWidth, sourceHeight);
  const bool identity = outWidth == sourceWidth && outHeight == sourceHeight;
  const bool relayout =
      !haveDrawn_ || !SameLayout(layout.Screen, virtual_) || layout.ScaledWidth != scaledWidth_ ||
      outHeight != scaledHeight_ || phaseMatters != phaseMatters_ ||
      (phaseMatters && phase != BlinkPhaseOn(virtual_.Number)) ||
      (!cells.SameText && drawnCells_.size() != cells_.size()) || identity != identity_;
  const bool any = MarkChangedRows(cells, relayout);

  const Rect sourceView{layout.SourceX, 0, width, height};
  const Rect scaledView{layout.ViewX, 0, outWidth, outHeight};
  unchanged_ = !any && sourceView == sourceView_ && scaledView == scaledView_;
  sourceView_ = sourceView;
  scaledView_ = scaledView;
  drawnTextChanges_ = frame.TextChanges;  // the cells drawn are text memory's now
  drawnBlinking_ = cells.Blinking;
  if (!any) return;

  virtual_ = layout.Screen;
  phaseMatters_ = phaseMatters;
  if (!cells.SameText) drawnCells_.swap(cells_);
  haveDrawn_ = true;
  identity_ = identity;
  if (relayout) {
    scaledWidth_ = layout.ScaledWidth;
    scaledHeight_ = outHeight;
  }
  Redraw(text, cells, relayout);
}

// Is the frame a window into its text rows at their full length? Then the
// whole virtual screen is rendered and scaled once, and each frame shows a
// part of it.
ViewCache::Layout ViewCache::PlanLayout(const pc::FrameRecord& frame, int width, int height,
                                        int outWidth, int outHeight) const {
  const int charWidth = frame.CharWidth == 9 ? 9 : 8;
  const int columns = std::min<int>(frame.Columns, MaxColumns);
  const int pitch = frame.RowPitch;
  bool uniform = true;
  for (int y = 0; y < height && uniform; ++y)
    uniform = frame.Panning[y] == frame.Panning[0] && frame.Blanked[y] == 0;
  const int shift = Shift(charWidth, frame.Panning[0]);
  const int offset = pitch > 0 ? frame.StartAddress % pitch : 0;
  Layout layout;
  layout.Screen = frame;
  layout.ScaledWidth = outWidth;
  bool view = uniform && pitch >= columns && pitch <= MaxColumns &&
              offset + columns + (shift != 0 ? 1 : 0) <= pitch;
  if (view) {
    const int sourceX = offset * charWidth + shift;
    const int64_t virtualWidth = static_cast<int64_t>(pitch) * charWidth;
    const int64_t scaled = (virtualWidth * outWidth + width / 2) / width;
    if (scaled * outHeight > MaxScaledPixels) {
      view = false;
    } else {
      layout.ScaledWidth = static_cast<int>(scaled);
      layout.SourceX = sourceX;
      layout.ViewX =
          static_cast<int>((static_cast<int64_t>(sourceX) * outWidth + width / 2) / width);
      layout.ViewX = std::clamp(layout.ViewX, 0, layout.ScaledWidth - outWidth);
    }
  }
  layout.View = view;
  if (view) {
    layout.Screen.StartAddress = static_cast<uint16_t>(frame.StartAddress - offset);
    layout.Screen.Columns = static_cast<uint16_t>(pitch);
    // No shift: 0 for 8-dot characters, 8 for 9-dot ones.
    std::fill(std::begin(layout.Screen.Panning), std::end(layout.Screen.Panning),
              static_cast<uint8_t>(charWidth == 9 ? 8 : 0));
    std::fill(std::begin(layout.Screen.Blanked), std::end(layout.Screen.Blanked), uint8_t{0});
  }
  return layout;
}

// The cells the render reads: of each text row, its columns and the one after.
// Text memory the machine says is as it was when the picture was drawn (or
// compared) need not be read again.
ViewCache::Cells ViewCache::ReadCells(const pc::FrameRecord& frame, const pc::FrameRecord& screen,
                                      const uint8_t* text, int height) {
  Cells cells;
  cells.CharHeight = CharHeightOf(screen);
  cells.TextRows = (height + cells.CharHeight - 1) / cells.CharHeight;
  cells.RowCells = std::min<int>(screen.Columns, MaxColumns) + 1;
  const int rowCells = cells.RowCells;
  const int rowPitch = screen.RowPitch;
  const bool blinkMode = (screen.ModeControl & 0x08) != 0;
  const bool cursorEnabled = (screen.CursorStart & 0x20) == 0;
  const size_t bytes = static_cast<size_t>(cells.TextRows) * rowCells * 2;
  cells.SameText = haveDrawn_ && frame.TextChanges != 0 && frame.TextChanges == drawnTextChanges_ &&
                   screen.StartAddress == virtual_.StartAddress &&
                   screen.RowPitch == virtual_.RowPitch && screen.Columns == virtual_.Columns &&
                   drawnCells_.size() == bytes;
  cells.Blinking = cells.SameText && drawnBlinking_ && blinkMode;
  if (!cells.SameText) cells_.resize(bytes);
  for (int row = 0; row < cells.TextRows; ++row) {
    const unsigned base = screen.StartAddress + static_cast<unsigned>(row) * rowPitch;
    if (cursorEnabled &&
        ((screen.CursorAddress - base) & (TextCells - 1)) < static_cast<unsigned>(rowCells))
      cells.CursorInView = true;
    if (cells.SameText) continue;
    uint8_t* out = &cells_[static_cast<size_t>(row) * rowCells * 2];
    const unsigned first = base & (TextCells - 1);
    if (first + static_cast<unsigned>(rowCells) <= TextCells) {
      std::memcpy(out, text + 2 * first, static_cast<size_t>(rowCells) * 2);
    } else {
      for (int c = 0; c < rowCells; ++c) {
        const unsigned cell = (base + static_cast<unsigned>(c)) & (TextCells - 1);
        out[2 * c] = text[2 * cell];
        out[2 * c + 1] = text[2 * cell + 1];
      }
    }
    if (blinkMode && !cells.Blinking) {
      uint8_t attributes = 0;
      for (int c = 0; c < rowCells; ++c) attributes |= out[2 * c + 1];
      cells.Blinking = (attributes & 0x80) != 0;
    }
  }
  return cells;
}

// The text rows to draw again: all of them after a change of layout, else the
// rows whose cells differ from those drawn. Whether any is.
bool ViewCache::MarkChangedRows(const Cells& cells, bool relayout) {
  changedRows_.assign(static_cast<size_t>(cells.TextRows), relayout ? 1 : 0);
  bool any = relayout;
  if (relayout || cells.SameText) return any;
  const size_t rowBytes = static_cast<size_t>(cells.RowCells) * 2;
  for (int row = 0; row < cells.TextRows; ++row) {
    const size_t at = static_cast<size_t>(row) * rowBytes;
    if (std::memcmp(&cells_[at], &drawnCells_[at], rowBytes) != 0) {
      changedRows_[static_cast<size_t>(row)] = 1;
      any = true;
    }
  }
  return any;
}

// Renders the virtual screen and scales the rows that changed.
void ViewCache::Redraw(const uint8_t* text, const Cells& cells, bool relayout) {
  RenderFrame(virtual_, text, source_);
  ++renders_;
  if (relayout) ConfigureScaling();
  MarkRows(changedRows_, cells.CharHeight, source_.Height);
  if (identity_) return;
  for (const Rows& rows : changedScaled_)
    scaler_.ScaleRows(sourceRows_.data(), scaledRows_.data(), rows.First, rows.Last);
}

// A new layout: the rows of the source and of the scaled picture, and the
// scaler between them.
void ViewCache::ConfigureScaling() {
  sourceRows_.resize(static_cast<size_t>(source_.Height));
  for (int y = 0; y < source_.Height; ++y)
    sourceRows_[static_cast<size_t>(y)] = &source_.Pixels[static_cast<size_t>(y) * source_.Width];
  if (identity_) {
    scaled_ = Image{};
    return;
  }
  scaler_.Configure(source_.Width, source_.Height, scaledWidth_, scaledHeight_, filter_);
  scaled_.Width = scaledWidth_;
  scaled_.Height = scaledHeight_;
  scaled_.Pixels.resize(static_cast<size_t>(scaledWidth_) * scaledHeight_);
  scaledRows_.resize(static_cast<size_t>(scaledHeight_));
  for (int y = 0; y < scaledHeight_; ++y)
    scaledRows_[static_cast<size_t>(y)] = &scaled_.Pixels[static_cast<size_t>(y) * scaledWidth_];
}

// The changed text rows as ranges of source lines, and the output rows made
// from any of those lines.
void ViewCache::MarkRows(const std::vector<uint8_t>& changedTextRows, int charHeight, int height) {
  std::vector<uint8_t> line(static_cast<size_t>(height), 0);
  for (size_t row = 0; row < changedTextRows.size(); ++row) {
    if (!changedTextRows[row]) continue;
    const int first = static_cast<int>(row) * charHeight;
    const int last = std::min(height, first + charHeight);
    std::fill(line.begin() + first, line.begin() + last, uint8_t{1});
    if (!changedSource_.empty() && changedSource_.back().Last == first) {
      changedSource_.back().Last = last;
    } else {
      changedSource_.push_back({first, last});
    }
  }
  if (identity_) return;
  // Prefix counts of changed lines: an output row changed if any of its source
  // lines did.
  std::vector<int> before(static_cast<size_t>(height) + 1, 0);
  for (int y = 0; y < height; ++y)
    before[static_cast<size_t>(y) + 1] =
        before[static_cast<size_t>(y)] + line[static_cast<size_t>(y)];
  for (int y = 0; y < scaler_.Height(); ++y) {
    const int first = std::min(scaler_.FirstSourceRow(y), scaler_.LastSourceRow(y));
    const int last = std::max(scaler_.FirstSourceRow(y), scaler_.LastSourceRow(y));
    if (before[static_cast<size_t>(last) + 1] == before[static_cast<size_t>(first)]) continue;
    if (!changedScaled_.empty() && changedScaled_.back().Last == y) {
      ++changedScaled_.back().Last;
    } else {
      changedScaled_.push_back({y, y + 1});
    }
  }
}

}  // namespace render
