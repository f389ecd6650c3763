#include "reminders/reminder_schedule.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <utility>

#include "base/local_time.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kDayU = static_cast<std::uint64_t>(kReminderDay);

// More than any real time zone needs to get from a weekend day to a weekday in 86,400 s steps (at most
// three); only a guard against a pathological zone rule.
constexpr int kMaxWeekendSteps = 16;

// Weekday (0 = Sunday) of an instant in UTC, by floor division; 1970-01-01 was a Thursday.
int utc_weekday(std::int64_t t) {
  std::int64_t days = t / kReminderDay;
  if (t % kReminderDay < 0) --days;
  return static_cast<int>(((days % 7) + 7 + 4) % 7);
}

std::optional<std::array<int, 3>> local_date(std::int64_t t) {
  const std::optional<LocalTime> lt = try_local_time_at(t);
  if (!lt) return std::nullopt;
  return std::array<int, 3>{lt->year, lt->month, lt->day};
}

// Both instants on the same local date; false when either lies outside the local calendar.
bool same_local_date(std::int64_t a, std::int64_t b) {
  const auto da = local_date(a);
  const auto db = local_date(b);
  return da && db && *da == *db;
}

}  // namespace

Reminder new_reminder(std::string message, std::int64_t fire_at, Repeat repeat, const Uuid& id) {
  Reminder r;
  r.id = uuid_hex(id);
  r.message = std::move(message);
  r.fire_at = fire_at;
  r.repeat = repeat;
  r.enabled = true;
  r.last_fired.reset();
  r.health = false;
  r.icon.reset();
  return r;
}

Reminder new_reminder(std::string message, std::int64_t fire_at, Repeat repeat,
                      const std::function<Uuid()>& fresh_uuid) {
  return new_reminder(std::move(message), fire_at, repeat, fresh_uuid());
}

bool falls_on_local_weekend(std::int64_t unix_seconds) {
  const std::optional<LocalTime> lt = try_local_time_at(unix_seconds);
  const int weekday = lt ? lt->weekday : utc_weekday(unix_seconds);
  return weekday == 0 || weekday == 6;
}

std::int64_t next_fire_time(std::int64_t fire_at, Repeat repeat, std::int64_t now) {
  std::int64_t t = fire_at;
  if (t <= now) {
    if (now == kMax) return kMax;  // nothing lies after now
    // The smallest k with fire_at + k × day > now. The gap is at most 2^64 - 2, so it fits unsigned.
    const std::uint64_t gap = static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(fire_at);
    const std::uint64_t steps = gap / kDayU + 1;
    const std::uint64_t headroom = static_cast<std::uint64_t>(kMax) - static_cast<std::uint64_t>(fire_at);
    if (steps > headroom / kDayU) return kMax;
    // Modular unsigned sum; the true value lies in range, so the conversion back is exact.
    t = static_cast<std::int64_t>(static_cast<std::uint64_t>(fire_at) + steps * kDayU);
  }
  if (repeat != Repeat::weekdays) return t;
  for (int i = 0; i < kMaxWeekendSteps && falls_on_local_weekend(t); ++i) {
    if (t > kMax - kReminderDay) return kMax;
    t += kReminderDay;
  }
  return t;
}

void add_reminder_sorted(AppState& state, Reminder reminder, LogFile& log) {
  {
    std::lock_guard lock(state.settings_mutex);
    std::vector<Reminder>& list = state.settings.reminders;
    list.push_back(std::move(reminder));
    std::stable_sort(list.begin(), list.end(),
                     [](const Reminder& a, const Reminder& b) { return a.fire_at < b.fire_at; });
  }
  save_settings(state, log);
}

ReminderScanPlan plan_reminder_scan(const std::vector<Reminder>& snapshot, std::int64_t now) {
  ReminderScanPlan plan;
  for (const Reminder& r : snapshot) {
    std::int64_t fire_at = r.fire_at;
    std::optional<std::int64_t> last_fired = r.last_fired;
    bool touched = false;
    if (r.enabled && r.fire_at <= now) {
      if (r.repeat == Repeat::weekdays && falls_on_local_weekend(r.fire_at)) {
        // Not rung on a weekend; moved to the next weekday occurrence after now.
        fire_at = next_fire_time(r.fire_at, Repeat::weekdays, now);
        touched = true;
      } else if (r.last_fired && same_local_date(*r.last_fired, r.fire_at)) {
        // Already rang on this date: no ring, but a repeating one moves on.
        if (r.repeat != Repeat::once) {
          fire_at = next_fire_time(r.fire_at, r.repeat, now);
          touched = true;
        }
      } else {
        plan.rung.push_back(r);  // as it came due
        last_fired = now;
        if (r.repeat != Repeat::once) fire_at = next_fire_time(r.fire_at, r.repeat, now);
        touched = true;
      }
    }
    const bool remove = r.repeat == Repeat::once && last_fired.has_value();
    if (touched || remove) plan.changes.push_back(ReminderChange{r.id, r.fire_at, remove, fire_at, last_fired});
  }
  return plan;
}

void apply_reminder_changes(std::vector<Reminder>& stored, const std::vector<ReminderChange>& changes) {
  if (changes.empty()) return;
  std::vector<char> taken(stored.size(), 0);
  std::vector<char> drop(stored.size(), 0);
  for (const ReminderChange& c : changes) {
    for (std::size_t i = 0; i < stored.size(); ++i) {
      if (taken[i] || stored[i].id != c.id || stored[i].fire_at != c.seen_fire_at) continue;
      taken[i] = 1;
      if (c.remove) {
        drop[i] = 1;
      } else {
        stored[i].fire_at = c.fire_at;
        stored[i].last_fired = c.last_fired;
      }
      break;
    }
  }
  std::size_t out = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (drop[i]) continue;
    if (out != i) stored[out] = std::move(stored[i]);
    ++out;
  }
  stored.resize(out);
}

std::vector<Reminder> scan_reminders(AppState& state, std::int64_t now, LogFile& log) {
  const Settings snapshot = settings_snapshot(state);
  ReminderScanPlan plan = plan_reminder_scan(snapshot.reminders, now);
  if (plan.changed()) {
    {
      std::lock_guard lock(state.settings_mutex);
      apply_reminder_changes(state.settings.reminders, plan.changes);
    }
    save_settings(state, log);
  }
  return std::move(plan.rung);
}

std::function<std::vector<Reminder>(AppState&, std::int64_t)> reminder_scan_action(LogFile& log) {
  return [&log](AppState& state, std::int64_t now) { return scan_reminders(state, now, log); };
}

}  // namespace wimbler
