// SDL's renderer and the window's surface (the X server's own copy is in
// window_x11.cpp, apart from Xlib's macros).
#include "platform/host/frontend/window_presenter.h"

#include <algorithm>
#include <cstring>

#include "platform/host/render/renderer.h"
#include "platform/host/render/view_cache.h"

namespace frontend {

// Places the picture centred in a window of width by height. With square pixels it takes the
// largest whole multiple that fits: 640x400 in 1920x1080 gives min(3, 2) = 2, so 1280x800 at (320,
// 140). Otherwise the picture is stretched to 4:3 whatever the frame's own shape: the same window
// gives 1440x1080 at (240, 0). The frame's sizes are divisors, so callers turn away an empty frame
// first.
SDL_Rect Layout(int frameWidth, int frameHeight, int width, int height, bool square) {
  SDL_Rect to{};
  if (square) {
    const int scale = std::min(width / frameWidth, height / frameHeight);
    if (scale >= 1) {
      to.w = frameWidth * scale;
      to.h = frameHeight * scale;
    } else {
      // The window is smaller than the frame, so the whole multiple came out as 0; a fraction is
      // used instead, one factor for both sides to keep the shape. 640x400 in 320x300 gives 0.5,
      // so 320x200. The floor of 1 keeps a tiny window from making an empty rectangle.
      const double fit = std::min(static_cast<double>(width) / frameWidth,
                                  static_cast<double>(height) / frameHeight);
      to.w = std::max(1, static_cast<int>(frameWidth * fit));
      to.h = std::max(1, static_cast<int>(frameHeight * fit));
    }
  } else {
    // The height bounds the width first, then the height is derived from the width, so rounding
    // can only make the picture smaller: a height of 400 allows 533 columns, which give 399 rows.
    to.w = std::max(1, std::min(width, height * 4 / 3));
    to.h = std::max(1, to.w * 3 / 4);
  }
  to.x = (width - to.w) / 2;
  to.y = (height - to.h) / 2;
  return to;
}

namespace {

bool SameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// Draws through an SDL renderer that it owns. The unscaled picture lives in a texture that is kept
// between frames, so only rows that changed are uploaded, and the GPU does the scaling.
class RendererPresenter final : public Presenter {
 public:
  RendererPresenter(SDL_Renderer* renderer, const PictureShape& shape)
      : renderer_(renderer), shape_(shape) {
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer_, &info);
    // Read back from the renderer rather than from what was asked for, as OpenRendererPresenter
    // may have had to settle for one without vsync.
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    targets_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
    // Black is put up at once, so the window has defined contents before the first frame comes.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
    cache_.Configure(0, 0, shape.Filter);  // the GPU scales
  }
  ~RendererPresenter() override {
    // Textures go before the renderer: destroying the renderer frees its textures too, and the
    // pointers here would then dangle.
    if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
    if (target_) SDL_DestroyTexture(target_);
    if (source_) SDL_DestroyTexture(source_);
    SDL_DestroyRenderer(renderer_);
  }

  bool Vsync() const override { return vsync_; }
  const char* Name() const override { return "renderer"; }

  // True only when something was presented; Window::PresentFrames feeds its refresh lock on that.
  // "again" forces a redraw of an unchanged frame, for an exposed or resized window or a new
  // overlay.
  bool Show(const pc::FrameRecord& frame, const uint8_t* text, bool again) override {
    cache_.Update(frame, text);
    const render::Image& picture = cache_.Source();
    if (picture.Width == 0 || picture.Height == 0) return false;
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const render::ViewCache::Rect view = cache_.SourceView();
    const SDL_Rect to = Layout(view.Width, view.Height, width, height, shape_.Square);
    bool all = false;
    // A mode with another picture size needs another texture. Its contents start undefined, so
    // "all" both forces a full upload and rules out the early return below.
    if (!source_ || sourceWidth_ != picture.Width || sourceHeight_ != picture.Height) {
      if (source_) SDL_DestroyTexture(source_);
      source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  picture.Width, picture.Height);
      if (!source_) return false;
      SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
      sourceWidth_ = picture.Width;
      sourceHeight_ = picture.Height;
      all = true;
    }
    if (!again && !all && SameRect(to, layout_) && cache_.Unchanged()) return false;
    layout_ = to;
    // Rows first up to but not including last. For a picture 640 wide, rows 16 to 32 start at
    // pixel 10240 and are 16 high.
    const auto upload = [&](int first, int last) {
      const SDL_Rect rows{0, first, picture.Width, last - first};
      SDL_UpdateTexture(source_, &rows, &picture.Pixels[static_cast<size_t>(first) * picture.Width],
                        picture.Width * static_cast<int>(sizeof(uint32_t)));
    };
    if (all) {
      upload(0, picture.Height);
    } else {
      for (const render::ViewCache::Rows& rows : cache_.ChangedSource())
        upload(rows.First, rows.Last);
    }

    const SDL_Rect from{view.X, view.Y, view.Width, view.Height};
    // Whole-number block sizes, rounded down. 640x400 shown at 1440x1080 gives 2 by 2, so blocks
    // of 1280x800 and a remainder to smooth; at 3200x2400 it gives 5 by 6 exactly, and "whole"
    // holds.
    const int kx = std::max(1, to.w / view.Width), ky = std::max(1, to.h / view.Height);
    const bool whole = to.w == kx * view.Width && to.h == ky * view.Height;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    // One nearest-neighbour copy is enough when the blocks come out even or no smoothing is
    // wanted; it is also the way left when the renderer cannot draw into a texture.
    if (shape_.Filter == render::Filter::Nearest || whole || !targets_) {
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, source_, &from, &to);
    } else {
      // Sharp: whole blocks on the GPU, then a smooth scale to the final size.
      const int blocksWidth = kx * view.Width, blocksHeight = ky * view.Height;
      if (!target_ || targetWidth_ != blocksWidth || targetHeight_ != blocksHeight) {
        if (target_) SDL_DestroyTexture(target_);
        target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                    blocksWidth, blocksHeight);
        if (!target_) {
          // Remembered for the presenter's life, so the call below takes the plain branch and
          // cannot recurse a second time.
          targets_ = false;
          return Show(frame, text, true);
        }
        SDL_SetTextureScaleMode(target_, SDL_ScaleModeLinear);
        targetWidth_ = blocksWidth;
        targetHeight_ = blocksHeight;
      }
      SDL_SetRenderTarget(renderer_, target_);
      SDL_RenderCopy(renderer_, source_, &from, nullptr);
      // Back to the window before clearing; otherwise the clear would wipe the blocks just drawn.
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, target_, nullptr, &to);
    }
    // After the picture, as it lies on top, and before the present that makes both visible
    // together.
    DrawOverlay(to);
    SDL_RenderPresent(renderer_);
    return true;
  }

 private:
  void DrawOverlay(const SDL_Rect& to) {
    if (overlay_.Width == 0) return;
    if (!overlayTexture_ || overlayPixels_ != overlay_.Pixels) {
      if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
      overlayTexture_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STATIC,
                            overlay_.Width, overlay_.Height);
      // The picture is still shown without its overlay, and the next Show tries again.
      if (!overlayTexture_) return;
      SDL_UpdateTexture(overlayTexture_, nullptr, overlay_.Pixels.data(),
                        overlay_.Width * static_cast<int>(sizeof(uint32_t)));
      overlayPixels_ = overlay_.Pixels;
      overlayWidth_ = overlay_.Width;
      overlayHeight_ = overlay_.Height;
    }
    const SDL_Rect at{OverlayX(to), OverlayY(to), overlayWidth_, overlayHeight_};
    SDL_RenderCopy(renderer_, overlayTexture_, nullptr, &at);
  }

  SDL_Renderer* renderer_;
  PictureShape shape_;
  bool vsync_ = false;
  SDL_Texture* overlayTexture_ = nullptr;
  // The pixels last uploaded, compared with the current overlay so that an unchanged one keeps its
  // texture.
  std::vector<uint32_t> overlayPixels_;
  int overlayWidth_ = 0, overlayHeight_ = 0;
  bool targets_ = false;
  render::ViewCache cache_;
  SDL_Texture* source_ = nullptr;
  int sourceWidth_ = 0, sourceHeight_ = 0;
  SDL_Texture* target_ = nullptr;
  int targetWidth_ = 0, targetHeight_ = 0;
  SDL_Rect layout_{};
};

// Draws without a renderer: the cache scales the picture in memory to its final size, and the
// result is copied into the window's surface.
class SurfacePresenter final : public Presenter {
 public:
  SurfacePresenter(SDL_Window* window, const PictureShape& shape)
      : window_(window), shape_(shape) {}

  const char* Name() const override { return "surface"; }

  bool Show(const pc::FrameRecord& frame, const uint8_t* text, bool again) override {
    // Asked for at each frame, since SDL replaces the surface when the window changes size and the
    // old pointer is then dead.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (!surface) return false;
    int frameWidth = 0, frameHeight = 0;
    render::FrameSize(frame, frameWidth, frameHeight);
    if (frameWidth == 0 || frameHeight == 0) return false;
    const SDL_Rect to = Layout(frameWidth, frameHeight, surface->w, surface->h, shape_.Square);
    // The final size must be known before Update, so the frame's size comes from its record, not
    // from the cache's picture.
    cache_.Configure(to.w, to.h, shape_.Filter);
    cache_.Update(frame, text);
    const bool moved = surface != surface_ || surface->w != surfaceWidth_ ||
                       surface->h != surfaceHeight_ || !SameRect(to, layout_);
    if (!again && !moved && cache_.Unchanged()) return false;
    // Painting the whole surface black also covers the old picture, which is drawn anew below. On
    // other frames the borders are still black from before and are left alone.
    if (again || moved) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));  // the borders
      surface_ = surface;
      surfaceWidth_ = surface->w;
      surfaceHeight_ = surface->h;
      layout_ = to;
    }
    const render::Image& picture = cache_.Scaled();
    const render::ViewCache::Rect view = cache_.ScaledView();
    // Both formats hold red, green and blue in the same bits and differ only in the top byte, so
    // the cache's pixels fit either unconverted.
    const bool direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                        surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    // Copied row by row because the surface's pitch may be wider than its pixels. With the picture
    // at (320, 140) and a pitch of 7680 bytes, the first row lands at 140 * 7680 + 320 * 4 =
    // 1076480. If locking fails, the blit below is tried instead.
    if (direct && (!SDL_MUSTLOCK(surface) || SDL_LockSurface(surface) == 0)) {
      // The usual 32-bit surface: the view's rows copied as they are.
      for (int y = 0; y < view.Height; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) +
                        static_cast<size_t>(to.y + y) * surface->pitch + to.x * sizeof(uint32_t),
                    &picture.Pixels[static_cast<size_t>(view.Y + y) * picture.Width + view.X],
                    static_cast<size_t>(view.Width) * sizeof(uint32_t));
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      // Another visual: SDL converts.
      SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
          const_cast<uint32_t*>(picture.Pixels.data()), picture.Width, picture.Height, 32,
          picture.Width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
      if (!from) return false;
      SDL_Rect source{view.X, view.Y, view.Width, view.Height};
      // A copy, because SDL writes the clipped rectangle back into it, and "to" is still needed
      // for the overlay and the update.
      SDL_Rect target = to;
      SDL_BlitSurface(from, &source, surface, &target);
      // Frees only the wrapper; the pixels stay the cache's.
      SDL_FreeSurface(from);
    }
    DrawOverlay(surface, to);
    // Newly painted borders lie outside the picture, so the whole window is sent; otherwise the
    // picture's rectangle is enough.
    if (again || moved) {
      SDL_UpdateWindowSurface(window_);
    } else {
      SDL_UpdateWindowSurfaceRects(window_, &to, 1);
    }
    return true;
  }

 private:
  void DrawOverlay(SDL_Surface* surface, const SDL_Rect& to) {
    if (overlay_.Width == 0) return;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(
        overlay_.Pixels.data(), overlay_.Width, overlay_.Height, 32,
        overlay_.Width * static_cast<int>(sizeof(uint32_t)), SDL_PIXELFORMAT_RGB888);
    if (!from) return;
    SDL_Rect at{OverlayX(to), OverlayY(to), overlay_.Width, overlay_.Height};
    SDL_BlitSurface(from, nullptr, surface, &at);  // clipped to the surface
    SDL_FreeSurface(from);
  }

  SDL_Window* window_;
  PictureShape shape_;
  render::ViewCache cache_;
  // Kept only to notice that SDL has made another surface. It belongs to the window and is neither
  // read through nor freed here.
  SDL_Surface* surface_ = nullptr;
  int surfaceWidth_ = 0, surfaceHeight_ = 0;
  SDL_Rect layout_{};
};

}  // namespace

// With a null driver, index stays -1 and SDL takes the first driver that meets the flags. On
// failure "why" is filled and null returned, on which Window::Open falls back to the surface,
// unless the environment named a way.
std::unique_ptr<Presenter> OpenRendererPresenter(SDL_Window* window, const PictureShape& shape,
                                                 const char* driver, std::string& why) {
  int index = -1;
  if (driver) {
    for (int i = 0; i < SDL_GetNumRenderDrivers(); ++i) {
      SDL_RendererInfo info{};
      if (SDL_GetRenderDriverInfo(i, &info) == 0 && std::strcmp(info.name, driver) == 0) index = i;
    }
    if (index < 0) {
      why = std::string("SDL has no render driver '") + driver + "'";
      return nullptr;
    }
  }
  // A driver asked for by name may be a software one, so acceleration is demanded only when SDL
  // chooses.
  const Uint32 flags =
      driver ? SDL_RENDERER_PRESENTVSYNC : SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC;
  // First with vsync, then without: a picture that does not wait for the monitor is better than
  // none.
  SDL_Renderer* renderer = SDL_CreateRenderer(window, index, flags);
  if (!renderer)
    renderer = SDL_CreateRenderer(window, index, driver ? 0 : SDL_RENDERER_ACCELERATED);
  if (!renderer) {
    why = std::string("no renderer: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<RendererPresenter>(renderer, shape);
}

std::unique_ptr<Presenter> OpenSurfacePresenter(SDL_Window* window, const PictureShape& shape,
                                                std::string& why) {
  // Set before the first call for the surface, when SDL decides how to back it; "0" keeps it from
  // putting a renderer of its own behind the surface.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only a test that a surface can be had, so that failure shows at opening; Show fetches its own.
  if (!SDL_GetWindowSurface(window)) {
    why = std::string("cannot draw in the window: ") + SDL_GetError();
    return nullptr;
  }
  return std::make_unique<SurfacePresenter>(window, shape);
}

}  // namespace frontend
