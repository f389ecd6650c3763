/*
 * Moves the pet window through the chase in steps driven by elapsed time. A coroutine awaits a
 * PetWindowMove: await_suspend stores the handle and starts begin on a runtime worker. begin reads
 * the start position, checks the chase and move numbers under runtime_mutex, then either jumps or
 * starts tick on timers. Each tick repositions the window and ends the move with finish, which
 * resumes the coroutine. run_onset and pounce_cue pick which move starts; pending_departure,
 * chase_landed and home_queued in RuntimeState carry the order between cues.
 */
#include "pet/chase_moves.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "app/pet_orders.hpp"
#include "pet/pet_choice.hpp"
#include "pet/pet_window.hpp"
#include "platform/task.hpp"

namespace wimbler {

// Example at t = 0.5: ease_out gives 1 − 0.25 = 0.75, ease_in gives 0.25, linear gives 0.5. Any
// value not listed also falls through to t.
double ease(Easing easing, double t) {
  switch (easing) {
    case Easing::ease_out:
      return 1 - (1 - t) * (1 - t);
    case Easing::ease_in:
      return t * t;
    case Easing::linear:
      break;
  }
  return t;
}

// Held through a shared_ptr by the awaiter and by every pending begin/tick callback, so it lives
// as long as a step is still queued. own_move is 0 until begin numbers the move. reached is
// written by finish before the coroutine is resumed.
struct PetWindowMove::Shared {
  App& app;
  std::uint64_t chase_id;
  Point target;
  double secs;
  Easing easing;
  Point start;
  std::uint64_t own_move = 0;
  std::int64_t start_ms = 0;
  std::int64_t ticks = 0;
  bool reached = false;
  std::coroutine_handle<> handle;
};

namespace {

using Shared = PetWindowMove::Shared;

// A missing, zero or negative factor falls back to 1.0, so the divisions by it never divide by
// zero or flip the sign.
double window_scale(App& app) {
  auto n = app.platform.windows.scale_factor(kPetLabel);
  return n && *n > 0 ? *n : 1.0;
}

// reached must be set before resume, because await_resume reads it as the coroutine continues on
// this thread.
void finish(const std::shared_ptr<Shared>& s, bool reached) {
  s->reached = reached;
  s->handle.resume();
}

// Whether the move still belongs to the current chase and is its latest move.
bool still_current(const Shared& s) {
  AppState* state = s.app.state();
  if (state == nullptr) return false;
  std::lock_guard lock(state->runtime_mutex);
  return state->runtime.chase_seq == s.chase_id && state->runtime.move_seq == s.own_move;
}

// Positions come from start, target and elapsed time, never from the last step, so late steps add
// no drift. Example: secs 0.5 and 250 ms elapsed gives t = 0.5; ease_out turns that into 0.75,
// placing the window three quarters of the way.
void tick(const std::shared_ptr<Shared>& s) {
  // A window closed under the move ends it where it is.
  if (!still_current(*s) || !s->app.platform.windows.exists(kPetLabel)) return finish(s, false);
  const std::int64_t now = s->app.runtime.monotonic_ms();
  const double t = std::min(static_cast<double>(now - s->start_ms) / 1000.0 / s->secs, 1.0);
  const double e = ease(s->easing, t);
  (void)set_window_position(s->app, kPetLabel,
                            {s->start.x + (s->target.x - s->start.x) * e, s->start.y + (s->target.y - s->start.y) * e});
  if (t >= 1.0) return finish(s, true);
  // The next step on the 16 ms grid from the start; steps missed while late are skipped.
  s->ticks = std::max(s->ticks + 1, (now - s->start_ms) / kMoveTick.count() + 1);
  const std::int64_t due = s->start_ms + s->ticks * kMoveTick.count();
  // A due time already past is clamped to a zero delay rather than a negative one.
  s->app.runtime.after(platform::Duration(std::max<std::int64_t>(due - now, 0)), [s] { tick(s); });
}

void begin(const std::shared_ptr<Shared>& s) {
  App& app = s->app;
  if (!app.platform.windows.exists(kPetLabel)) return finish(s, false);
  const double n = window_scale(app);
  auto position = app.platform.windows.outer_position(kPetLabel);
  if (!position) return finish(s, false);
  // Outer position divided by the scale factor, the same units pet_window_position_text reports.
  s->start = {position->x / n, position->y / n};
  AppState* state = app.state();
  if (state == nullptr) return finish(s, false);
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // A stale chase ends here, before numbering, so it cannot bump move_seq and make the current
    // chase's move stale.
    if (rt.chase_seq != s->chase_id) return finish(s, false);
    // A move numbered when it was asked for starts only if no later one was asked for meanwhile.
    if (s->own_move == 0) s->own_move = ++rt.move_seq;
    if (rt.move_seq != s->own_move) return finish(s, false);
  }
  // The negated comparison also sends a NaN duration to the jump. Example: secs 0.02 or less sets
  // the target directly and counts as reached.
  if (!(s->secs > kJumpAtMost)) {
    (void)set_window_position(app, kPetLabel, {s->target.x, s->target.y});
    return finish(s, true);
  }
  // The clock starts only after the checks. The first tick runs at once with t near 0.
  s->start_ms = app.runtime.monotonic_ms();
  tick(s);
}

// Returns a copy, so callers read the plan without holding runtime_mutex.
std::optional<ChasePlan> plan_copy(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return std::nullopt;
  std::lock_guard lock(state->runtime_mutex);
  return state->runtime.chase_plan;
}

// llround has no defined result for NaN or infinity, so those print as 0.
long long whole(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

// The number of a move asked for now, in the order of the page's cues (the moves' tasks start on
// workers in any order); 0 when the chase is no longer the current one.
std::uint64_t claim_move(App& app, std::uint64_t chase_id) {
  AppState* state = app.state();
  if (state == nullptr) return 0;
  std::lock_guard lock(state->runtime_mutex);
  RuntimeState& rt = state->runtime;
  return rt.chase_seq == chase_id ? ++rt.move_seq : 0;
}

platform::Task pounce_task(App& app, std::uint64_t chase_id, std::uint64_t move_no, Point run_point, double run_secs) {
  PetWindowMove move(app, chase_id, run_point, run_secs, Easing::linear, move_no);
  const bool reached = co_await move;
  // Only a run that arrived sends "pounce"; a stopped run sends nothing.
  if (reached) emit_pet(app, pet_order("pounce"));
}

platform::Task walk_to_target_task(App& app, std::uint64_t chase_id, std::uint64_t move_no, Point pounce_point,
                                   double dur) {
  // Example: a takeoff cue with dur 0.05 still moves over kShortestRise (0.12 s).
  PetWindowMove move(app, chase_id, pounce_point, std::max(dur, kShortestRise), Easing::ease_out, move_no);
  co_await move;
}

// Takes the plan by value so it outlives the cue that spawned it.
platform::Task landing_task(App& app, ChasePlan plan, std::uint64_t move_no, double dur) {
  PetWindowMove move(app, plan.chase_id, plan.run_point, std::max(dur, kShortestRise), Easing::ease_in, move_no);
  const bool reached = co_await move;
  if (!reached) co_return;
  bool queued = false;
  {
    AppState* state = app.state();
    if (state == nullptr) co_return;
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    if (rt.chase_seq != plan.chase_id) co_return;
    // This handshake with pounce_cue "end" runs under the same lock, so whichever of the two comes
    // second calls run_home. An end cue before landing sets home_queued, which is read here. A
    // landing first sets chase_landed, which the end cue reads.
    rt.chase_landed = true;
    queued = rt.home_queued;
  }
  app.log.append(fmt::format("chase: landed at {} (queued home={})", pet_window_position_text(app), queued));
  if (queued) run_home(app, plan);
}

platform::Task end_chase_task(App& app, std::uint64_t chase_id, std::uint64_t move_no, Point home, double run_secs) {
  PetWindowMove move(app, chase_id, home, run_secs, Easing::linear, move_no);
  const bool reached = co_await move;
  if (!reached) co_return;
  emit_pet(app, pet_order("end-chase"));
  emit_pet(app, pet_order("countdown-hide"));
  bool stare_over = false;
  if (AppState* state = app.state()) {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    if (rt.chase_seq == chase_id) rt.chase_plan.reset();
    // Home before the tabs of the hit are closed: the closer's end re-arms the guard, so that the
    // tabs still open meanwhile do not count towards a new alarm.
    if (!rt.chase_closing) {
      rt.stare_active = false;
      rt.accumulated = 0.0;
      rt.site_open = false;
      rt.armed = true;
      stare_over = true;
    }
  }
  // Called after the lock is released: apply_deferred_pick locks runtime_mutex itself.
  if (stare_over) apply_deferred_pick(app);
  refresh_tray(app);
  app.log.append("chase: home");
}

}  // namespace

// Shared's remaining fields start empty: start, start_ms 0, ticks 0, reached false, no handle.
// move_no becomes own_move.
PetWindowMove::PetWindowMove(App& app, std::uint64_t chase_id, Point target, double secs, Easing easing,
                             std::uint64_t move_no)
    : shared_(std::make_shared<Shared>(Shared{app, chase_id, target, secs, easing, {}, move_no, 0, 0, false, {}})) {}

// await_ready is false, so the coroutine suspends every time. The handle is stored before begin is
// spawned, so the worker can resume it.
void PetWindowMove::await_suspend(std::coroutine_handle<> handle) {
  shared_->handle = handle;
  shared_->app.runtime.spawn([s = shared_] { begin(s); });
}

bool PetWindowMove::await_resume() const noexcept { return shared_->reached; }

void spawn_pounce_task(App& app, std::uint64_t chase_id, Point run_point, double run_secs) {
  // The number is claimed on the calling thread, in cue order, before the task starts on a worker.
  // A 0 claim means the chase is stale; begin then ends the move on its chase check. app is
  // captured by reference, everything else by value.
  const std::uint64_t m = claim_move(app, chase_id);
  app.runtime.spawn([&app, chase_id, m, run_point, run_secs] { pounce_task(app, chase_id, m, run_point, run_secs); });
}
void spawn_walk_to_target_task(App& app, std::uint64_t chase_id, Point pounce_point, double dur) {
  const std::uint64_t m = claim_move(app, chase_id);
  app.runtime.spawn([&app, chase_id, m, pounce_point, dur] { walk_to_target_task(app, chase_id, m, pounce_point, dur); });
}
void spawn_landing_task(App& app, ChasePlan plan, double dur) {
  const std::uint64_t m = claim_move(app, plan.chase_id);
  app.runtime.spawn([&app, plan = std::move(plan), m, dur]() mutable { landing_task(app, std::move(plan), m, dur); });
}
void spawn_end_chase_task(App& app, std::uint64_t chase_id, Point home, double run_secs) {
  const std::uint64_t m = claim_move(app, chase_id);
  app.runtime.spawn([&app, chase_id, m, home, run_secs] { end_chase_task(app, chase_id, m, home, run_secs); });
}

// The pending departure is taken and cleared in one locked step, so a second onset finds none and
// is only logged. A departure whose chase differs from the plan's is dropped without a log.
void run_onset(App& app, const std::string& reason) {
  AppState* state = app.state();
  if (state == nullptr) return;
  PendingDeparture departure;
  std::optional<ChasePlan> plan;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    departure = rt.pending_departure;
    rt.pending_departure.kind = DepartureKind::none;
    plan = rt.chase_plan;
  }
  if (departure.kind == DepartureKind::none) {
    app.log.append(fmt::format("chase: run_onset({}) with no departure pending \u2014 ignored", reason));
    return;
  }
  if (!plan || departure.chase_id != plan->chase_id) return;
  const bool out = departure.kind == DepartureKind::to_target;
  app.log.append(
      fmt::format("chase: run onset ({}) \u2192 window departs {}", reason, out ? "to target" : "home"));
  if (out) {
    spawn_pounce_task(app, plan->chase_id, plan->run_point, plan->run_secs);
  } else {
    spawn_end_chase_task(app, plan->chase_id, plan->home, plan->run_secs);
  }
}

// Cues that arrive with no plan are ignored. A returned plan implies state() was non-null, which
// the dereference below relies on.
void pounce_cue(App& app, const std::string& name, double dur) {
  const std::optional<ChasePlan> plan = plan_copy(app);
  if (!plan) return;
  AppState& state = *app.state();
  app.log.append(fmt::format("chase: cue {} dur={:.2f}s", name, dur));
  if (name == "takeoff") {
    spawn_walk_to_target_task(app, plan->chase_id, plan->pounce_point, dur);
  } else if (name == "hit") {
    // The landing claims its move number before the tabs start closing. close_tabs_at_hit is
    // called with no mutex held.
    spawn_landing_task(app, *plan, dur);
    app.hooks.close_tabs_at_hit(plan->chase_id, plan->config);
  } else if (name == "landing") {
    bool landed = false;
    {
      std::lock_guard lock(state.runtime_mutex);
      landed = state.runtime.chase_landed;
    }
    app.log.append(fmt::format("chase: landing frame (window landed={})", landed));
  } else if (name == "end") {
    bool landed = false;
    {
      std::lock_guard lock(state.runtime_mutex);
      landed = state.runtime.chase_landed;
      // If the window has not landed yet, home is queued for landing_task to run.
      if (!landed) state.runtime.home_queued = true;
    }
    if (landed) run_home(app, *plan);
  }
}

// Sets the departure only for the current chase; run_onset then runs the window home. run_order is
// given whether the run point lies right of home.
void run_home(App& app, const ChasePlan& plan) {
  app.log.append(fmt::format("chase: run home from {} \u2192 ({},{})", pet_window_position_text(app),
                             whole(plan.home.x), whole(plan.home.y)));
  if (AppState* state = app.state()) {
    std::lock_guard lock(state->runtime_mutex);
    if (state->runtime.chase_seq == plan.chase_id) {
      state->runtime.pending_departure = {plan.chase_id, DepartureKind::home};
    }
  }
  emit_pet(app, run_order(plan.run_point.x > plan.home.x));
}

std::string pet_window_position_text(App& app) {
  // A missing window or an unreadable position gives "(?,?)".
  if (!app.platform.windows.exists(kPetLabel)) return "(?,?)";
  const double n = window_scale(app);
  auto position = app.platform.windows.outer_position(kPetLabel);
  if (!position) return "(?,?)";
  return fmt::format("({},{})", whole(position->x / n), whole(position->y / n));
}

}  // namespace wimbler
