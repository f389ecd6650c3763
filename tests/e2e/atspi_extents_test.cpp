// An accessible's extents as the bounding rectangle the guard measures windows and tabs with.

#include <gtest/gtest.h>

#include <array>

#include "platform/linux/atspi_extents.hpp"

namespace wimbler::linux_platform {
namespace {

TEST(AtspiExtents, ScaledRoundedAndEmptyWhenTheElementHasNoSize) {
  const struct {
    atspi::Extents extents;
    double factor;
    platform::Rect rect;
  } cases[] = {
      {{100, 50, 1281, 851}, 1.0, {100, 50, 1380, 900}},
      {{100, 50, 1281, 851}, 1.5, {150, 75, 2071, 1351}},
      {{-7, -3, 10, 10}, 1.25, {-9, -4, 3, 8}},     // left of and above the origin; halves round away from 0
      {{5, 5, 1, 1}, 0.25, {1, 1, 1, 1}},           // a positive side never scales below one pixel
      {{300, 40, 0, 0}, 1.0, {300, 40, 299, 39}},   // a frame not laid out: an empty rectangle
      {{300, 40, 800, 0}, 2.0, {600, 80, 2199, 79}},
      {{300, 40, -5, 20}, 1.0, {300, 40, 299, 59}},  // a negative side counts as none
  };
  for (const auto& c : cases) {
    const platform::Rect r = rect_of_extents(c.extents, c.factor);
    EXPECT_EQ((std::array{r.left, r.top, r.right, r.bottom}),
              (std::array{c.rect.left, c.rect.top, c.rect.right, c.rect.bottom}))
        << c.extents.x << "," << c.extents.y << " " << c.extents.width << "x" << c.extents.height << " ×" << c.factor;
  }
}

}  // namespace
}  // namespace wimbler::linux_platform
