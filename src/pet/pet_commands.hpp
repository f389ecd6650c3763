#pragma once
// The page commands of the pet: phase_changed, dog_ready, dog_geometry, cursor_probe, dog_clicked,
// drag_ended, set_size, bubble_action, the TV's tv_state, tv_open_browser, tv_hint_check and
// tv_hint_done, the chase's run_onset and pounce_cue, and the native sleep loop's sleep_loop_show,
// sleep_loop_take and sleep_loop_hide.

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"

namespace wimbler {

// The reply of dog_ready.
platform::PageValue dog_ready(App& app);

// Every pet command needs the application state: none of them acts before it is registered.
CommandList pet_commands();

}  // namespace wimbler
