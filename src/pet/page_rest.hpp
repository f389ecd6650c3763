#pragma once
// The pet page at rest. Once the pet has slept under the program's loop (with the window's input
// following the loop) for App::pet_page_rest_after, nothing has been sent to the page, the pointer
// has kept away from the pet for a few seconds and no card is up (none of the window's input boxes),
// the page's web process is given back: the window goes on drawing the loop and taking the pointer on
// the sleeping pet. Anything meant for the page then wakes it (app/pet_orders.hpp holds it meanwhile); the woken page starts straight into
// sleep under the loop and is handed what was held (dog_ready). While the page is away the window's
// pointer is handled here: a drag moves the window at once, a click counts as a click on the pet at
// once and its hop is held for the page, the second click of a double click holds a TV toggle.

#include <optional>

#include "app/app.hpp"
#include "platform/pages.hpp"
#include "platform/windows.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

// Quiet the page needs before it rests: no event sent to it and the pointer still and away from the
// pet, at two looks this far apart.
inline constexpr platform::Duration kRestQuiet{5'000};
// A move of the held button beyond this (window pixels) is a drag, as on the page.
inline constexpr double kDragPx = 4;
// The pointer goes back to a woken page at the latest this long after the page started while the
// button was held.
inline constexpr platform::Duration kPressHandBack{2'000};

// The page handed the loop to the program or changed it (shown), or took it back (none). Event-loop
// thread, no state mutex held.
void note_sleep_loop(App& app, const std::optional<SleepLoopArgs>& shown);

// A pointer event of the pet window while its page is away. Event-loop thread.
void on_pet_pointer(App& app, const platform::WindowEvent& event);

// The `rest` field of dog_ready: what a page woken from rest needs to go on asleep under the program's
// loop, with what was held for it; null for a page that starts afresh (what was held is then sent to
// it after the reply). The window's pointer goes back to the page. Event-loop thread.
platform::PageValue take_page_rest(App& app);

// Loads the page anew in place (a pet change) when it is away, dropping what was held for the old page;
// none when the page is there (then the caller reloads it).
std::optional<Status> reload_away_page(App& app);

// The pet window is gone: nothing rests, waits or is held any more.
void forget_page_rest(App& app);

}  // namespace wimbler
