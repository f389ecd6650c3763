/*
 * Ends the guard's countdown. While the pet barks, start_chase first tries to hand over to a
 * chase; if that does not happen, it closes the guarded tabs on the blocking pool, shows the
 * result, waits kResultShownFor, hides the card and re-arms the guard under the RuntimeState
 * mutex. countdown_finish_task runs the same close at a chase's hit, but re-arms only when no
 * chase plan remains. Both closing paths go through run_close_job, which turns missing services or
 * any exception into an empty report, so the finish and re-arming still happen after a failed
 * close.
 */
#include "guard/countdown_end.hpp"

#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "guard/chase_decision.hpp"
#include "guard/guard_tick.hpp"
#include "guard/log_lists.hpp"
#include "app/pet_orders.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// The app's pause function when one is set, else a real sleep of the calling thread, which is a
// blocking-pool thread for every caller here.
SleepFn blocking_pause(const App& app) {
  if (app.browsers.pause) return app.browsers.pause;
  return [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
}

// What the blocking job does; never throws.
CloseReport run_close_job(App& app, GuardConfig config, std::vector<std::string>* running) {
  const BrowserServices& b = app.browsers;
  // A close needs all three services; without any of them the report is empty, which the callers
  // show as "No tabs were open".
  if (b.automation == nullptr || b.input == nullptr || b.processes == nullptr) return {};
  try {
    BrowserAccess browsers{*b.automation, *b.processes, PROCESS_NAME_CACHE};
    CloseAccess access{browsers, *b.input, blocking_pause(app)};
    CloseReport report = close_guarded_tabs(access, std::move(config));
    // Filled only when the caller passes a list (countdown_finish_task), and read after the close,
    // so it names the browsers still running.
    if (running != nullptr) *running = list_running_browsers(browsers);
    return report;
  } catch (const std::exception& e) {
    platform::report_failure("guard", e.what());
  } catch (...) {
    platform::report_failure("guard", "unknown exception");
  }
  return {};
}

void write_close_lines(App& app, const CloseReport& report) {
  for (const std::string& line : report.lines) app.log.append("guard: " + line);
}

// Comma-joined without spaces: {"a","b"} gives "a,b"; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace

GuardConfig effective_guard_config(App& app) {
  // The settings snapshot is taken before the runtime mutex is locked, so the two locks are never
  // held together; with no state the defaults apply.
  AppState* state = app.state();
  if (state == nullptr) return GuardConfig::defaults();
  const GuardConfig guard = settings_snapshot(*state).guard;
  bool tv_open = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    tv_open = state->runtime.tv_open;
  }
  return guard_config_in_force(guard, tv_open);
}

std::string close_result_message(std::uint64_t closed) {
  return closed > 0 ? fmt::format("Closed {} tabs", closed) : std::string("No tabs were open");
}

void CloseTabsJob::await_suspend(std::coroutine_handle<> handle) {
  // The report is stored before the resume, so await_resume finds it; the awaiting coroutine then
  // continues on the blocking-pool thread.
  app_.runtime.spawn_blocking([this, handle] {
    report_ = run_close_job(app_, std::move(config_), nullptr);
    handle.resume();
  });
}

platform::Task start_chase(App& app, std::vector<std::string> rules, PetPhase phase, bool tapped, bool test) {
  std::string message;
  if (test) {
    app.log.append(fmt::format("guard: test countdown done now={}", tapped));
    message = "Test over";
  } else {
    // While the pet barks the pet chases the tab; a tab not found, or a pet window gone or
    // unreadable once it was found, closes the tabs at once as in any other phase.
    if (phase == Phase::GuardBark) {
      // Read once and passed to both the locate job and the chase, so the chase closes by the
      // rules it located with.
      GuardConfig config = effective_guard_config(app);
      LocateReport located = co_await locate_tab_job(app, config, app.hooks.pet_window_scale());
      for (const std::string& line : located.lines) app.log.append(line);
      // Only a located tab whose chase really started ends the task here, leaving the finish to
      // the chase; otherwise it falls through and closes at once.
      if (located.location && start_located_chase(app, std::move(config), *located.location)) co_return;
    }
    // Read again after the locate step, so a TV change in between is taken into account.
    CloseReport report = co_await close_tabs_job(app, effective_guard_config(app));
    write_close_lines(app, report);
    app.log.append(fmt::format("guard: countdown done rules={} now={} closed={}", quoted_list(rules), tapped,
                               report.closed));
    message = close_result_message(report.closed);
  }

  // The finish. It happens also when the pet window is gone (its orders are then dropped): the
  // stare must end and the guard be armed again.
  emit_pet(app, countdown_finish_order(message, kResultHint));
  emit_pet(app, pet_order("stopStare"));
  co_await platform::sleep_for(app.runtime, kResultShownFor);
  emit_pet(app, pet_order("countdown-hide"));
  // Zeroing the accumulated time means the next guarded tab starts a fresh count instead of
  // reaching the threshold again on the next poll.
  if (AppState* state = app.state()) {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.stare_active = false;
    rt.accumulated = 0.0;
    rt.site_open = false;
    rt.armed = true;
  }
  // Called after the lock is released.
  app.hooks.pet_freed();
  refresh_tray(app);
}

void spawn_chase_task(App& app, std::vector<std::string> rules, PetPhase phase, bool tapped, bool test) {
  // app is captured by reference, so App must outlive the task; rules is moved into the lambda and
  // again into start_chase.
  app.runtime.spawn([&app, rules = std::move(rules), phase = std::move(phase), tapped, test]() mutable {
    start_chase(app, std::move(rules), phase, tapped, test);
  });
}

platform::Task countdown_finish_task(App& app, GuardConfig config) {
  struct Outcome {
    CloseReport report;
    std::vector<std::string> running;
  };
  Outcome outcome;
  // The rest of the coroutine runs on the blocking pool, so the close is called directly instead
  // of through CloseTabsJob.
  co_await platform::on_blocking_pool(app.runtime);
  outcome.report = run_close_job(app, std::move(config), &outcome.running);
  write_close_lines(app, outcome.report);
  app.log.append(
      fmt::format("chase: hit \u2014 closed={} browsers={}", outcome.report.closed, joined(outcome.running)));
  // Shown at once while the pet is still pouncing; this task never hides the card.
  emit_pet(app, countdown_finish_order(close_result_message(outcome.report.closed), kResultHint));
  bool rearmed = false;
  if (AppState* state = app.state()) {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // Cleared under the same lock as the chase_plan check, so both read one consistent state.
    rt.chase_closing = false;
    if (!rt.chase_plan) {  // the pet is home already: the guard counts afresh from now
      rt.stare_active = false;
      rt.accumulated = 0.0;
      rt.site_open = false;
      rt.armed = true;
      rearmed = true;
    }
  }
  if (rearmed) {
    app.hooks.pet_freed();
    refresh_tray(app);
  }
}

}  // namespace wimbler
