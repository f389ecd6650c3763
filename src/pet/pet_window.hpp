#pragma once
// The pet window "dog": created the first time it is shown, afterwards resized, moved and shown in
// place; the thin window operations used on it; the once-per-process start of the pet.

#include <optional>
#include <string>

#include "base/result.hpp"
#include "pet/pet_geometry.hpp"
#include "platform/windows.hpp"
#include "app/app.hpp"
#include "app/pet_stance.hpp"

namespace wimbler {

// Creates the pet window, or re-sizes, re-places and shows the existing one and tells its page the new
// geometry. Failures are logged ("dog window failed: ...") or dropped. Any thread, no mutex held.
// (The guard and the reminders reach these five through the App's hooks.)
void show_pet_window(App& app);
// A stare begins: the pet window comes above the program's other windows (an open settings window
// would hide it), without taking the keyboard focus. A failure is dropped.
void raise_pet_window(App& app);
// The pet window's scale factor; 1.0 when there is no window or it cannot be read.
double pet_window_scale(App& app);
// None when the window does not exist or its position cannot be read.
std::optional<PetStance> pet_stance(App& app);
// Moves the pet window's top-left corner (logical pixels); a failure is dropped.
void place_pet_window(App& app, Point top_left);

// Every setting of the pet window for a geometry placed on a work area.
platform::WindowSpec pet_window_spec(const PetGeometry& geometry, const WorkArea& area);

// The window operations; callers in the pet code drop their errors.
Status set_window_size(App& app, const std::string& label, platform::LogicalSize size);
Status set_window_position(App& app, const std::string& label, platform::LogicalPoint position);
Status set_ignore_cursor_events(App& app, const std::string& label, bool ignore);
// Reloads the pet page in place.
Status reload_pet_page(App& app);

// Once per process: brings the pet on screen and wants it there. Called by the setup sequence.
void start_runtime(App& app);
// Once per process: shows the window and sends "start" (a pet was chosen) or "pick-pet".
void launch_pet(App& app);

// The user closed the pet window and it is gone: the stored phase becomes "off", a stare, countdown or
// waiting alarm is dropped and the guard counts afresh, and a reminder whose card was up goes back to
// the head of the queue.
void on_pet_window_destroyed(App& app);

// The pet page's web process ended by itself; the window stays. The window lets the pointer through
// again (a loop the program draws goes on taking it on the sleeping pet, as at rest), what is sent to
// the page waits for it, and the page is loaded again after a wait (app/page_revival.hpp), with a
// reminder's card up again (dog_ready). A pet asleep under the program's loop comes back asleep under
// it; any other pet enters anew, as after a pet change (the phase becomes "off"), and a guard stare
// whose countdown had not run out waits for it to fall asleep. The TV is closed.
void on_pet_page_ended(App& app, const std::string& reason);

}  // namespace wimbler
