#pragma once
// What the guard and the reminders use of the pet window: bring it on screen, ask where it stands and
// put it back in place. The rest of the pet window is the pet's own.

#include <optional>

#include "app/app.hpp"
#include "platform/windows.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

// Creates the pet window, or re-sizes, re-places and shows the existing one and tells its page the new
// geometry. Failures are logged ("dog window failed: ...") or dropped. Any thread, no mutex held.
void show_pet_window(App& app);

// The pet window's scale factor; 1.0 when there is no window or it cannot be read.
double pet_window_scale(App& app);

// Where the pet window stands and how large it is, in logical pixels.
struct PetStance {
  Point top_left;
  double width = 0;
  double dog_height = 0;  // the clip area: the window's bottom dog_height pixels
  double height = 0;
  double scale = 1.0;  // physical pixels per logical pixel
  // The work area of the window's monitor, physical pixels; none when it cannot be read.
  std::optional<platform::PhysicalRect> work_area;
};
// None when the window does not exist or its position cannot be read.
std::optional<PetStance> pet_stance(App& app);

// Moves the pet window's top-left corner (logical pixels); a failure is dropped.
void place_pet_window(App& app, Point top_left);

}  // namespace wimbler
