/*
 * Runs one update check as a coroutine. It moves to the blocking pool, builds the updater and asks
 * it for an offer. A found version is recorded in the runtime state and the tray is refreshed. The
 * install goes ahead only for a manual check, or when auto_update is on. It then waits for an idle
 * pet, claims the install under the runtime lock and saves the guard time and the version to
 * announce. It installs and then either requests a restart or undoes the claim and the
 * announcement. Tasks coordinate only through update_installing and the update_installs_started
 * counter in RuntimeState.
 */
#include "shell/update_task.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// Logged at both points where a task finds that another has taken the install.
constexpr const char* kTakenOver = "update: another check took over the install \u2014 this one ends";

Result<std::unique_ptr<platform::Updater>> build_updater(const App& app) {
  // Both a missing factory pointer and an empty factory give the same failure.
  if (app.updaters == nullptr || !*app.updaters) return fail("no updater is configured");
  return (*app.updaters)();
}

// Whether another check installs now, or started to since `seen` was read.
bool taken_over(const RuntimeState& rt, std::uint64_t seen) {
  // The counter catches a claim that has already failed and cleared update_installing since `seen`
  // was read, which the flag alone would miss.
  return rt.update_installing || rt.update_installs_started != seen;
}

// Claims the install for this check and saves the Site Guard's time for the restart, with the
// RuntimeState mutex held throughout (the settings mutex second). False when another check has it.
bool claim_and_save_guard_time(App& app, AppState& state, std::uint64_t seen) {
  std::lock_guard lock(state.runtime_mutex);
  RuntimeState& rt = state.runtime;
  // The test and the claim happen under one lock, so two tasks can never both pass it.
  if (taken_over(rt, seen)) return false;
  rt.update_installing = true;
  ++rt.update_installs_started;
  {
    std::lock_guard settings_lock(state.settings_mutex);
    // The last-seen time is kept only while a guarded site is open; otherwise 0 is stored with the
    // accumulated time and the current time.
    state.settings.guard_resume = GuardResume{rt.accumulated, rt.site_open ? rt.last_seen : 0, app.now()};
  }
  save_settings(state, app.log);
  return true;
}

void set_announce(App& app, AppState& state, std::optional<std::string> version) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.update_announce = std::move(version);
  }
  save_settings(state, app.log);
}

}  // namespace

bool pet_idle(const RuntimeState& rt) {
  return (rt.phase == Phase::Sleep || rt.phase == Phase::Off) && !rt.stare_active && !rt.current_reminder;
}

std::string up_to_date_text(const std::string& version) {
  return fmt::format("You\u2019re on the latest Wimbler ({}) \U0001F43E", version);
}

void spawn_update_check(App& app, bool manual) {
  app.runtime.spawn([&app, manual] { update_task(app, manual); });
}

void manual_update_check(App& app) { spawn_update_check(app, true); }

platform::Task update_task(App& app, bool manual) {
  AppState* found_state = app.state();
  // Without application state there is nothing to check against, so the task ends quietly.
  if (found_state == nullptr) co_return;
  AppState& state = *found_state;

  // Building the updater and asking the manifest may block on the disk and the network.
  co_await platform::on_blocking_pool(app.runtime);
  auto made = build_updater(app);
  if (!made) {
    app.log.append("update: updater init failed " + made.error());
    co_return;
  }
  std::unique_ptr<platform::Updater> updater = std::move(*made);

  auto checked = updater->check();
  if (!checked) {
    app.log.append("update: check failed " + checked.error());
    co_return;
  }
  if (!checked->has_value()) {
    app.log.append("update: up to date");
    // Only a manual check shows the up-to-date bubble, and only when the hook is set.
    if (manual && app.hooks.pet_bubble) app.hooks.pet_bubble(up_to_date_text(state.version), "Good dog");
    co_return;
  }
  const platform::UpdateOffer offer = std::move(**checked);
  app.log.append(fmt::format("update: available {} (current {})", offer.version, state.version));
  {
    std::lock_guard lock(state.runtime_mutex);
    // The version is stored before refresh_tray so that the rebuilt menu can show it.
    state.runtime.update_available = offer.version;
  }
  refresh_tray(app);

  // An automatic check with auto_update off stops here, having only recorded the offer.
  if (!manual && !settings_snapshot(state).auto_update) co_return;

  // Wait for an idle pet; a manual check does not wait.
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(state.runtime_mutex);
    // The counter is read once, before waiting. Every later comparison asks whether any claim
    // happened since this point.
    seen = state.runtime.update_installs_started;
  }
  // A manual check leaves on the first pass without sleeping. An automatic one sleeps between
  // looks until the pet is idle or the wait limit is passed.
  for (std::int64_t waited = 0;; waited += kIdleRecheckEvery.count()) {
    bool idle = false;
    bool taken = false;
    {
      std::lock_guard lock(state.runtime_mutex);
      idle = pet_idle(state.runtime);
      taken = taken_over(state.runtime, seen);
    }
    // Losing the race is tested before idleness, so a task that was overtaken ends even if the pet
    // is idle.
    if (taken) {
      app.log.append(kTakenOver);
      co_return;
    }
    if (idle || manual || waited > kIdleWaitLimit) break;
    co_await platform::sleep_for(app.runtime, kIdleRecheckEvery);
  }

  // The lock was released after the last look, so the claim tests again for a task that went ahead
  // in between.
  if (!claim_and_save_guard_time(app, state, seen)) {
    app.log.append(kTakenOver);
    co_return;
  }
  set_announce(app, state, offer.version);
  app.log.append("update: installing " + offer.version);

  // The install may block on the disk and the network, like the check, so it also runs on the
  // blocking pool.
  co_await platform::on_blocking_pool(app.runtime);
  const Status installed = updater->install(offer);
  if (installed) {
    app.log.append("update: installed \u2014 restarting");
    // Quitting is approved before the restart request, so the shutdown goes ahead without asking.
    app.quit_approved.store(true);
    app.platform.run.request_restart();
    co_return;  // the install stays claimed: this process is about to be replaced
  }
  app.log.append("update: install failed " + installed.error());
  // A failed install withdraws the saved announcement and releases the flag. The counter stays
  // raised, so tasks that read the older count still end.
  set_announce(app, state, std::nullopt);
  {
    std::lock_guard lock(state.runtime_mutex);
    state.runtime.update_installing = false;
  }
}

}  // namespace wimbler
