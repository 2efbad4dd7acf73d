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
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>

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
  // `connection`: one of the presenter's own, which it closes.
  ServerPresenter(xcb_connection_t* connection, xcb_window_t window, uint8_t depth,
                  const PictureShape& shape)
      : connection_(connection), window_(window), depth_(depth), shape_(shape) {
    gc_ = xcb_generate_id(connection_);
    const uint32_t exposures = 0;
    xcb_create_gc(connection_, gc_, window_, XCB_GC_GRAPHICS_EXPOSURES, &exposures);
    // What the server shows where nothing was drawn yet: black.
    const uint32_t black = 0;
    xcb_change_window_attributes(connection_, window_, XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(connection_, 0, window_, 0, 0, 0, 0);
    xcb_flush(connection_);
    // Rows per PutImage request: what fits the server's largest request.
    maxRequestBytes_ = static_cast<size_t>(xcb_get_maximum_request_length(connection_)) * 4;
  }
  ~ServerPresenter() override {
    if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
    xcb_free_gc(connection_, gc_);
    xcb_disconnect(connection_);
  }

  const char* Name() const override { return "x11"; }
  bool AnyThread() const override { return true; }
  void SetSize(int width, int height) override {
    windowWidth_ = width;
    windowHeight_ = height;
  }

  bool Show(const pc::FrameRecord& frame, const uint8_t* text, bool again) override {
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
      if (pixmap_) xcb_free_pixmap(connection_, pixmap_);
      pixmap_ = xcb_generate_id(connection_);
      xcb_create_pixmap(connection_, depth_, pixmap_, window_, static_cast<uint16_t>(picture.Width),
                        static_cast<uint16_t>(picture.Height));
      pixmapWidth_ = picture.Width;
      pixmapHeight_ = picture.Height;
      all = true;
      // Nothing is asked for on this connection; drop whatever came (errors).
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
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
      const uint32_t black = 0;
      xcb_change_gc(connection_, gc_, XCB_GC_FOREGROUND, &black);
      const auto rect = [](int x, int y, int w, int h) {
        return xcb_rectangle_t{static_cast<int16_t>(x), static_cast<int16_t>(y),
                               static_cast<uint16_t>(std::max(0, w)),
                               static_cast<uint16_t>(std::max(0, h))};
      };
      const xcb_rectangle_t borders[] = {
          rect(0, 0, width, to.y),
          rect(0, to.y + to.h, width, height - to.y - to.h),
          rect(0, to.y, to.x, to.h),
          rect(to.x + to.w, to.y, width - to.x - to.w, to.h),
      };
      xcb_poly_fill_rectangle(connection_, window_, gc_, 4, borders);
    }
    const render::ViewCache::Rect view = cache_.ScaledView();
    xcb_copy_area(connection_, pixmap_, window_, gc_, static_cast<int16_t>(view.X),
                  static_cast<int16_t>(view.Y), static_cast<int16_t>(to.x),
                  static_cast<int16_t>(to.y), static_cast<uint16_t>(view.Width),
                  static_cast<uint16_t>(view.Height));
    if (overlay_.Width > 0)
      Upload(overlay_, 0, overlay_.Height, window_, OverlayX(to), OverlayY(to));
    xcb_flush(connection_);
    return true;
  }

 private:
  // Rows first..last-1 of the picture into the pixmap (or into `to` at x, y), in
  // requests the server takes.
  void Upload(const render::Image& picture, int first, int last) {
    Upload(picture, first, last, pixmap_, 0, 0);
  }
  void Upload(const render::Image& picture, int first, int last, xcb_drawable_t to, int x, int y0) {
    const size_t rowBytes = static_cast<size_t>(picture.Width) * 4;
    const int perRequest =
        std::max(1, static_cast<int>((maxRequestBytes_ - PutImageHeader) / rowBytes));
    for (int y = first; y < last; y += perRequest) {
      const int rows = std::min(perRequest, last - y);
      xcb_put_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, to, gc_,
                    static_cast<uint16_t>(picture.Width), static_cast<uint16_t>(rows),
                    static_cast<int16_t>(x), static_cast<int16_t>(y0 + y), 0, depth_,
                    static_cast<uint32_t>(rowBytes * rows),
                    reinterpret_cast<const uint8_t*>(
                        &picture.Pixels[static_cast<size_t>(y) * picture.Width]));
    }
  }

  static constexpr size_t PutImageHeader =
      32;  // the request's own bytes, with room for BIG-REQUESTS

  xcb_connection_t* connection_;
  xcb_window_t window_;
  uint8_t depth_;
  PictureShape shape_;
  size_t maxRequestBytes_ = 0;
  xcb_gcontext_t gc_ = 0;
  xcb_pixmap_t pixmap_ = 0;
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
  // A connection of its own (XCB: one system call to send a frame), so that
  // frames can be shown from the machine's thread without taking turns with
  // SDL's event pumping.
  xcb_connection_t* own = xcb_connect(XDisplayString(display), nullptr);
  if (!own || xcb_connection_has_error(own)) {
    if (own) xcb_disconnect(own);
    why = "cannot open a second connection to the X server";
    return nullptr;
  }
  // Pixels go as they are in memory: 32 bits, least significant byte first.
  const xcb_setup_t* setup = xcb_get_setup(own);
  bool thirtyTwo = false;
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem;
       xcb_format_next(&formats))
    if (formats.data->depth == attributes.depth) thirtyTwo = formats.data->bits_per_pixel == 32;
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || !thirtyTwo) {
    xcb_disconnect(own);
    why = "the X server's images are not 32-bit little-endian";
    return nullptr;
  }
  auto presenter = std::make_unique<ServerPresenter>(own, static_cast<xcb_window_t>(xwindow),
                                                     static_cast<uint8_t>(attributes.depth), shape);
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
