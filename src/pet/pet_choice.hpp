#pragma once
// Choosing and switching the pet, its size, the picker's bubble buttons and the tray's call.

#include <string>

#include "shell/app.hpp"

namespace wimbler {

// No stare runs, no reminder is shown and no guard alarm waits: a new pet would break them off.
bool pet_choice_allowed(const AppState& state);

// "dog", "cat" or "bird".
bool is_pet_id(const std::string& pet);

// The tray's switch: refused during a stare, a shown reminder or a waiting alarm, and for the current
// pet; otherwise the pet goes off, is stored and chosen, and the window is re-sized and reloaded.
void set_pet(App& app, const std::string& pet);
// The choice in the page's picker, refused as set_pet refuses a switch: stored and chosen; a new pet reloads the page, the same one starts.
void pick_pet(App& app, const std::string& pet);
// A bubble button: always hides the bubble first; pet buttons pick, "reminders" opens that tab.
void bubble_action(App& app, const std::string& id);
// Stores the factor as given and re-places the window; the page gets the new geometry.
void set_pet_size(App& app, double factor);

// The tray's "call": sends the pet away while it is on screen, else calls it back.
void call_or_dismiss_pet(App& app);

}  // namespace wimbler
