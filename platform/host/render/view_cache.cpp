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

  // Is the frame a window into its text rows at their full length?
  const int charWidth = frame.CharWidth == 9 ? 9 : 8;
  const int columns = std::min<int>(frame.Columns, MaxColumns);
  const int pitch = frame.RowPitch;
  bool uniform = true;
  for (int y = 0; y < height && uniform; ++y)
    uniform = frame.Panning[y] == frame.Panning[0] && frame.Blanked[y] == 0;
  const int shift = Shift(charWidth, frame.Panning[0]);
  const int offset = pitch > 0 ? frame.StartAddress % pitch : 0;
  bool view = uniform && pitch >= columns && pitch <= MaxColumns &&
              offset + columns + (shift != 0 ? 1 : 0) <= pitch;
  int scaledWidth = outWidth, viewX = 0, sourceX = 0;
  if (view) {
    sourceX = offset * charWidth + shift;
    const int64_t virtualWidth = static_cast<int64_t>(pitch) * charWidth;
    const int64_t scaled = (virtualWidth * outWidth + width / 2) / width;
    if (scaled * outHeight > MaxScaledPixels) {
      view = false;
    } else {
      scaledWidth = static_cast<int>(scaled);
      viewX = static_cast<int>((static_cast<int64_t>(sourceX) * outWidth + width / 2) / width);
      viewX = std::clamp(viewX, 0, scaledWidth - outWidth);
    }
  }
  if (!view) {
    scaledWidth = outWidth;
    viewX = 0;
    sourceX = 0;
  }
  isView_ = view;

  pc::FrameRecord virtualScreen = frame;
  if (view) {
    virtualScreen.StartAddress = static_cast<uint16_t>(frame.StartAddress - offset);
    virtualScreen.Columns = static_cast<uint16_t>(pitch);
    // No shift: 0 for 8-dot characters, 8 for 9-dot ones.
    std::fill(std::begin(virtualScreen.Panning), std::end(virtualScreen.Panning),
              static_cast<uint8_t>(charWidth == 9 ? 8 : 0));
    std::fill(std::begin(virtualScreen.Blanked), std::end(virtualScreen.Blanked), uint8_t{0});
  }

  // The cells the render reads: of each text row, its columns and the one after.
  const int charHeight = CharHeightOf(virtualScreen);
  const int textRows = (height + charHeight - 1) / charHeight;
  const int rowCells = std::min<int>(virtualScreen.Columns, MaxColumns) + 1;
  const int rowPitch = virtualScreen.RowPitch;
  const bool blinkMode = (virtualScreen.ModeControl & 0x08) != 0;
  const bool cursorEnabled = (virtualScreen.CursorStart & 0x20) == 0;
  // Text memory the machine says is as it was when the picture was drawn (or
  // compared) need not be read again.
  const bool sameText =
      haveDrawn_ && frame.TextChanges != 0 && frame.TextChanges == drawnTextChanges_ &&
      virtualScreen.StartAddress == virtual_.StartAddress &&
      virtualScreen.RowPitch == virtual_.RowPitch && virtualScreen.Columns == virtual_.Columns &&
      drawnCells_.size() == static_cast<size_t>(textRows) * rowCells * 2;
  bool blinking = sameText && drawnBlinking_ && blinkMode, cursorInView = false;
  if (!sameText) cells_.resize(static_cast<size_t>(textRows) * rowCells * 2);
  for (int row = 0; row < textRows; ++row) {
    const unsigned base = virtualScreen.StartAddress + static_cast<unsigned>(row) * rowPitch;
    if (cursorEnabled &&
        ((virtualScreen.CursorAddress - base) & (TextCells - 1)) < static_cast<unsigned>(rowCells))
      cursorInView = true;
    if (sameText) continue;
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
    if (blinkMode && !blinking) {
      uint8_t attributes = 0;
      for (int c = 0; c < rowCells; ++c) attributes |= out[2 * c + 1];
      blinking = (attributes & 0x80) != 0;
    }
  }
  // The blink phase and the cursor count only where they show.
  if (!cursorInView) {
    virtualScreen.CursorAddress = 0;
    virtualScreen.CursorStart = 0x20;
    virtualScreen.CursorEnd = 0;
  }
  const bool phaseMatters = blinking || cursorInView;
  const bool phase = BlinkPhaseOn(frame.Number);

  int sourceWidth = 0, sourceHeight = 0;
  FrameSize(virtualScreen, sourceWidth, sourceHeight);
  const bool identity = outWidth == sourceWidth && outHeight == sourceHeight;
  const bool relayout = !haveDrawn_ || !SameLayout(virtualScreen, virtual_) ||
                        scaledWidth != scaledWidth_ || outHeight != scaledHeight_ ||
                        phaseMatters != phaseMatters_ ||
                        (phaseMatters && phase != BlinkPhaseOn(virtual_.Number)) ||
                        (!sameText && drawnCells_.size() != cells_.size()) || identity != identity_;

  changedRows_.assign(static_cast<size_t>(textRows), relayout ? 1 : 0);
  bool any = relayout;
  if (!relayout && !sameText) {
    for (int row = 0; row < textRows; ++row) {
      const size_t at = static_cast<size_t>(row) * rowCells * 2;
      if (std::memcmp(&cells_[at], &drawnCells_[at], static_cast<size_t>(rowCells) * 2) != 0) {
        changedRows_[static_cast<size_t>(row)] = 1;
        any = true;
      }
    }
  }

  const Rect sourceView{sourceX, 0, width, height};
  const Rect scaledView{viewX, 0, outWidth, outHeight};
  unchanged_ = !any && sourceView == sourceView_ && scaledView == scaledView_;
  sourceView_ = sourceView;
  scaledView_ = scaledView;
  drawnTextChanges_ = frame.TextChanges;  // the cells drawn are text memory's now
  drawnBlinking_ = blinking;
  if (!any) return;

  virtual_ = virtualScreen;
  phaseMatters_ = phaseMatters;
  if (!sameText) drawnCells_.swap(cells_);
  haveDrawn_ = true;
  identity_ = identity;
  RenderFrame(virtual_, text, source_);
  ++renders_;
  if (relayout) {
    scaledWidth_ = scaledWidth;
    scaledHeight_ = outHeight;
    sourceRows_.resize(static_cast<size_t>(source_.Height));
    for (int y = 0; y < source_.Height; ++y)
      sourceRows_[static_cast<size_t>(y)] = &source_.Pixels[static_cast<size_t>(y) * source_.Width];
    if (!identity_) {
      scaler_.Configure(source_.Width, source_.Height, scaledWidth_, scaledHeight_, filter_);
      scaled_.Width = scaledWidth_;
      scaled_.Height = scaledHeight_;
      scaled_.Pixels.resize(static_cast<size_t>(scaledWidth_) * scaledHeight_);
      scaledRows_.resize(static_cast<size_t>(scaledHeight_));
      for (int y = 0; y < scaledHeight_; ++y)
        scaledRows_[static_cast<size_t>(y)] =
            &scaled_.Pixels[static_cast<size_t>(y) * scaledWidth_];
    } else {
      scaled_ = Image{};
    }
  }
  MarkRows(changedRows_, charHeight, source_.Height);
  if (identity_) return;
  for (const Rows& rows : changedScaled_)
    scaler_.ScaleRows(sourceRows_.data(), scaledRows_.data(), rows.First, rows.Last);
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
