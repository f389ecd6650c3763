#pragma once
// The chase decided at the countdown's end while the pet barks: the guarded tab is located on the
// blocking pool, the pet window's course to it is planned and stored, and the first "run" goes out.
// A watchdog ends a chase that never gets home: it closes the tabs when the paw never came down,
// hides the card, puts the pet back where it started and lets the guard count again.

#include <coroutine>
#include <cstdint>

#include "app/app.hpp"
#include "guard/tab_locator.hpp"
#include "platform/runtime.hpp"
#include "platform/task.hpp"
#include "state/settings.hpp"

namespace wimbler {

// Locates the guarded tab on the blocking pool and resumes the waiting task with the report; a job
// that fails (or has no browser services) finds nothing and has no lines.
class LocateTabJob {
 public:
  LocateTabJob(App& app, GuardConfig config, double scale) : app_(app), config_(std::move(config)), scale_(scale) {}
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle);
  LocateReport await_resume() { return std::move(report_); }

 private:
  App& app_;
  GuardConfig config_;
  double scale_;
  LocateReport report_;
};
inline LocateTabJob locate_tab_job(App& app, GuardConfig config, double scale) {
  return {app, std::move(config), scale};
}

// Plans the chase to the located tab, stores it and sends the pet running. False, with nothing
// stored or sent, when the pet window is gone or its position cannot be read.
bool start_located_chase(App& app, GuardConfig config, const TabLocation& tab);

// The paw of that chase has come down on the tab (the pet's chase hands over here): the guarded tabs
// close by the chase's rules and the result shows. Called with no mutex held.
void close_tabs_at_hit(App& app, std::uint64_t chase_id, const GuardConfig& config);

// How long a chase may take to get home before the watchdog ends it.
platform::Duration chase_watchdog_limit(double run_secs);
// Ends the chase with that id when it is still under way; does nothing otherwise.
platform::Task chase_watchdog(App& app, std::uint64_t chase_id);

}  // namespace wimbler
