/*
 * Reacts to a phase reported by the pet page and builds the pet orders that go with it.
 * on_phase_changed first records the phase and makes its decisions under runtime_mutex: whether to
 * start a countdown, show a reminder card, start a waiting stare for a pending alarm, announce an
 * update, or plan or drop a walk or return. It then carries them out with the lock released,
 * taking settings_mutex and runtime_mutex again one at a time. The countdown is checked a second
 * time under the lock before it starts, because the state may have changed in between.
 */
#include "pet/phase_handling.hpp"

#include <algorithm>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "base/local_time.hpp"
#include "sites/site_catalogue.hpp"
#include "pet/pet_choice.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// The separator between names in captions: a middle dot with a space on each side.
constexpr const char* kDot = " \u00B7 ";

// An empty string when the fire time has no local time, so the card then shows no time.
std::string reminder_time_text(std::int64_t fire_at) {
  const auto local = try_local_time_at(fire_at);
  return local ? format_local(*local, "%-I:%M %p") : std::string();
}

}  // namespace

PetOrder reminder_card_order(const Reminder& reminder) {
  return reminder_order(reminder.message, reminder_time_text(reminder.fire_at), reminder.health, reminder.icon);
}

std::string countdown_caption(const std::vector<std::string>& names) {
  std::string out = "Closing ";
  // Example: five names give "Closing A · B · C +2", two give "Closing A · B", and none gives just
  // "Closing ".
  const std::size_t shown = std::min<std::size_t>(names.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += kDot;
    out += names[i];
  }
  if (names.size() > 3) out += fmt::format(" +{}", names.size() - 3);
  return out;
}

PetOrder guard_countdown_order(bool test_run, const std::vector<std::string>& rules, std::uint32_t threshold,
                               std::uint32_t countdown_setting) {
  // A test run always counts 5 and lists no rules, whatever the setting says.
  if (test_run) return countdown_order(5, "Test \u2014 nothing closes", "click to end now", {});
  // The setting is capped at kCountdownCap: 300 becomes 120, and 0 stays 0, which makes
  // on_phase_changed end the countdown at once.
  const std::int64_t total = std::min<std::int64_t>(countdown_setting, kCountdownCap);
  return countdown_order(total, countdown_caption(rule_display_names(rules)),
                         "open for " + duration_label(threshold) + kDot + "click to close now",
                         guard_rule_rows(rules, 3));
}

std::string update_announcement_text(const std::string& version) {
  return "Updated to " + version + " while you weren\u2019t looking \U0001F43E";
}

void on_phase_changed(App& app, const PetPhase& phase) {
  AppState* state = app.state();
  app.log.append("phase \u2192 " + std::string(phase_name(phase)));
  // The phase is logged even when there is no state yet; without state nothing else happens.
  if (state == nullptr) return;
  const std::int64_t now = app.now();

  // These carry the decisions out of the locked block, so that hooks, saving and emitting run
  // without runtime_mutex held.
  bool start_countdown = false;
  std::optional<Reminder> card;
  std::optional<PendingAlarm> alarm;
  std::optional<std::string> announce;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.phase = phase;
    if (phase == Phase::GuardBark) {
      // Only a stare under way with no countdown yet starts one, so a second bark during a
      // countdown does not restart it.
      start_countdown = rt.stare_active && !rt.countdown_active;
      // The flag is cleared so that each reminder stare shows its card only once.
      if (rt.reminder_stare) {
        rt.reminder_stare = false;
        card = rt.current_reminder;
      }
    } else if (phase == Phase::Sleep) {
      // The alarm is moved out and the slot reset, so the waiting stare is started once for it.
      alarm = std::move(rt.pending_alarm);
      rt.pending_alarm.reset();
      // Under the runtime lock: the settings mutex comes second. While an install is under way the
      // version it writes is not installed yet: the program that runs it announces it.
      if (!alarm && !rt.update_installing) announce = settings_snapshot(*state).update_announce;
      // A walk is planned only when none is wanted and no stare runs; its check time is now plus
      // kWalkDelayMin plus a random amount bounded by kWalkDelaySpread (1500 plus up to 1200).
      if (!rt.walk_wanted && !rt.stare_active) {
        rt.walk_wanted = true;
        rt.next_walk_check = now + kWalkDelayMin + static_cast<std::int64_t>(random_up_to(app.random, kWalkDelaySpread));
      }
    } else if (phase == Phase::Off) {
      // return_pending keeps a repeated Off phase from planning the return again.
      if (rt.pet_wanted && !rt.return_pending) {
        rt.return_pending = true;
        rt.return_at = now + kReturnDelayMin + static_cast<std::int64_t>(random_up_to(app.random, kReturnDelaySpread));
      }
    }
    // Every phase other than Sleep drops a planned walk, including an unknown one.
    if (phase != Phase::Sleep) rt.walk_wanted = false;
  }

  if (alarm) app.hooks.start_waiting_stare(*alarm);
  // When no alarm took over the sleep, a deferred pet pick is applied now.
  if (phase == Phase::Sleep && !alarm) apply_deferred_pick(app);

  // The stored announcement is cleared and saved before the bubble is emitted, so the version is
  // announced once.
  if (announce) {
    {
      std::lock_guard lock(state->settings_mutex);
      state->settings.update_announce.reset();
    }
    save_settings(*state, app.log);
    emit_pet(app, bubble_order(update_announcement_text(*announce), {{"ok", "Good dog"}}));
  }

  if (start_countdown) {
    const Settings settings = settings_snapshot(*state);
    std::optional<PetOrder> order;
    std::int64_t total = 0;
    {
      std::lock_guard lock(state->runtime_mutex);
      RuntimeState& rt = state->runtime;
      // Checked again under the lock, since the state may have changed after the first block; a
      // stare with no rules starts no countdown.
      if (rt.stare_active && !rt.countdown_active && !rt.stare_rules.empty()) {
        order = guard_countdown_order(rt.test_run, rt.stare_rules, rt.threshold, settings.guard.countdown);
        // The order's own "total" seeds countdown_remaining, so both carry the capped value.
        total = (*order)["total"].get<std::int64_t>();
        rt.countdown_active = true;
        rt.countdown_remaining = static_cast<std::int32_t>(total);
      }
    }
    if (order) {
      app.log.append(fmt::format("guard: countdown start {}s", total));
      emit_pet(app, *order);
      // A total of 0 (a countdown setting of 0) ends the countdown immediately after the order is
      // emitted.
      if (total == 0) app.hooks.end_countdown_at_once();
      refresh_tray(app);
    }
  }

  if (card) {
    // The "tv-hide" order goes out before the reminder card.
    emit_pet(app, pet_order("tv-hide"));
    emit_pet(app, reminder_card_order(*card));
  }

  // In Sleep and StareOut the page is also asked to place the reminder card.
  if (phase == Phase::Sleep || phase == Phase::StareOut) emit_pet(app, pet_order("reminder-place"));

  // The tray is refreshed for every phase, even after the countdown's own refresh.
  refresh_tray(app);
}

}  // namespace wimbler
