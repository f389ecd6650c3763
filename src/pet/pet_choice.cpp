/*
 * Changes which pet is shown, its size and whether it is on screen. store_pet writes the choice
 * under settings_mutex and saves it. A tray switch (set_pet) is refused while a stare, reminder or
 * alarm is active. A bubble pick (pick_pet) is always stored, but while busy it records the pet
 * still on screen in deferred_pick. apply_deferred_pick later reloads the page once the pet
 * sleeps. A change sets phase Off, then show_pet_window and a reload of an existing window bring
 * up the new pet.
 */
#include "pet/pet_choice.hpp"

#include <mutex>

#include "app/usage_stats.hpp"
#include "app/pet_orders.hpp"
#include "pet/pet_window.hpp"
#include "app/desktop.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

void store_pet(App& app, AppState& state, const std::string& pet) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.pet = pet;
    state.settings.pet_chosen = true;
  }
  save_settings(state, app.log);
}

void track(App& app, const AppState& state, const std::string& ev, const std::string& target) {
  // Tracked only when stats are present.
  if (app.stats) track_event(*app.stats, state, ev, target, state.version);
}

void reload_if_shown(App& app) {
  if (app.platform.windows.exists(kPetLabel)) (void)reload_pet_page(app);
}

}  // namespace

// Only these three ids are accepted; every setter rejects anything else.
bool is_pet_id(const std::string& pet) { return pet == "dog" || pet == "cat" || pet == "bird"; }

void set_pet(App& app, const std::string& pet) {
  AppState* state = app.state();
  if (state == nullptr || !is_pet_id(pet)) return;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // A busy tray switch is dropped, not deferred.
    if (rt.stare_active || rt.current_reminder || rt.pending_alarm) return;  // as pet_choice_allowed
    if (settings_snapshot(*state).pet == pet) return;
    rt.phase = Phase::Off;
    rt.tv_open = false;
    rt.return_pending = false;
  }
  store_pet(app, *state, pet);
  app.log.append("pet \u2192 " + pet);
  track(app, *state, "pet_switch", pet);
  show_pet_window(app);
  reload_if_shown(app);
  refresh_tray(app);
}

void pick_pet(App& app, const std::string& pet) {
  AppState* state = app.state();
  if (state == nullptr || !is_pet_id(pet)) return;
  // Read before storing, so a deferral remembers the pet actually on screen.
  const std::string before = settings_snapshot(*state).pet;
  store_pet(app, *state, pet);
  track(app, *state, "pet_pick", pet);
  app.log.append("pet pick \u2192 " + pet);
  bool busy = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.pet_wanted = true;
    busy = rt.stare_active || rt.current_reminder || rt.pending_alarm;
    // The page keeps the pet it shows through the stare or card; it changes once the pet sleeps.
    if (busy && !rt.deferred_pick) rt.deferred_pick = before;
  }
  if (busy) {
    refresh_tray(app);
    return;
  }
  if (before != pet) {
    {
      std::lock_guard lock(state->runtime_mutex);
      state->runtime.phase = Phase::Off;
    }
    show_pet_window(app);
    reload_if_shown(app);
  } else {
    // Re-picking the shown pet only restarts it.
    emit_pet(app, pet_order("start"));
  }
  refresh_tray(app);
}

void bubble_action(App& app, const std::string& id) {
  emit_pet(app, pet_order("bubble-hide"));
  if (id == "pet_dog") {
    pick_pet(app, "dog");
  } else if (id == "pet_cat") {
    pick_pet(app, "cat");
  } else if (id == "pet_bird") {
    pick_pet(app, "bird");
  } else if (id == "reminders") {
    open_settings_window(app, "reminders");
  }
}

void set_pet_size(App& app, double factor) {
  AppState* state = app.state();
  if (state == nullptr) return;
  {
    std::lock_guard lock(state->settings_mutex);
    state->settings.size_factor = factor;
  }
  save_settings(*state, app.log);
  show_pet_window(app);
  refresh_tray(app);
}

// Acts only in Sleep with no stare, reminder or alarm. Once it passes those checks, the deferral
// is cleared even when no reload follows.
void apply_deferred_pick(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  std::optional<std::string> shown;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    if (!rt.deferred_pick || rt.phase != Phase::Sleep) return;
    if (rt.stare_active || rt.current_reminder || rt.pending_alarm) return;
    shown = std::move(rt.deferred_pick);
    // A moved-from optional is still engaged, so it is reset explicitly.
    rt.deferred_pick.reset();
    if (*shown == settings_snapshot(*state).pet) return;  // picked back to the pet on screen
    rt.phase = Phase::Off;
  }
  show_pet_window(app);
  reload_if_shown(app);
  refresh_tray(app);
}

bool on_pet_tray_item(App& app, const std::string& id) {
  if (id == "call") {
    call_or_dismiss_pet(app);
  } else if (id == "pet_dog" || id == "pet_cat" || id == "pet_bird") {
    // substr(4) turns "pet_dog" into "dog".
    set_pet(app, id.substr(4));
  } else if (id == "size_s") {
    set_pet_size(app, 0.35);
  } else if (id == "size_m") {
    set_pet_size(app, 0.5);
  } else if (id == "size_l") {
    set_pet_size(app, 0.65);
  } else if (id == "size_xl") {
    set_pet_size(app, 0.85);
  } else {
    return false;
  }
  return true;
}

// Toggles on the phase. pet_wanted becomes the opposite of on-screen, and walk_wanted is cleared
// only on dismissal.
void call_or_dismiss_pet(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  bool on_screen = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    on_screen = rt.phase != Phase::Off;
    rt.pet_wanted = !on_screen;
    rt.return_pending = false;
    if (on_screen) rt.walk_wanted = false;
  }
  if (on_screen) {
    emit_pet(app, pet_order("bubble-hide"));
    emit_pet(app, pet_order("dismiss"));
  } else {
    show_pet_window(app);
    emit_pet(app, pet_order("start"));
  }
}

}  // namespace wimbler
