#pragma once
// The end of the guard's countdown: a test run reports "Test over"; otherwise the guarded tabs are
// closed (at once, on the blocking pool) and the result stays on the card for 2.5 s; then the stare
// ends and the guard counts afresh from zero. While the pet barks the countdown's end is where a
// chase to the tab starts; a chase that finds no tab closes at once like any other phase.

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "guard/tab_closer.hpp"
#include "platform/task.hpp"
#include "state/phase.hpp"
#include "state/settings.hpp"

namespace wimbler {

// How long the result stays on the card before it is hidden.
inline constexpr platform::Duration kResultShownFor{2500};
inline constexpr const char* kResultHint = "Take a breather \U0001F43E";

// The guard settings in force now: the snapshot's, without the video site while the pet's TV is open.
GuardConfig effective_guard_config(App& app);

// "Closed {} tabs" (also for one), or "No tabs were open".
std::string close_result_message(std::uint64_t closed);

// Closes the guarded tabs on the blocking pool and resumes the waiting task with the report; a job
// that fails (or has no browser services) counts as nothing closed, with no lines.
class CloseTabsJob {
 public:
  CloseTabsJob(App& app, GuardConfig config) : app_(app), config_(std::move(config)) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  CloseReport await_resume() { return std::move(report_); }

 private:
  App& app_;
  GuardConfig config_;
  CloseReport report_;
};
inline CloseTabsJob close_tabs_job(App& app, GuardConfig config) { return {app, std::move(config)}; }

// The countdown's end (rules and phase as they were when it ended). Runs once and ends.
platform::Task start_chase(App& app, std::vector<std::string> rules, PetPhase phase, bool tapped, bool test);
// Starts start_chase on a runtime worker.
void spawn_chase_task(App& app, std::vector<std::string> rules, PetPhase phase, bool tapped, bool test);

// At the chase's hit: closes the tabs with the chase's configuration, lists the browsers still
// running, and shows the result; it waits for nothing more (the pet is still pouncing).
platform::Task countdown_finish_task(App& app, GuardConfig config);

}  // namespace wimbler
