// An area of the screen in logical pixels: a screen's size, a window's size,
// or a window's frame with its place. Width and height come first, since most
// uses are a size alone: ScreenRect{width, height}.
#pragma once

namespace lorvane {

struct ScreenRect {
  double width = 0;
  double height = 0;
  double x = 0;  // the left edge; 0 for a size alone
  double y = 0;  // the top edge
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace lorvane
