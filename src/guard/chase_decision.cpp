#include "guard/chase_decision.hpp"

#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "guard/chase_course.hpp"
#include "guard/countdown_end.hpp"
#include "app/pet_orders.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

constexpr std::size_t kShortTitle = 30;
constexpr double kWatchdogSlack = 10.0;

long long whole(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

LocateReport run_locate_job(App& app, GuardConfig config, double scale) {
  const BrowserServices& b = app.browsers;
  if (b.automation == nullptr || b.input == nullptr || b.processes == nullptr) return {};
  try {
    BrowserAccess browsers{*b.automation, *b.processes, PROCESS_NAME_CACHE};
    SleepFn sleep = b.pause ? b.pause : SleepFn([](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); });
    LocateAccess access{browsers, *b.input, std::move(sleep), [&app] { return app.runtime.monotonic_ms(); }};
    return locate_guarded_tab(access, std::move(config), scale);
  } catch (const std::exception& e) {
    platform::report_failure("locate", e.what());
  } catch (...) {
    platform::report_failure("locate", "unknown exception");
  }
  return {};
}

}  // namespace

void LocateTabJob::await_suspend(std::coroutine_handle<> handle) {
  app_.runtime.spawn_blocking([this, handle] {
    report_ = run_locate_job(app_, std::move(config_), scale_);
    handle.resume();
  });
}

bool start_located_chase(App& app, GuardConfig config, const TabLocation& tab) {
  AppState* state = app.state();
  if (state == nullptr) return false;
  const std::optional<PetStance> pet = app.hooks.pet_stance();
  if (!pet) return false;
  const Point start = pet->top_left;

  ChaseInputs in;
  in.start = start;
  in.width = pet->width;
  in.dog_height = pet->dog_height;
  in.height = pet->height;
  in.target = {tab.x, tab.y};
  in.scale = pet->scale;
  in.work_area = pet->work_area;
  const ChaseCourse course = plan_chase_course(chase_profile(settings_snapshot(*state).pet), in);

  std::uint64_t id = 0;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    id = ++rt.chase_seq;
    rt.chase_plan = ChasePlan{std::move(config), id, start, {course.dest_x, start.y}, {course.dest_x, course.dest_y},
                              course.run_secs};
    rt.chase_landed = false;
    rt.home_queued = false;
    rt.chase_hit = false;
    rt.pending_departure = {id, DepartureKind::to_target};
  }
  app.log.append(fmt::format("chase: \u2192 ({},{}) exact={} {} \"{}\" run={:.2f}s left={}", whole(course.target.x),
                             whole(course.target.y), tab.exact, tab.exe, utf8_cut(tab.title, kShortTitle),
                             course.run_secs, course.left));
  emit_pet(app, pet_order("bubble-hide"));
  emit_pet(app, pet_order("tv-hide"));
  emit_pet(app, run_order(course.left));
  app.runtime.after(chase_watchdog_limit(course.run_secs), [&app, id] { chase_watchdog(app, id); });
  return true;
}

platform::Duration chase_watchdog_limit(double run_secs) {
  return platform::Duration(std::llround((2 * run_secs + kWatchdogSlack) * 1000.0));
}

platform::Task chase_watchdog(App& app, std::uint64_t chase_id) {
  AppState* state = app.state();
  if (state == nullptr) co_return;
  ChasePlan plan;
  bool hit = false;
  bool closing = false;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    if (!rt.chase_plan || rt.chase_plan->chase_id != chase_id) co_return;
    plan = *rt.chase_plan;
    hit = rt.chase_hit;
    // The tabs of the hit are still being closed: the closer re-arms the guard when it ends (it
    // finds the plan gone), so that no poll runs beside it and the tabs it has yet to close do not
    // count towards a new alarm.
    closing = rt.chase_closing;
    rt.chase_plan.reset();
    rt.pending_departure = {};
    // a move still under way would carry the window off again after the jump home
    ++rt.move_seq;
  }
  app.log.append(fmt::format("chase: watchdog \u2014 not home after {:.2f}s, chase ended (hit={})",
                             chase_watchdog_limit(plan.run_secs).count() / 1000.0, hit));
  if (!hit) {
    const CloseReport report = co_await close_tabs_job(app, plan.config);
    for (const std::string& line : report.lines) app.log.append("guard: " + line);
    app.log.append(fmt::format("chase: watchdog closed={}", report.closed));
  }
  emit_pet(app, pet_order("countdown-hide"));
  emit_pet(app, pet_order("end-chase"));
  app.hooks.place_pet_window(plan.home);
  if (closing) co_return;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.stare_active = false;
    rt.accumulated = 0.0;
    rt.site_open = false;
    rt.armed = true;
  }
  app.hooks.pet_freed();
  refresh_tray(app);
}

void close_tabs_at_hit(App& app, std::uint64_t chase_id, const GuardConfig& config) {
  if (AppState* state = app.state()) {
    // One step, so that the watchdog finds both or neither: the hit, and a close under way that
    // re-arms the guard when it ends. A chase that is over already closes nothing here (the
    // watchdog that ended it closes the tabs itself; a closed pet window stopped it).
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    if (!rt.chase_plan || rt.chase_plan->chase_id != chase_id) return;
    rt.chase_hit = true;
    rt.chase_closing = true;
  }
  app.runtime.spawn([&app, config] { countdown_finish_task(app, config); });
}

}  // namespace wimbler
