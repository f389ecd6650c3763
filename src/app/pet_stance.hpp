#pragma once
// Where the pet window stands and how large it is: what the chase needs of it (App::hooks.pet_stance).

#include <optional>

#include "platform/windows.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

// Logical pixels unless said otherwise.
struct PetStance {
  Point top_left;
  double width = 0;
  double dog_height = 0;  // the clip area: the window's bottom dog_height pixels
  double height = 0;
  double scale = 1.0;  // physical pixels per logical pixel
  // The work area of the window's monitor, physical pixels; none when it cannot be read.
  std::optional<platform::PhysicalRect> work_area;
};

}  // namespace wimbler
