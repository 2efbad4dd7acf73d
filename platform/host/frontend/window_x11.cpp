// The window's frames through the X server's own copy, and what the window asks
// of X11 directly (whether it renders directly, whether a window manager runs).
//
// The X connection is SDL's, used from the thread that pumps SDL's events.
//
// This program's headers first: Xlib's macros (None, Bool, Status...) would
// break them.
#include "platform/host/frontend/window_presenter.h"
#include "platform/host/render/renderer.h"
#include "platform/host/render/view_cache.h"

// Xlib and what SDL says of its windows there.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>

namespace frontend {

namespace {

bool X11Of(SDL_Window* window, Display*& display, ::Window& xwindow) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return false;
  display = info.info.x11.display;
  xwindow = info.info.x11.window;
  return display != nullptr;
}

class ServerPresenter final : public Presenter {
 public:
  // `display`: a connection of the presenter's own, which it closes.
  ServerPresenter(Display* display, ::Window xwindow, int depth, const PictureShape& shape)
      : display_(display), xwindow_(xwindow), depth_(depth), shape_(shape) {
    gc_ = XCreateGC(display_, xwindow_, 0, nullptr);
    XSetGraphicsExposures(display_, gc_, False);
    // What the server shows where nothing was drawn yet: black.
    XSetWindowBackground(display_, xwindow_, 0);
    XClearWindow(display_, xwindow_);
    XFlush(display_);
  }
  ~ServerPresenter() override {
    if (pixmap_) XFreePixmap(display_, pixmap_);
    XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }

  const char* Name() const override { return "x11"; }
  bool AnyThread() const override { return true; }
  void SetSize(int width, int height) override {
    windowWidth_ = width;
    windowHeight_ = height;
  }

  bool Show(const host::FrameRecord& frame, const uint8_t* text, bool again) override {
    const int width = windowWidth_, height = windowHeight_;
    int frameWidth = 0, frameHeight = 0;
    render::FrameSize(frame, frameWidth, frameHeight);
    if (frameWidth == 0 || frameHeight == 0 || width <= 0 || height <= 0) return false;
    const SDL_Rect to = Layout(frameWidth, frameHeight, width, height, shape_.Square);
    cache_.Configure(to.w, to.h, shape_.Filter);
    cache_.Update(frame, text);
    const render::Image& picture = cache_.Scaled();
    bool all = false;
    if (!pixmap_ || pixmapWidth_ != picture.Width || pixmapHeight_ != picture.Height) {
      if (pixmap_) XFreePixmap(display_, pixmap_);
      pixmap_ = XCreatePixmap(display_, xwindow_, static_cast<unsigned>(picture.Width),
                              static_cast<unsigned>(picture.Height), static_cast<unsigned>(depth_));
      pixmapWidth_ = picture.Width;
      pixmapHeight_ = picture.Height;
      all = true;
    }
    const bool moved = width != width_ || height != height_ || to.x != layout_.x ||
                       to.y != layout_.y || to.w != layout_.w || to.h != layout_.h;
    if (!again && !all && !moved && cache_.Unchanged()) return false;
    if (all) {
      Upload(picture, 0, picture.Height);
    } else {
      for (const render::ViewCache::Rows& rows : cache_.ChangedScaled())
        Upload(picture, rows.First, rows.Last);
    }
    if (again || moved) {
      width_ = width;
      height_ = height;
      layout_ = to;
      // The borders.
      XSetForeground(display_, gc_, 0);
      const XRectangle borders[] = {
          {0, 0, static_cast<unsigned short>(width), static_cast<unsigned short>(to.y)},
          {0, static_cast<short>(to.y + to.h), static_cast<unsigned short>(width),
           static_cast<unsigned short>(std::max(0, height - to.y - to.h))},
          {0, static_cast<short>(to.y), static_cast<unsigned short>(to.x),
           static_cast<unsigned short>(to.h)},
          {static_cast<short>(to.x + to.w), static_cast<short>(to.y),
           static_cast<unsigned short>(std::max(0, width - to.x - to.w)),
           static_cast<unsigned short>(to.h)},
      };
      XFillRectangles(display_, xwindow_, gc_, const_cast<XRectangle*>(borders), 4);
    }
    const render::ViewCache::Rect view = cache_.ScaledView();
    XCopyArea(display_, pixmap_, xwindow_, gc_, view.X, view.Y, static_cast<unsigned>(view.Width),
              static_cast<unsigned>(view.Height), to.x, to.y);
    XFlush(display_);
    return true;
  }

 private:
  // Rows first..last-1 of the picture into the pixmap (Xlib splits what is too
  // large for one request).
  void Upload(const render::Image& picture, int first, int last) {
    if (last <= first) return;
    XImage image{};
    image.width = picture.Width;
    image.height = last - first;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(
        const_cast<uint32_t*>(&picture.Pixels[static_cast<size_t>(first) * picture.Width]));
    image.byte_order = LSBFirst;
    image.bitmap_unit = 32;
    image.bitmap_bit_order = LSBFirst;
    image.bitmap_pad = 32;
    image.depth = depth_;
    image.bytes_per_line = picture.Width * 4;
    image.bits_per_pixel = 32;
    image.red_mask = 0xFF0000;
    image.green_mask = 0x00FF00;
    image.blue_mask = 0x0000FF;
    if (!XInitImage(&image)) return;
    XPutImage(display_, pixmap_, gc_, &image, 0, 0, 0, first, static_cast<unsigned>(picture.Width),
              static_cast<unsigned>(last - first));
  }

  Display* display_;
  ::Window xwindow_;
  int depth_;
  PictureShape shape_;
  GC gc_{};
  Pixmap pixmap_ = 0;
  int pixmapWidth_ = 0, pixmapHeight_ = 0;
  int windowWidth_ = 0, windowHeight_ = 0;
  int width_ = 0, height_ = 0;  // the size drawn for
  SDL_Rect layout_{};
  render::ViewCache cache_;
};

}  // namespace

std::unique_ptr<Presenter> OpenServerPresenter(SDL_Window* window, const PictureShape& shape,
                                               std::string& why) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) {
    why = "the window is not on X11";
    return nullptr;
  }
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, xwindow, &attributes) || !attributes.visual) {
    why = "cannot read the window's visual";
    return nullptr;
  }
  const Visual* visual = attributes.visual;
  if ((attributes.depth != 24 && attributes.depth != 32) || visual->red_mask != 0xFF0000 ||
      visual->green_mask != 0x00FF00 || visual->blue_mask != 0x0000FF) {
    why = "the window's visual is not 24-bit true colour";
    return nullptr;
  }
  // A connection of its own, so that frames can be shown from the machine's
  // thread without taking turns with SDL's event pumping.
  Display* own = XOpenDisplay(XDisplayString(display));
  if (!own) {
    why = "cannot open a second connection to the X server";
    return nullptr;
  }
  auto presenter = std::make_unique<ServerPresenter>(own, xwindow, attributes.depth, shape);
  presenter->SetSize(attributes.width, attributes.height);
  return presenter;
}

bool XServerRendersDirectly(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return false;
  int opcode = 0, event = 0, error = 0;
  return XQueryExtension(display, "DRI3", &opcode, &event, &error) ||
         XQueryExtension(display, "DRI2", &opcode, &event, &error);
}

bool WindowManagerRuns(SDL_Window* window) {
  Display* display = nullptr;
  ::Window xwindow = 0;
  if (!X11Of(window, display, xwindow)) return true;
  // EWMH: the root names a window of the manager's, which names itself.
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const auto supporting = [&](::Window on, ::Window& found) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(display, on, check, 0, 1, False, XA_WINDOW, &type, &format,
                                       &items, &after, &data) == Success &&
                    type == XA_WINDOW && format == 32 && items == 1 && data;
    if (ok) found = *reinterpret_cast<::Window*>(data);
    if (data) XFree(data);
    return ok;
  };
  ::Window manager = 0, self = 0;
  const ::Window root = DefaultRootWindow(display);
  // The manager's window may be gone (a manager that died): ignore the errors.
  XSync(display, False);
  int (*previous)(Display*, XErrorEvent*) =
      XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const bool runs = supporting(root, manager) && supporting(manager, self) && self == manager;
  XSync(display, False);
  XSetErrorHandler(previous);
  return runs;
}

}  // namespace frontend
