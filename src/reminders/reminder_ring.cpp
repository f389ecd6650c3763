#include "reminders/reminder_ring.hpp"

#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "base/utf8.hpp"
#include "app/pet_orders.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

enum class RingDecision { Rings, Waits, WaitsForThePet };

}  // namespace

std::string reminder_ring_log_line(const Reminder& reminder, bool test) {
  return std::string("reminder: sequence + bubble ") + (test ? "(test) " : "") + "\"" +
         utf8_cut(reminder.message, kReminderLogChars) + "\"";
}

void fire_reminder(App& app, Reminder reminder, bool test) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const std::int64_t now = app.now();
  RingDecision decision = RingDecision::Waits;
  {
    std::lock_guard lock(state->runtime_mutex);
    RuntimeState& rt = state->runtime;
    rt.pet_wanted = true;
    rt.return_pending = false;
    const bool busy = rt.stare_active || rt.current_reminder.has_value() || rt.pending_alarm.has_value();
    if (!busy && rt.phase == Phase::Sleep) {
      decision = RingDecision::Rings;
      rt.current_reminder = reminder;
      rt.reminder_stare = true;
    } else {
      // Away, the pet is called back even while something else waits for it: the planned return was
      // just dropped, and a waiting alarm or card needs the pet on screen as much as this reminder.
      decision = rt.phase == Phase::Off ? RingDecision::WaitsForThePet : RingDecision::Waits;
      const std::int64_t due = now <= kMaxTime - kReminderRetryAfter ? now + kReminderRetryAfter : kMaxTime;
      rt.queued_reminders.push_back(QueuedReminder{std::move(reminder), due, test});
    }
  }

  if (decision == RingDecision::WaitsForThePet) {
    app.hooks.show_pet_window();
    emit_pet(app, pet_order("start"));
    return;
  }
  if (decision == RingDecision::Waits) return;

  app.hooks.raise_pet_window();  // above an open settings window, which would hide the stare
  emit_pet(app, pet_order("bubble-hide"));
  emit_pet(app, stare_order(kReminderBarkLimit, !reminder.health));  // a health nudge lies down without the flip
  spawn_reminder_notice_task(app);
  app.log.append(reminder_ring_log_line(reminder, test));
  refresh_tray(app);
}

void spawn_reminder_notice_task(App& app) { notice_after_stare(app, kReminderNoticeDelay); }

void mark_health_fired(AppState& state, std::int64_t now, LogFile& log) {
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.health.last_fired = now;
  }
  save_settings(state, log);
}

void reminder_done(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  std::optional<Reminder> shown;
  {
    std::lock_guard lock(state->runtime_mutex);
    shown = std::move(state->runtime.current_reminder);
    state->runtime.current_reminder.reset();
  }
  if (!shown) return;
  emit_pet(app, pet_order("reminder-hide"));
  if (shown->health) mark_health_fired(*state, app.now(), app.log);
  app.log.append("reminder: done id=" + shown->id.substr(0, 8));
  app.hooks.pet_freed();
  refresh_tray(app);
}

}  // namespace wimbler
