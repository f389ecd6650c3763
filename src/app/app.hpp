#pragma once
// The application handle every subsystem's functions take: the platform, the managed state, and the
// services the program runs on (runtime and clock, log, randomness, usage reports, browser
// inspection and input), plus the few hooks through which a lower subsystem reaches what a higher one
// provides. Everything is handed in by the composition root (run_app) or by a test; nothing here
// reaches for a global.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/pet_stance.hpp"
#include "base/random.hpp"
#include "platform/automation.hpp"
#include "platform/framework.hpp"
#include "platform/input.hpp"
#include "platform/runtime.hpp"
#include "platform/updater.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"
#include "state/runtime_records.hpp"
#include "state/settings.hpp"

namespace wimbler {

struct UsageStats;

// What browser inspection and tab closing run on; members are null where the platform has none.
struct BrowserServices {
  platform::AutomationService* automation = nullptr;
  platform::Input* input = nullptr;
  platform::Processes* processes = nullptr;
  // The fixed waits of blocking browser work (after selecting a tab, after closing one); unset: the
  // calling thread sleeps. Tests make them instant.
  std::function<void(std::chrono::milliseconds)> pause;
};

// Set by the composition root; an unset hook does nothing (those with a result give the one named).
// Through them the subsystems meet: the guard and the reminders reach the pet window, the pet hands
// over to the guard.
struct AppHooks {
  // Builds the tray's menu and tooltip anew (event-loop thread; see refresh_tray).
  std::function<void()> rebuild_tray;
  // Opens or brings forward the settings window at a tab.
  std::function<void(const std::string& tab)> open_settings;
  // Starts the Site Guard's thread (once per process; see start_runtime).
  std::function<void()> start_guard;
  // Any thread, no state mutex held: the pet's speech bubble with one button (id "ok") of that title.
  std::function<void(const std::string& text, const std::string& ok_title)> pet_bubble;

  // The pet window. Any thread, no state mutex held; failures are logged or dropped.
  // Creates it, or re-sizes, re-places and shows it and tells its page the new geometry.
  std::function<void()> show_pet_window = [] {};
  // The pet is free again (its reminder card done, its stare over): a pet picked meanwhile is shown now
  // if the pet sleeps.
  std::function<void()> pet_freed = [] {};
  // A stare begins: lifts it above the program's other windows without taking the keyboard focus.
  std::function<void()> raise_pet_window = [] {};
  // Its scale factor; 1.0 when there is no window or it cannot be read.
  std::function<double()> pet_window_scale = [] { return 1.0; };
  // Where it stands; none when it does not exist or its position cannot be read.
  std::function<std::optional<PetStance>()> pet_stance = [] { return std::optional<PetStance>(); };
  // Moves its top-left corner (logical pixels).
  std::function<void(Point top_left)> place_pet_window = [](Point) {};

  // The Site Guard, where the pet hands over to it. Called with no mutex held.
  // The paw of that chase has come down on the tab: the guarded tabs close by the chase's rules,
  // the result shows.
  std::function<void(std::uint64_t chase_id, const GuardConfig&)> close_tabs_at_hit = [](std::uint64_t,
                                                                                           const GuardConfig&) {};
  // The pet fell asleep while an alarm waited: the stare begins 600 ms later.
  std::function<void(const PendingAlarm&)> start_waiting_stare = [](const PendingAlarm&) {};
  // A countdown of 0 s ends at once, as its zero would (not a tap).
  std::function<void()> end_countdown_at_once = [] {};
};

struct App {
  platform::Framework& platform;
  ManagedState& managed;
  LogFile& log;
  // Lets exactly one exit request through an active quit lock.
  std::atomic<bool>& quit_approved;
  platform::Runtime& runtime;  // tasks, timers, the blocking pool and the clock
  Random& random;
  UsageStats* stats = nullptr;  // usage reports; none: reports are not sent
  BrowserServices browsers{};
  AppHooks hooks{};
  // Builds the updater for each update check; none: every check fails to build one.
  const platform::UpdaterFactory* updaters = nullptr;
  // How long the pet sleeps under the program's loop before its page's web process is given back;
  // zero: never.
  std::chrono::seconds pet_page_rest_after{600};
  // The origin of the live-camera service the TV shows (https://host[:port]); empty: none, and the
  // TV shows the page's own notice without touching the network.
  std::string camera_origin{};

  AppState* state() const { return managed.app_state(); }
  // Whole Unix seconds of the runtime's clock.
  std::int64_t now() const { return runtime.unix_seconds(); }
};

// Any thread, with neither state mutex held: the tray shows the current state (at once on the
// event-loop thread, else posted there).
void refresh_tray(App& app);
// Opens or brings forward the settings window at a tab.
void open_settings_window(App& app, const std::string& tab);

}  // namespace wimbler
