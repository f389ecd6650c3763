#pragma once
// Boxes a page names in the window's logical (CSS) pixels, as it sends them: an object of exactly the
// fields x, y, width and height, each a finite number within a window's reach. One reader for every
// box the pages hand over (the window's input boxes, the sleep clip's box).

#include <cstddef>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "platform/windows.hpp"

namespace wimbler::platform {

// Farther than this from the window's origin, or larger, is no box on any screen; such values would
// only ask for huge native regions and surfaces.
inline constexpr double kFarthestBox = 32768;
// The most input boxes a page may hand a window at once (its cards and the sleep box).
inline constexpr std::size_t kMostInputBoxes = 16;

// One box, or the reason it is none. `need_area`: the width and height must be positive; otherwise
// they may be 0 but not negative.
Result<LogicalRect> read_page_box(const nlohmann::json& value, bool need_area);

// The value of the page's setInputBoxes: a list of at most kMostInputBoxes boxes, each of any size
// but a negative one.
Result<std::vector<LogicalRect>> read_input_boxes(const nlohmann::json& value);

}  // namespace wimbler::platform
