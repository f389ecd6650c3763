#include "pet/pet_window.hpp"

#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "app/pet_orders.hpp"
#include "app/desktop.hpp"
#include "app/page_revival.hpp"
#include "pet/page_rest.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

platform::WindowSpec pet_window_spec(const PetGeometry& geometry, const WorkArea& area) {
  const PetPlacement place = pet_placement(geometry, area);
  platform::WindowSpec spec;
  spec.label = kPetLabel;
  spec.page = "dog.html";
  spec.title = "Wimbler";
  spec.size = place.size;
  spec.position = place.position;
  spec.resizable = false;
  spec.decorations = false;
  spec.shadow = false;
  spec.transparent = true;
  spec.always_on_top = true;
  spec.skip_taskbar = true;
  spec.focus_on_create = false;
  spec.visible = true;
  spec.minimizable = false;
  spec.maximizable = false;
  spec.autoplay = true;  // clips and sounds start without a gesture
  return spec;
}

void raise_pet_window(App& app) {
  if (app.platform.windows.exists(kPetLabel)) (void)app.platform.windows.raise(kPetLabel);
}

Status set_window_size(App& app, const std::string& label, platform::LogicalSize size) {
  return app.platform.windows.set_size(label, size);
}

Status set_window_position(App& app, const std::string& label, platform::LogicalPoint position) {
  return app.platform.windows.set_position(label, position);
}

Status set_ignore_cursor_events(App& app, const std::string& label, bool ignore) {
  return app.platform.windows.set_ignore_cursor_events(label, ignore);
}

Status reload_pet_page(App& app) {
  // The new page (perhaps of another pet) starts without the old page's native sleep loop.
  (void)app.platform.windows.hide_loop(kPetLabel);
  note_sleep_loop(app, std::nullopt);
  if (auto away = reload_away_page(app)) return *away;
  return app.platform.windows.evaluate_script(kPetLabel, "location.reload()");
}

void show_pet_window(App& app) {
  const PetGeometry geometry = pet_geometry(app);
  const WorkArea area = work_area(app);
  platform::Windows& windows = app.platform.windows;
  if (windows.exists(kPetLabel)) {
    const PetPlacement place = pet_placement(geometry, area);
    (void)set_window_size(app, kPetLabel, place.size);
    (void)set_window_position(app, kPetLabel, place.position);
    (void)show_window(app, kPetLabel);
    send_to_pet_page(app, "geometry", geometry.to_json());
    return;
  }
  if (auto created = windows.create(pet_window_spec(geometry, area)); !created) {
    app.log.append("dog window failed: " + created.error());
    return;
  }
  (void)set_ignore_cursor_events(app, kPetLabel, true);
}

double pet_window_scale(App& app) {
  if (!app.platform.windows.exists(kPetLabel)) return 1.0;
  auto n = app.platform.windows.scale_factor(kPetLabel);
  return n && *n > 0 ? *n : 1.0;
}

std::optional<PetStance> pet_stance(App& app) {
  platform::Windows& windows = app.platform.windows;
  if (!windows.exists(kPetLabel)) return std::nullopt;
  const double n = pet_window_scale(app);
  auto position = windows.outer_position(kPetLabel);
  if (!position) return std::nullopt;
  const PetGeometry geo = pet_geometry(app);
  PetStance stance;
  stance.top_left = {position->x / n, position->y / n};
  stance.width = geo.width;
  stance.dog_height = geo.dog_height;
  stance.height = geo.window_height();
  stance.scale = n;
  if (auto monitor = windows.current_monitor(kPetLabel)) stance.work_area = monitor->work_area;
  return stance;
}

void place_pet_window(App& app, Point top_left) {
  (void)set_window_position(app, kPetLabel, {top_left.x, top_left.y});
}

void start_runtime(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  bool start_guard = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    if (state->runtime.runtime_started) return;
    state->runtime.runtime_started = true;
    // The guard's counters are left as they are: time restored after an update carries on.
    start_guard = !state->runtime.guard_thread_started;
    state->runtime.guard_thread_started = true;
  }
  if (start_guard && app.hooks.start_guard) app.hooks.start_guard();
  launch_pet(app);
  {
    std::lock_guard lock(state->runtime_mutex);
    state->runtime.pet_wanted = true;
    state->runtime.return_pending = false;
  }
  refresh_tray(app);
}

void launch_pet(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  {
    std::lock_guard lock(state->runtime_mutex);
    if (state->runtime.pet_launched) return;
    state->runtime.pet_launched = true;
    state->runtime.pet_wanted = true;
  }
  show_pet_window(app);
  const bool chosen = settings_snapshot(*state).pet_chosen;
  emit_pet(app, pet_order(chosen ? "start" : "pick-pet"));
}

void on_pet_window_destroyed(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  forget_page_rest(app);
  const std::int64_t now = app.now();
  bool guard_dropped = false;
  bool reminder_requeued = false;
  bool tv_closed = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.phase = Phase::Off;
    rt.walk_wanted = false;
    tv_closed = rt.tv_open;
    rt.tv_open = false;  // the TV went with the window: the video site is guarded again
    // A chase under way stops where it is: its moves find no window, and no later cue acts on it.
    rt.chase_plan.reset();
    rt.pending_departure = {};
    if (rt.stare_active || rt.countdown_active || rt.pending_alarm) {
      // As at the end of a countdown: the stare is over and the guard counts afresh from zero.
      guard_dropped = true;
      rt.stare_active = false;
      rt.countdown_active = false;
      rt.countdown_remaining = 0;
      rt.stare_rules.clear();
      rt.test_run = false;
      rt.pending_alarm.reset();
      // The tabs of a hit still being closed: the closer re-arms the guard when it ends (it finds
      // the chase gone), so that no poll runs beside it.
      if (!rt.chase_closing) {
        rt.accumulated = 0;
        rt.site_open = false;
        rt.armed = true;
      }
    }
    if (rt.current_reminder) {
      rt.queued_reminders.insert(rt.queued_reminders.begin(), QueuedReminder{*rt.current_reminder, now, false});
      rt.current_reminder.reset();
      reminder_requeued = true;
    }
    rt.reminder_stare = false;
    // The window that comes back loads the pet picked last: there is no older pet left on screen.
    rt.deferred_pick.reset();
  }
  if (tv_closed) app.log.append("tv: close (window closed) \u2014 guard: youtube resumed");
  app.log.append(fmt::format("dog window closed (guard reset={}, reminder queued={})", guard_dropped,
                             reminder_requeued));
  refresh_tray(app);
}

void on_pet_page_ended(App& app, const std::string& reason) {
  AppState* state = app.state();
  if (state == nullptr) return;
  // (read before the lock: no platform call under it)
  const bool loop_shown = app.platform.windows.loop_frame(kPetLabel).ok();
  bool tv_closed = false;
  bool entering = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    tv_closed = std::exchange(rt.tv_open, false);  // the TV went with the page
    // A reminder's stare went with the page too: its card comes with the new page (dog_ready).
    rt.reminder_stare = false;
    const bool under_loop = loop_shown && rt.phase == Phase::Sleep && rt.page_rest.loop && rt.page_rest.loop->shape;
    if (!under_loop) {
      // Nothing of the pet is left on screen: the new page starts as after a pet change, from "off",
      // and enters. A guard stare whose countdown had not run out waits for the pet to fall asleep.
      entering = true;
      const bool stare_lost =
          rt.stare_active && (rt.phase == Phase::StareIn || (rt.phase == Phase::GuardBark && rt.countdown_active));
      if (stare_lost && !rt.pending_alarm) {
        rt.pending_alarm = PendingAlarm{std::move(rt.stare_rules), rt.threshold, rt.test_run};
        rt.stare_active = false;
        rt.stare_rules.clear();
        rt.test_run = false;
        rt.countdown_active = false;
        rt.countdown_remaining = 0;
      }
      rt.phase = Phase::Off;
      rt.walk_wanted = false;
    }
  }
  pet_page_ended(app);
  if (entering) {
    (void)app.platform.windows.hide_loop(kPetLabel);
    note_sleep_loop(app, std::nullopt);
  }
  // The window takes the pointer on the sleeping pet the program draws, and lets it through elsewhere.
  (void)app.platform.windows.rest_page(kPetLabel);
  (void)set_ignore_cursor_events(app, kPetLabel, true);
  if (tv_closed) app.log.append("tv: close (page ended) \u2014 guard: youtube resumed");
  revive_page(app, kPetLabel, reason, [&app] { load_ended_pet_page(app); });
  refresh_tray(app);
}

}  // namespace wimbler
