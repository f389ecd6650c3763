#pragma once
// An accessible's screen extents as the bounding rectangle of the automation seam: physical pixels,
// left, top, right and bottom inclusive.

#include "platform/automation.hpp"
#include "platform/linux/atspi_bus.hpp"

namespace wimbler::linux_platform {

// The extents scaled by `factor` (Chromium reports logical pixels, X11 windows are physical) and
// rounded to the nearest pixel. A width or height of zero or less (a frame not laid out yet, an
// element hidden away) is read as it is, a rectangle of that side 0 (right = left − 1), so that the
// caller sees an empty rectangle, not a failed read; a positive side is never scaled below 1.
platform::Rect rect_of_extents(const atspi::Extents& extents, double factor);

}  // namespace wimbler::linux_platform
