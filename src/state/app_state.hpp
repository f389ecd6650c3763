#pragma once
// The one shared record of the running program: the settings behind their mutex and the live, never
// saved RuntimeState behind a second one. Lock order: runtime_mutex before settings_mutex; the log's
// lock is always innermost. Neither is held across a browser call, a network call or a wait.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "state/phase.hpp"
#include "state/runtime_records.hpp"
#include "state/settings.hpp"

namespace wimbler {

struct RuntimeState {
  // Site Guard
  bool site_open = false;
  std::int64_t last_seen = 0;  // meaningful only while site_open
  std::optional<std::string> current_site;
  std::optional<std::string> last_error;
  double accumulated = 0.0;
  std::uint64_t tabs = 0;
  bool armed = true;
  bool browser_running = false;

  // Pet, walks and clicks
  PetPhase phase = Phase::Off;  // as the page reported it
  bool pet_wanted = false;
  bool walk_wanted = false;
  std::int64_t next_walk_check = 0;  // meaningful only while walk_wanted
  bool return_pending = false;
  std::int64_t return_at = 0;  // meaningful only while return_pending
  std::int64_t last_click_at = 0;
  std::uint32_t click_count = 0;
  bool pet_launched = false;
  bool runtime_started = false;
  bool guard_thread_started = false;
  bool tv_open = false;
  PetPageRest page_rest;
  // A pet picked while a stare, a card or an alarm kept the page busy: the pet the page still shows,
  // until the pet is asleep and free and the page can be reloaded with the new one.
  std::optional<std::string> deferred_pick;

  // Stare, countdown and alarm
  bool stare_active = false;
  std::vector<std::string> stare_rules;
  bool test_run = false;
  std::uint32_t threshold = 0;
  bool countdown_active = false;
  std::int32_t countdown_remaining = 0;
  std::optional<PendingAlarm> pending_alarm;

  // Reminders
  std::optional<Reminder> current_reminder;
  bool reminder_stare = false;
  std::vector<QueuedReminder> queued_reminders;
  std::int64_t next_reminder_scan = 0;

  // Chase
  std::optional<ChasePlan> chase_plan;
  PendingDeparture pending_departure;
  std::uint64_t chase_seq = 0;
  std::uint64_t move_seq = 0;
  bool chase_landed = false;
  bool home_queued = false;
  bool chase_hit = false;  // the paw came down on the tab (the tabs are being closed)
  bool chase_closing = false;  // the tabs of the hit are still being closed: the guard re-arms after

  // Pages whose web process ended by itself, by window label.
  std::map<std::string, PageRevival> page_revivals;

  // Updates
  std::optional<std::string> update_available;
  std::int64_t next_update_check = 0;
  // One update check at a time saves and installs: set while one does, and counted each time one
  // starts to, so that a check waiting for an idle pet sees that another went ahead of it.
  bool update_installing = false;
  std::uint64_t update_installs_started = 0;

  // The state of a fresh launch; now is one clock reading of the setup.
  static RuntimeState initial(std::int64_t now);
};

struct AppState {
  AppState(std::filesystem::path path, Settings initial_settings, std::string version_text,
           RuntimeState initial_runtime)
      : settings_path(std::move(path)),
        settings(std::move(initial_settings)),
        version(std::move(version_text)),
        runtime(std::move(initial_runtime)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::filesystem::path settings_path;  // read without locking
  mutable std::mutex settings_mutex;
  Settings settings;  // under settings_mutex
  const std::string version;  // read without locking
  mutable std::mutex runtime_mutex;
  RuntimeState runtime;  // under runtime_mutex
};

// No stare runs, no reminder is shown and no guard alarm waits: a new pet would break none of them off.
bool pet_choice_allowed(const AppState& state);

// Releases every part of a state record.
void drop_app_state(std::unique_ptr<AppState> state);

// The application's managed state: one AppState, registered once, reachable from every thread.
class ManagedState {
 public:
  ManagedState() = default;
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;
  ~ManagedState();

  // Registers the state; when one is registered already, the new one is dropped and false returned.
  bool manage(std::unique_ptr<AppState> state);
  // The registered state, or nullptr while none is.
  AppState* app_state() const { return state_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<AppState*> state_{nullptr};
};

}  // namespace wimbler
