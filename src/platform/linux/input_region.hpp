#pragma once
// Input shapes of whole logical pixels, built from boxes of a window's logical pixels.

#include "platform/windows.hpp"

typedef struct _cairo_region cairo_region_t;

namespace wimbler::linux_platform {

// An input shape covers no more than this many logical pixels from the window's corner each way.
inline constexpr int kLargestShape = 8192;

// Adds to `region` every pixel `box` touches, its edges included, within the window's positive
// quarter; a box without area adds nothing.
void add_input_box(cairo_region_t* region, const platform::LogicalRect& box);

}  // namespace wimbler::linux_platform
