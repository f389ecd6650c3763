#pragma once
// The sleeping body as a rectangle of the sleep clip, per pet (as the pet page's `sleepBox`): a point
// in it counts as the pet even where no frame has a pixel, so that a click on the dozing pet does not
// slip through a gap in its outline.

#include <string>

#include "platform/windows.hpp"

namespace wimbler {

// Fractions of the sleep clip: u from the clip's left edge, v from its top.
struct SleepBoxFractions {
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// The box of a pet ("dog", "cat", "bird"; any other name is the dog).
SleepBoxFractions sleep_box_of(const std::string& pet);

// The box in the window, for the sleep clip shown in `clip_box` (the clip element's box on screen, as
// the page measures it), mirrored about that box's centre line when the pet faces left.
platform::LogicalRect sleep_box_in(const SleepBoxFractions& box, const platform::LogicalRect& clip_box, bool left);

}  // namespace wimbler
