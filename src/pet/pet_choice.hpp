#pragma once
// Choosing and switching the pet, its size, the picker's bubble buttons and the tray's call.

#include <string>

#include "app/app.hpp"

namespace wimbler {

// "dog", "cat" or "bird".
bool is_pet_id(const std::string& pet);

// The tray's switch: refused during a stare, a shown reminder or a waiting alarm, and for the current
// pet; otherwise the pet goes off, is stored and chosen, and the window is re-sized and reloaded.
void set_pet(App& app, const std::string& pet);
// The choice in the page's picker: stored and chosen; a new pet reloads the page, the same one starts.
// During a stare, a shown reminder or a waiting alarm the choice is stored at once, and the reload
// waits until the pet is asleep and free (apply_deferred_pick).
void pick_pet(App& app, const std::string& pet);
// A pick that waited reloads the page with the new pet once the pet is asleep and free, whichever
// came last: called when it falls asleep, when its reminder is done and when its stare is over.
void apply_deferred_pick(App& app);
// A bubble button: always hides the bubble first; pet buttons pick, "reminders" opens that tab.
void bubble_action(App& app, const std::string& id);
// Stores the factor as given and re-places the window; the page gets the new geometry.
void set_pet_size(App& app, double factor);

// The tray's "call": sends the pet away while it is on screen, else calls it back.
void call_or_dismiss_pet(App& app);

// A click on one of the pet's tray items (call, pet_*, size_*); false for an id it does not own.
bool on_pet_tray_item(App& app, const std::string& id);

}  // namespace wimbler
