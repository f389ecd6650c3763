#pragma once
// Reminder records and their scheduling: creating a reminder,
// the next occurrence of a repeating one, the time-ordered insert, and the scan that the main loop runs
// every 15 s to ring the due reminders, move the repeating ones on and drop the fired one-off ones.
//
// Pure logic over AppState: no App handle, no platform. Local dates and weekdays are those of the
// machine's time zone (TZ, /etc/localtime) at the instant in question.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/uuid.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"
#include "state/settings.hpp"

namespace wimbler {

inline constexpr std::int64_t kReminderDay = 86'400;

// Reminder::new: a fresh record with the given id bytes (written as their 32 lowercase hexadecimal
// digits, as given), enabled, never fired, not a health nudge, no icon.
Reminder new_reminder(std::string message, std::int64_t fire_at, Repeat repeat, const Uuid& id);
// The same, the id drawn from the source once (pass uuid_v4 in the program, a fixed source in tests).
Reminder new_reminder(std::string message, std::int64_t fire_at, Repeat repeat,
                      const std::function<Uuid()>& fresh_uuid);

// The next occurrence: the first t = fire_at + k × 86,400 (k ≥ 0) with t > now and, for weekdays, t on
// a local Monday to Friday; `fire_at` itself when it already qualifies. The repeat kind matters only
// for the weekday rule (once and daily step alike). Computed by division, then at most a few more days
// for the weekday rule. Saturates: when no such t fits in 64 bits (now near INT64_MAX), INT64_MAX.
// Instants too far out for the local calendar take their weekday from UTC.
std::int64_t next_fire_time(std::int64_t fire_at, Repeat repeat, std::int64_t now);

// True when the instant falls on a local Saturday or Sunday (UTC for instants outside the calendar).
bool falls_on_local_weekend(std::int64_t unix_seconds);

// Appends the reminder to the stored list, re-sorts the list by fire_at (stable: the new one goes after
// those with the same time) and saves. Takes the settings mutex, then saves with it released.
void add_reminder_sorted(AppState& state, Reminder reminder, LogFile& log);

// What the scan does to one stored reminder, found again by id. `seen_fire_at` is the fire_at the
// scan planned from; the change applies only to a stored record that still has it.
struct ReminderChange {
  std::string id;
  std::int64_t seen_fire_at = 0;
  bool remove = false;                       // a fired one-off reminder
  std::int64_t fire_at = 0;                  // the new fire_at (unless removed)
  std::optional<std::int64_t> last_fired;    // the new last_fired (unless removed)
  bool operator==(const ReminderChange&) const = default;
};

struct ReminderScanPlan {
  std::vector<Reminder> rung;             // copies as they came due (fire_at, last_fired before the ring)
  std::vector<ReminderChange> changes;    // in list order; empty when the list has not changed
  bool changed() const { return !changes.empty(); }
};

// Steps 3 and 4 of the scan over a snapshot of the stored list, at `now`:
// - a disabled reminder, or one not yet due, is left alone;
// - a due weekdays reminder whose fire_at is on a local weekend does not ring and moves on;
// - a due reminder that last rang on the local date of its fire_at does not ring; a repeating one
//   moves on (otherwise it would be due at every scan and never ring again);
// - any other due reminder rings: last_fired := now, a repeating one moves on;
// - every one-off reminder with last_fired set is removed.
// "Moves on" is fire_at := next_fire_time(fire_at, repeat, now).
ReminderScanPlan plan_reminder_scan(const std::vector<Reminder>& snapshot, std::int64_t now);

// Applies the changes onto the list as it is stored now, by id: each change goes to the first stored
// reminder with its id and its seen fire_at that no earlier change took. A reminder that was removed
// meanwhile stays removed (its change is dropped), one that was added is untouched, and everything the
// scan does not change (enabled, message, ...) keeps its stored value. The stored order is kept.
void apply_reminder_changes(std::vector<Reminder>& stored, const std::vector<ReminderChange>& changes);

// The scan (steps 2 to 5), called by the main loop's tick while it holds the RuntimeState mutex; the
// caller has already checked and moved next_reminder_scan. Takes a settings snapshot, plans, applies
// the changes by id under the settings mutex, releases it and saves (only when something changed).
// Returns the reminders rung, in list order, for the tick's ring list (test false).
std::vector<Reminder> scan_reminders(AppState& state, std::int64_t now, LogFile& log);

// The scan in the form MainLoopActions::scan_reminders takes. The log must outlive the function.
std::function<std::vector<Reminder>(AppState&, std::int64_t)> reminder_scan_action(LogFile& log);

}  // namespace wimbler
