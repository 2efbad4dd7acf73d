// How the window's frames reach the screen.
//
// Every way keeps the displayed frames' pixels in a view cache
// (render/view_cache.h): while the picture scrolls, the text it shows does not
// change, so it is rendered and scaled once and each frame only moves the view.
//   - The X server's own copy (X11 without direct rendering, as under Xvfb or a
//     remote display, where OpenGL would run in software in this process): the
//     scaled picture is kept in a pixmap in the X server, rows sent again only
//     where they change, and each frame is one copy from it within the server,
//     asked for through a connection of the presenter's own, from the machine's
//     thread as the frame ends.
//   - SDL's renderer (a GPU): the picture, unscaled, in a texture; each frame
//     the GPU copies the view, sharp scaling going through a texture of the
//     largest whole multiple that fits, smoothly scaled from there. Presents
//     wait for the vertical blank.
//   - The window's surface (anything else): the view copied out of the scaled
//     picture into SDL's window surface.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/host/machine/frame_record.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/scaler.h"

namespace frontend {

struct PictureShape {
  bool Square = false;  // square pixels, else 4:3 as a CRT shows every mode
  render::Filter Filter = render::Filter::Sharp;
};

// Where a frame of frameWidth x frameHeight stands in an output of width x
// height: 4:3, as large as fits, or square pixels in the largest whole multiple
// that fits (scaled down to fit below 1); centred.
SDL_Rect Layout(int frameWidth, int frameHeight, int width, int height, bool square);

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Shows the frame at the window's present size. `again`: draw all of it
  // (the window was exposed or resized); else a frame that shows just what the
  // one before did is not drawn. Returns whether it drew.
  virtual bool Show(const pc::FrameRecord& frame, const uint8_t* textMemory, bool again) = 0;
  // Whether showing a frame waits for the monitor's vertical blank.
  virtual bool Vsync() const { return false; }
  // Whether Show may be called from any thread, one at a time (the presenter
  // draws through a connection of its own): then the machine's thread shows
  // each frame itself, and no other thread need wake for it.
  virtual bool AnyThread() const { return false; }
  // The window's size in pixels, for a presenter that cannot ask SDL from any
  // thread (told at the start and at every change, under the same lock as Show).
  virtual void SetSize(int /*width*/, int /*height*/) {}
  virtual const char* Name() const = 0;
  // The window's overlay (overlay.h), drawn over every frame from the next one
  // shown, OverlayMargin pixels in from the picture's top left corner (0 x 0:
  // none). Under the same lock as Show.
  // `atBottom`: in from its bottom left corner instead (the x-ray view).
  void SetOverlay(const render::Image& overlay, bool atBottom = false) {
    overlay_ = overlay;
    overlayAtBottom_ = atBottom;
  }
  // The same, taking `overlay`'s pixels and leaving it the ones before (a
  // buffer to draw the next one into, without a copy).
  void SwapOverlay(render::Image& overlay, bool atBottom) {
    std::swap(overlay_, overlay);
    overlayAtBottom_ = atBottom;
  }
  static constexpr int OverlayMargin = 8;

 protected:
  // The overlay's top left corner over a picture at `to`.
  int OverlayX(const SDL_Rect& to) const { return to.x + OverlayMargin; }
  int OverlayY(const SDL_Rect& to) const {
    return overlayAtBottom_ ? std::max(to.y, to.y + to.h - overlay_.Height - OverlayMargin)
                            : to.y + OverlayMargin;
  }
  render::Image overlay_;
  bool overlayAtBottom_ = false;
};

// Null, with the reason, where the way is not available.
std::unique_ptr<Presenter> OpenServerPresenter(SDL_Window* window, const PictureShape& shape,
                                               std::string& why);
// `driver`: one of SDL's render drivers, or null for the best accelerated one.
std::unique_ptr<Presenter> OpenRendererPresenter(SDL_Window* window, const PictureShape& shape,
                                                 const char* driver, std::string& why);
std::unique_ptr<Presenter> OpenSurfacePresenter(SDL_Window* window, const PictureShape& shape,
                                                std::string& why);

// X11 only (false elsewhere): whether the window's X server renders directly
// (DRI2 or DRI3: a GPU that OpenGL can use).
bool XServerRendersDirectly(SDL_Window* window);
// Whether a window manager that takes windows full screen (EWMH) runs; true
// off X11, where SDL's own full screen is trusted.
bool WindowManagerRuns(SDL_Window* window);

}  // namespace frontend
