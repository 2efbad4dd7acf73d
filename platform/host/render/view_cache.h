// Displayed frames as views into one rendered, scaled picture that is kept.
//
// In a text mode the adapter shows, of every text row, Columns cells from the
// start address on, shifted left by the pixel panning. A program that scrolls
// sideways changes only the start address and the panning from frame to frame
// and leaves text memory alone, so its frames are windows into one picture: the
// text rows at their full length (RowPitch cells), the "virtual screen". The
// cache keeps that picture rendered, and scaled to the size frames are shown at,
// and for each frame works out where the frame lies in it. Only rows whose cells
// changed are rendered and scaled again (and reported, so that a copy of the
// picture elsewhere, in an X server or a GPU texture, can be brought up to date
// row by row); a frame that changes nothing costs a comparison of its cells,
// or nothing where the frame record says that text memory was not written
// since (FrameRecord::TextChanges).
//
// A frame that is not such a window (its scan lines panned differently, some of
// them blanked, the cells it shows running past the end of a text row, a row
// pitch shorter than the columns shown) is kept as it is: its virtual screen is
// the frame itself, drawn again whenever it differs from the one before.
//
// The view's pixels equal the frame itself scaled (Scaler over RenderFrame)
// wherever the horizontal scale is a whole multiple, 640 to 640 or 1280 say. At
// other horizontal scales the view's left edge is rounded to a whole pixel of the
// scaled picture: a scrolling picture then moves in whole output pixels and keeps
// its look, where scaling each frame on its own would blend it differently at
// every position.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/machine/frame_record.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"

namespace render {

class ViewCache {
 public:
  struct Rect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const Rect&) const = default;
  };
  struct Rows {
    int First = 0, Last = 0;  // [First, Last)
    bool operator==(const Rows&) const = default;
  };

  // The largest scaled picture kept (in pixels); beyond it the frame itself is.
  static constexpr int64_t MaxScaledPixels = 32 << 20;

  // The size frames are shown at (0 x 0: their own) and how they are scaled to
  // it. A change redraws everything at the next Update.
  void Configure(int width, int height, Filter filter);

  // Takes a displayed frame and its text memory (the adapter's 32 KB).
  void Update(const pc::FrameRecord& frame, const uint8_t* textMemory);

  // The virtual screen as rendered, the rows of it the last Update drew, and
  // where the frame lies in it (the frame's own size).
  const Image& Source() const { return source_; }
  const std::vector<Rows>& ChangedSource() const { return changedSource_; }
  Rect SourceView() const { return sourceView_; }
  // The same scaled: the picture (Source() itself where nothing is scaled), its
  // rows the last Update drew, and the view (the configured size).
  const Image& Scaled() const { return identity_ ? source_ : scaled_; }
  const std::vector<Rows>& ChangedScaled() const {
    return identity_ ? changedSource_ : changedScaled_;
  }
  Rect ScaledView() const { return scaledView_; }
  // The last Update drew nothing and its view is where the one before was.
  bool Unchanged() const { return unchanged_; }
  // Whether the last frame was a window into its virtual screen (else it was
  // kept as it is).
  bool IsView() const { return isView_; }
  // Whole renders of the virtual screen so far.
  uint64_t Renders() const { return renders_; }

 private:
  // Where a frame's picture comes from: the whole virtual screen (its text
  // rows at their full length, unpanned) when the frame is a window into it,
  // else the frame itself.
  struct Layout {
    pc::FrameRecord Screen;  // what is rendered
    bool View = false;       // Screen is the virtual screen of a view
    int ScaledWidth = 0;     // the scaled picture's width
    int ViewX = 0;           // the view's left edge in the scaled picture
    int SourceX = 0;         // ... and in the source
  };
  // The cells of the screen the render reads, and what shows of them.
  struct Cells {
    int CharHeight = 0, TextRows = 0, RowCells = 0;
    bool SameText = false;      // text memory as it was when last drawn
    bool Blinking = false;      // a blinking attribute shows
    bool CursorInView = false;  // the cursor is in the rows rendered
  };
  Layout PlanLayout(const pc::FrameRecord& frame, int width, int height, int outWidth,
                    int outHeight) const;
  Cells ReadCells(const pc::FrameRecord& frame, const pc::FrameRecord& screen, const uint8_t* text,
                  int height);
  bool MarkChangedRows(const Cells& cells, bool relayout);
  void Redraw(const uint8_t* text, const Cells& cells, bool relayout);
  void ConfigureScaling();
  bool SameLayout(const pc::FrameRecord& a, const pc::FrameRecord& b) const;
  void MarkRows(const std::vector<uint8_t>& changedTextRows, int charHeight, int height);

  int width_ = 0, height_ = 0;
  Filter filter_ = Filter::Sharp;

  pc::FrameRecord virtual_{};  // the virtual screen's record, as last rendered
  bool phaseMatters_ = false;
  int scaledWidth_ = 0, scaledHeight_ = 0;
  std::vector<uint8_t> cells_, drawnCells_;  // the cells the render reads, per row
  uint64_t drawnTextChanges_ = 0;            // the machine's count for drawnCells_
  bool drawnBlinking_ = false;
  std::vector<uint8_t> changedRows_;  // per text row
  Image source_, scaled_;
  bool identity_ = true;
  Scaler scaler_;
  std::vector<const uint32_t*> sourceRows_;
  std::vector<uint32_t*> scaledRows_;
  std::vector<Rows> changedSource_, changedScaled_;
  Rect sourceView_, scaledView_;
  bool unchanged_ = false;
  bool isView_ = false;
  bool haveDrawn_ = false;
  uint64_t renders_ = 0;
};

}  // namespace render
