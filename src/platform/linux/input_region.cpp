/*
 * Turns one box of logical pixels into whole pixels and adds them to a cairo region, clipped to
 * the window's positive quarter.
 */
#include "platform/linux/input_region.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace wimbler::linux_platform {

void add_input_box(cairo_region_t* region, const platform::LogicalRect& box) {
  if (!(box.width > 0 && box.height > 0)) return;
  const int x0 = std::max(0, static_cast<int>(std::floor(box.x)));
  const int y0 = std::max(0, static_cast<int>(std::floor(box.y)));
  // The +1 keeps the far edge's pixel. For example, x 2.5 with width 3 gives x0 2 and x1 6, which
  // covers pixels 2 to 5.
  const int x1 = std::min(kLargestShape, static_cast<int>(std::floor(box.x + box.width)) + 1);
  const int y1 = std::min(kLargestShape, static_cast<int>(std::floor(box.y + box.height)) + 1);
  if (x1 <= x0 || y1 <= y0) return;
  const cairo_rectangle_int_t r{x0, y0, x1 - x0, y1 - y0};
  cairo_region_union_rectangle(region, &r);
}

}  // namespace wimbler::linux_platform
