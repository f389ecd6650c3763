/*
 * Runs the start-up on the event-loop thread. It finds the data folder from the environment, loads
 * the settings and writes them back, and installs the shared AppState. It then restores
 * carried-over guard time, creates the tray, sends the usage events and spawns the main loop and
 * the first update check. The main loop's actions capture the App by reference.
 */
#include "root/setup.hpp"

#include <fmt/format.h>

#include "root/composition.hpp"
#include "app/config.hpp"
#include "app/usage_stats.hpp"
#include "base/saturate.hpp"
#include "guard/guard_alarm.hpp"
#include "app/pet_orders.hpp"
#include "pet/pet_window.hpp"
#include "reminders/reminder_ring.hpp"
#include "reminders/reminder_schedule.hpp"
#include "shell/tray.hpp"
#include "shell/update_task.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

// Only absolute paths count. A relative XDG_DATA_HOME falls through to HOME: with XDG_DATA_HOME
// "data" and HOME "/home/u", the result is /home/u/.local/share joined with the identifier.
Result<std::filesystem::path> data_folder(const EnvLookup& env) {
  const auto data = env("XDG_DATA_HOME");
  if (data && !data->empty() && data->front() == '/') return std::filesystem::path(*data) / config::kIdentifier;
  const auto home = env("HOME");
  if (home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / ".local" / "share" / config::kIdentifier;
  }
  return fail("the local data folder cannot be determined: neither XDG_DATA_HOME nor HOME is set");
}

// The record is cleared and saved before it is checked, so it is consumed even when it is too old
// or holds no time. The settings mutex is released before the save and before the runtime mutex is
// taken.
void resume_guard_time(App& app, AppState& state, std::int64_t now) {
  const Settings snapshot = settings_snapshot(state);
  if (!snapshot.guard_resume) return;
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.guard_resume.reset();
  }
  save_settings(state, app.log);
  const GuardResume& saved = *snapshot.guard_resume;
  // now - at < 180, written so that no value of `at` can overflow.
  if (saved.accumulated > 0 && saved.at > now - 180) {
    std::lock_guard lock(state.runtime_mutex);
    state.runtime.accumulated = saved.accumulated;
    state.runtime.site_open = true;
    state.runtime.last_seen = saved.last_seen;
    app.log.append(fmt::format("guard: resumed after relaunch accumulated={}s", saturating_i64(saved.accumulated)));
  }
}

// Every action holds the App by reference, and the scan action holds app.log, so the App must
// outlive the loop.
MainLoopActions main_loop_actions(App& app) {
  MainLoopActions actions;
  actions.log = &app.log;
  actions.countdown_update = [&app](std::int32_t remaining) {
    emit_pet(app, countdown_update_order(remaining));
    refresh_tray(app);
  };
  actions.on_countdown_fired = [&app] { on_countdown_fired(app, false); };
  actions.walk_out = [&app] {
    emit_pet(app, pet_order("bubble-hide"));
    emit_pet(app, pet_order("walkOut"));
  };
  actions.pet_returns = [&app] {
    show_pet_window(app);
    emit_pet(app, pet_order("start"));
  };
  actions.scan_reminders = reminder_scan_action(app.log);
  actions.fire_reminder = [&app](const Reminder& reminder, bool test) { fire_reminder(app, reminder, test); };
  actions.spawn_update_check = [&app] { spawn_update_check(app, false); };
  return actions;
}

// This fails early only on the data folder, the tray menu or the tray itself. Every other step
// goes on regardless, with its own errors logged or discarded.
Status setup_app(App& app, const EnvLookup& env) {
  auto folder = data_folder(env);
  if (!folder) return fail(folder.error());
  (void)create_private_folder(*folder);
  app.log.set_path(*folder / "wimbler.log");
  (void)create_private_folder(*folder);
  const auto settings_path = *folder / "settings.json";
  Settings settings = load_settings(settings_path, app.runtime, app.log);

  const std::string version = config::kVersion;
  const std::int64_t now = app.now();
  // The runtime state starts from the current time; the guard restore below reads the clock again.
  auto fresh = std::make_unique<AppState>(settings_path, std::move(settings), version, RuntimeState::initial(now));
  save_settings(*fresh, app.log);  // a missing or damaged file becomes a complete one
  // Ownership of the state moves to the managed store; from here app.state() returns it.
  app.managed.manage(std::move(fresh));
  AppState& state = *app.state();

  resume_guard_time(app, state, app.now());

  auto menu = build_tray_menu(app);
  if (!menu) return fail(menu.error());
  platform::TraySpec tray;
  tray.id = kTrayId;
  tray.title = config::kProductName;
  tray.menu = std::move(*menu);
  tray.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  if (auto created = app.platform.tray.create(std::move(tray)); !created) return created;

  app.log.append("launch v=" + version);

  bool first_run = false;
  {
    std::lock_guard lock(state.settings_mutex);
    // The flag is set under the mutex and saved, so the install event goes out only once per
    // settings file.
    if (!state.settings.install_sent) {
      state.settings.install_sent = true;
      first_run = true;
    }
  }
  if (first_run) {
    save_settings(state, app.log);
    // With no stats, no usage reports are sent.
    if (app.stats) track_event(*app.stats, state, "install", "", version);
  }
  if (app.stats) track_event(*app.stats, state, "app_launch", "", version);

  start_runtime(app);
  refresh_tray(app);

  platform::Runtime& runtime = app.runtime;
  // The task holds the runtime and the state by reference and its own copy of the actions;
  // run_app's stop_work shuts the runtime down before teardown.
  runtime.spawn([&runtime, &state, actions = main_loop_actions(app)] { main_loop(runtime, state, actions); });
  spawn_update_check(app, false);
  return {};
}

}  // namespace wimbler
