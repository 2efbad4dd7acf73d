/*
 * Reads window pixels and positions, the pointer's image and signs of a window manager over one
 * Xlib connection, and asks windows to close. The connection opens in the constructor, closes in
 * the destructor and serves each call between, so check Open() before the first one. Failed
 * requests come back as false or -1 where a method returns a result.
 */
#include "tests/ui/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace ui {

namespace {
Display* X(void* d) { return static_cast<Display*>(d); }
}  // namespace

// A failed open leaves display_ null. Xlib keeps one error handler per process, so the one set
// here covers other connections too.
XDisplay::XDisplay(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  // A request about a window that has gone fails the call, not the process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

XDisplay::~XDisplay() {
  if (display_) XCloseDisplay(X(display_));
}

bool XDisplay::Grab(unsigned long window, int& width, int& height, std::vector<uint32_t>& pixels) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(X(display_), window, &a)) return false;
  XImage* image = XGetImage(X(display_), window, 0, 0, static_cast<unsigned>(a.width),
                            static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  // The server refuses the image of an unmapped or partly off-screen window, which arrives here as
  // null; the outputs are then untouched.
  if (!image) return false;
  width = a.width;
  height = a.height;
  pixels.resize(static_cast<size_t>(a.width) * a.height);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      pixels[static_cast<size_t>(y) * a.width + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  return true;
}

void XDisplay::RequestClose(unsigned long window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(X(display_), "WM_PROTOCOLS", False);
  // Format 32 means the data is read as longs, even where a long has 64 bits.
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(X(display_), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(X(display_), window, False, NoEventMask, &e);
  // No reply is awaited, so the queued event must be pushed out here.
  XFlush(X(display_));
}

bool XDisplay::Geometry(unsigned long window, int& x, int& y, int& width, int& height) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(X(display_), window, &a)) return false;
  Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a manager's frame, so the
  // window's corner is translated to the root instead.
  if (!XTranslateCoordinates(X(display_), window, DefaultRootWindow(X(display_)), 0, 0, &x, &y,
                             &child))
    return false;
  width = a.width;
  height = a.height;
  return true;
}

int XDisplay::VisibleCursorPixels() {
  int event = 0, error = 0;
  if (!XFixesQueryExtension(X(display_), &event, &error)) return -1;
  XFixesCursorImage* image = XFixesGetCursorImage(X(display_));
  if (!image) return -1;
  int visible = 0;
  // Alpha is the top byte of 32 bits: 0x80FFFFFF gives 0x80 and counts, 0x00FFFFFF does not.
  for (int i = 0; i < image->width * image->height; ++i)
    if ((image->pixels[i] >> 24 & 0xFF) != 0) ++visible;
  XFree(image);
  return visible;
}

bool XDisplay::WindowManagerRuns() {
  const Atom check = XInternAtom(X(display_), "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property also returns Success, with type None and no items, hence the further
  // checks.
  const bool found =
      XGetWindowProperty(X(display_), DefaultRootWindow(X(display_)), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &items, &after, &data) == Success &&
      type == XA_WINDOW && items == 1;
  if (data) XFree(data);
  return found;
}

bool XDisplay::WindowManagerManages() {
  Display* d = X(display_);
  const Window root = DefaultRootWindow(d);
  const Window probe = XCreateSimpleWindow(d, root, 0, 0, 8, 8, 0, 0, 0);
  XMapWindow(d, probe);
  XSync(d, False);
  // Starting at root makes a failed query read as not managed.
  Window parent = root, top = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, probe, &top, &parent, &children, &count) && children) XFree(children);
  const bool managed = parent != root;
  XDestroyWindow(d, probe);
  XSync(d, False);
  return managed;
}

}  // namespace ui
