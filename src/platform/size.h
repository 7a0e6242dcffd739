// A width and a height in logical pixels: a screen's or a window's.
#pragma once

namespace lorvane {

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace lorvane
