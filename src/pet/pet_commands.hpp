#pragma once
// The page commands of the pet: phase_changed, dog_ready, dog_geometry, cursor_probe, dog_clicked,
// drag_ended, set_size, bubble_action and the TV's tv_state, tv_open_browser, tv_hint_check and
// tv_hint_done.

#include <functional>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/command_table.hpp"

namespace wimbler {

// The application handle once it exists; nullptr before.
using AppLookup = std::function<App*()>;

// The reply of dog_ready.
nlohmann::json dog_ready(App& app);

void add_pet_commands(CommandTable& table, AppLookup app);

}  // namespace wimbler
