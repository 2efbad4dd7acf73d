#pragma once

// The window's size when --scale does not give one.

namespace frontend {

// Room left below the window's top for the window manager's title bar.
constexpr int TitleBarAllowance = 48;

// The largest whole multiple (at least 1) of a picture of `width` x `height`
// whose window fits a desktop area of `usableWidth` x `usableHeight` (the
// screen less the desktop's panels), its title bar included: 2 (1280 x 960)
// on a 1280 x 1024 screen, 1 on 1366 x 768, 4 on 3840 x 2160.
constexpr int DefaultWindowScale(int usableWidth, int usableHeight, int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  const int across = usableWidth / width;
  const int down = (usableHeight - TitleBarAllowance) / height;
  const int scale = across < down ? across : down;
  return scale < 1 ? 1 : scale;
}

}  // namespace frontend
