/*
 * Scales accessible extents by a factor into an inclusive rectangle, keeping each positive side at
 * least one pixel.
 */
#include "platform/linux/atspi_extents.hpp"

#include <algorithm>
#include <cmath>

namespace wimbler::linux_platform {

platform::Rect rect_of_extents(const atspi::Extents& extents, double factor) {
  auto scaled = [factor](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v * factor)); };
  auto side = [&](std::int32_t v) { return v > 0 ? std::max<std::int32_t>(1, scaled(v)) : 0; };
  const std::int32_t left = scaled(extents.x);
  const std::int32_t top = scaled(extents.y);
  // With factor 0.25, x 8 and width 1 give left 2 and right 2; width 0 gives right 1.
  return platform::Rect{left, top, left + side(extents.width) - 1, top + side(extents.height) - 1};
}

}  // namespace wimbler::linux_platform
