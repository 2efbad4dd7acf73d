// The little of Xlib the window tests need, kept apart (Xlib's macros clash
// with GoogleTest's names).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class XDisplay {
 public:
  explicit XDisplay(const std::string& name);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool Open() const { return display_ != nullptr; }
  // The window's pixels as the X server has them (0xRRGGBB, row-major).
  bool Grab(unsigned long window, int& width, int& height, std::vector<uint32_t>& pixels);
  // What a window manager sends when the user closes a window.
  void RequestClose(unsigned long window);
  // Where the window is on the screen (its top left corner) and its size.
  bool Geometry(unsigned long window, int& x, int& y, int& width, int& height);
  // How many pixels of the pointer's image, as the X server shows it now, are
  // not wholly transparent (-1: the server cannot say).
  int VisibleCursorPixels();
  // Whether an EWMH window manager runs (it names its window on the root).
  bool WindowManagerRuns();
  // Whether it has started managing windows: a little window of our own, mapped
  // (again, where the manager missed it while it started), has been taken into
  // a frame of its own. The window is destroyed again.
  bool WindowManagerManages();

 private:
  void* display_ = nullptr;
};

}  // namespace ui
