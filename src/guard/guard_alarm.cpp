/*
 * Turns a guard alarm into the pet's stare and countdown. raise_guard_alarm reads the pet phase
 * under the RuntimeState mutex and then either calls the pet back with the alarm parked, starts
 * the stare at once for a sleeping pet, or parks the alarm for a busy pet. begin_stare records the
 * stare's rules and sends the stare orders. on_countdown_fired takes the stored rules and phase
 * and hands them to spawn_chase_task. Each lock is released before any order, log line or task
 * goes out.
 */
#include "guard/guard_alarm.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "guard/countdown_end.hpp"
#include "guard/log_lists.hpp"
#include "app/pet_orders.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

void raise_guard_alarm(App& app, const std::vector<std::string>& rules, std::uint32_t threshold, bool test) {
  AppState* state = app.state();
  if (state == nullptr) return;
  PendingAlarm alarm{rules, threshold, test};
  PetPhase phase = Phase::Off;
  {
    std::lock_guard lock(state->runtime_mutex);
    phase = state->runtime.phase;
    // Off and busy phases park the alarm, overwriting any older one; Sleep parks nothing because
    // its stare starts right away.
    if (phase == Phase::Off) {
      state->runtime.pending_alarm = alarm;
      state->runtime.pet_wanted = true;
      state->runtime.return_pending = false;  // the pet comes now, not at its planned return
    } else if (phase != Phase::Sleep) {
      state->runtime.pending_alarm = alarm;
    }
  }
  if (phase == Phase::Off) {
    app.hooks.show_pet_window();
    emit_pet(app, pet_order("start"));
  } else if (phase == Phase::Sleep) {
    begin_stare(app, rules, threshold, test);
  }
}

void begin_stare(App& app, const std::vector<std::string>& rules, std::uint32_t threshold, bool test) {
  AppState* state = app.state();
  if (state == nullptr) return;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // Checked and set in one locked step, so of two racing calls only one sends the stare orders.
    if (rt.stare_active) return;
    rt.stare_active = true;
    rt.stare_rules = rules;
    rt.test_run = test;
    rt.threshold = threshold;
  }
  const std::uint32_t countdown =
      test ? kTestCountdownSecs : std::min(settings_snapshot(*state).guard.countdown, kCountdownLimit);
  app.log.append(fmt::format("guard: stare begin rules={} test={} countdown={}s", quoted_list(rules), test, countdown));
  app.hooks.raise_pet_window();  // above an open settings window, which would hide the stare
  emit_pet(app, pet_order("bubble-hide"));
  emit_pet(app, stare_order(std::nullopt, false));  // no bark limit: the pet barks until the countdown ends
  spawn_stare_notice_task(app);
  refresh_tray(app);
}

void spawn_stare_notice_task(App& app) { notice_after_stare(app, kStareNoticeDelay); }

void delayed_stare_task(App& app, PendingAlarm alarm) {
  // The alarm is moved into the timer callback; app is held by reference until the callback fires.
  app.runtime.after(kDelayedStareDelay, [&app, alarm = std::move(alarm)] {
    begin_stare(app, alarm.rules, alarm.threshold, alarm.test);
  });
}

void on_countdown_fired(App& app, bool tapped) {
  AppState* state = app.state();
  if (state == nullptr) return;
  bool test = false;
  std::vector<std::string> rules;
  PetPhase phase = Phase::Off;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    // Checked and cleared in one locked step, so a tap and the countdown's own end cannot both
    // start the countdown's end.
    if (!rt.countdown_active) return;
    rt.countdown_active = false;  // the stare stays on until the close or the chase is over
    test = rt.test_run;
    rules = rt.stare_rules;
    phase = rt.phase;
  }
  refresh_tray(app);
  app.log.append(fmt::format("guard: countdown fired now={} test={} phase={}", tapped, test, phase_name(phase)));
  // Rules and phase are the values read under the lock, so later phase changes do not alter this
  // countdown's end.
  spawn_chase_task(app, std::move(rules), phase, tapped, test);
}

}  // namespace wimbler
