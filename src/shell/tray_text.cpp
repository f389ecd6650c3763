/*
 * Builds the tray's texts from the guard settings and the live runtime state. guard_status_line
 * tests its cases in a fixed order and the first that fits decides the line. guard_status_text
 * takes the settings snapshot before it locks the runtime state, so it never holds both at once.
 * The reminder line picks the earliest enabled reminder and formats its local time and a shortened
 * message.
 */
#include "shell/tray_text.hpp"

#include <algorithm>
#include <limits>

#include "base/local_time.hpp"
#include "base/saturate.hpp"
#include "base/utf8.hpp"
#include "state/guard_threshold.hpp"
#include "sites/site_catalogue.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// Splits whole seconds into minutes and a seconds part padded to two digits, so 125 gives "2:05"
// and 600 gives "10:00".
std::string minutes_seconds(std::int64_t s) {
  const std::int64_t sec = s % 60;
  return std::to_string(s / 60) + ":" + (sec < 10 ? "0" : "") + std::to_string(sec);
}

}  // namespace

std::string guard_status_line(const GuardConfig& guard, const RuntimeState& rt) {
  if (!guard.enabled) return "Guard off";
  // The order of these tests matters: a disabled guard hides everything else, and a bark or
  // countdown in progress outranks the open-TV and away cases below.
  if (!rt.armed || rt.stare_active) return "Barking / countdown running";
  if (rt.tv_open && !rt.current_site) return "YouTube paused while the puppy\u2019s TV is open";
  const std::int64_t kept = saturating_i64(rt.accumulated);
  if (!rt.current_site) {
    if (rt.accumulated > 0) return "Away \u2014 " + minutes_seconds(kept) + " kept (resets after 90 s)";
    if (rt.last_error) return "Watching \u2014 " + *rt.last_error;
    if (rt.browser_running) return "Watching \u2014 no guarded site is open";
    return "Idle \u2014 no supported browser is running";
  }
  // The time left is the threshold minus the kept seconds, floored at zero. With a cap of 600 and
  // 590 s kept, the line reads "barks in 0:10". With 700 kept, the result is -100, which the floor
  // turns into "0:00".
  const std::int64_t cap = guard_threshold(guard);
  std::int64_t left = kept >= 0 ? cap - kept : cap;  // a negative count never adds time
  if (left < 1) left = 0;
  return rule_display_name(*rt.current_site) + " open (" + std::to_string(rt.tabs) + " tabs) \u00b7 barks in " +
         minutes_seconds(left);
}

std::string guard_status_text(const AppState& state) {
  const Settings settings = settings_snapshot(state);
  std::lock_guard lock(state.runtime_mutex);
  return guard_status_line(settings.guard, state.runtime);
}

std::string tray_tooltip(const std::string& status) { return "Lumo Kest \u2014 " + status; }

std::string next_reminder_line(const std::vector<Reminder>& reminders) {
  const Reminder* next = nullptr;
  for (const Reminder& r : reminders) {
    // The strict less-than keeps the earlier reminder when fire times tie.
    if (r.enabled && (next == nullptr || r.fire_at < next->fire_at)) next = &r;
  }
  if (next == nullptr) return "No reminders set";
  std::string when;
  // When the fire time has no local time, `when` stays empty and the line still shows the
  // separator and the message.
  if (auto t = try_local_time_at(next->fire_at)) when = format_local(*t, "%b %-d %-I:%M %p");
  return "Next: " + when + " \u00b7 " + utf8_cut(next->message, 28);
}

}  // namespace wimbler
