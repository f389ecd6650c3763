#include "pet/sleep_box.hpp"

namespace wimbler {

SleepBoxFractions sleep_box_of(const std::string& pet) {
  if (pet == "cat") return {0.06, 0.90, 0.48, 0.96};
  if (pet == "bird") return {0.30, 0.74, 0.54, 1.0};
  return {0.22, 0.82, 0.49, 0.94};
}

platform::LogicalRect sleep_box_in(const SleepBoxFractions& box, const platform::LogicalRect& clip_box, bool left) {
  // Facing left the page reads u from the clip box's right edge.
  const double u0 = left ? 1 - box.x1 : box.x0;
  const double u1 = left ? 1 - box.x0 : box.x1;
  return {clip_box.x + u0 * clip_box.width, clip_box.y + box.y0 * clip_box.height, (u1 - u0) * clip_box.width,
          (box.y1 - box.y0) * clip_box.height};
}

}  // namespace wimbler
