/*
 * Carries the page's reminder and health commands into the shared settings and the ring code.
 * remove, toggle and set_health change AppState's settings under settings_mutex, then save them
 * and refresh the tray. ring_now and nudge_now build a one-off reminder stamped now and pass it to
 * fire_reminder as a test. reminder_commands binds each function to a command name and its named
 * arguments.
 */
#include "reminders/reminder_commands.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "app/usage_stats.hpp"
#include "base/unicode_space.hpp"
#include "reminders/health_nudges.hpp"
#include "reminders/reminder_ring.hpp"
#include "reminders/reminder_schedule.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

// The message is trimmed first, so one of only spaces fails.
CommandResult add_reminder(App& app, AppState& state, const std::string& message, std::int64_t fire_at,
                           const std::string& repeat) {
  const std::string_view trimmed = trim_unicode_space(message);
  if (trimmed.empty()) return fail("Type a message first.");
  // Only the two exact names repeat; any other text is a one-off reminder.
  const Repeat kind = repeat == "daily" ? Repeat::daily : repeat == "weekdays" ? Repeat::weekdays : Repeat::once;
  Reminder reminder = new_reminder(std::string(trimmed), fire_at, kind, app.random.uuid());
  const std::int64_t now = app.now();
  // A time at or before now fails a one-off, while a repeating reminder takes the time
  // next_fire_time gives from now.
  if (fire_at <= now) {
    if (kind == Repeat::once) return fail("That time has already passed.");
    reminder.fire_at = next_fire_time(fire_at, kind, now);
  }
  // The reply is built before the reminder is moved into the list, so it carries the possibly
  // moved fire time.
  nlohmann::json reply = reminder_to_json(reminder);
  add_reminder_sorted(state, std::move(reminder), app.log);
  // The event records the repeat text as sent, not the kind it was read as.
  if (app.stats) track_event(*app.stats, state, "reminder_created", repeat, state.version);
  refresh_tray(app);
  return reply;
}

// Every entry with this id goes; an unknown id removes nothing, yet the settings are still saved
// and the tray refreshed.
void remove_reminder(App& app, AppState& state, const std::string& id) {
  {
    std::lock_guard lock(state.settings_mutex);
    std::erase_if(state.settings.reminders, [&](const Reminder& r) { return r.id == id; });
  }
  save_settings(state, app.log);
  refresh_tray(app);
}

void toggle_reminder(App& app, AppState& state, const std::string& id, bool enabled) {
  {
    std::lock_guard lock(state.settings_mutex);
    auto& list = state.settings.reminders;
    // Only the first entry with the id changes; an unknown id still saves.
    const auto it = std::find_if(list.begin(), list.end(), [&](const Reminder& r) { return r.id == id; });
    if (it != list.end()) it->enabled = enabled;
  }
  save_settings(state, app.log);
  refresh_tray(app);
}

void ring_now(App& app, const std::string& message) {
  const std::string_view trimmed = trim_unicode_space(message);
  // A blank message rings the default sample text, and test makes the log line say "(test)".
  const std::string text = trimmed.empty() ? std::string(kRingNowDefaultMessage) : std::string(trimmed);
  fire_reminder(app, new_reminder(text, app.now(), Repeat::once, app.random.uuid()), true);
}

void set_health(App& app, AppState& state, bool enabled, std::uint32_t interval) {
  // Out-of-range intervals are pulled in, not refused: 5 is stored as 15 and 240 as 180. The log
  // line shows the stored value.
  const std::uint32_t stored = std::clamp(interval, kHealthIntervalMin, kHealthIntervalMax);
  {
    std::lock_guard lock(state.settings_mutex);
    state.settings.health.enabled = enabled;
    state.settings.health.interval = stored;
  }
  save_settings(state, app.log);
  app.log.append(fmt::format("health: enabled \u2192 {} interval={}", enabled, stored));
  refresh_tray(app);
}

void nudge_now(App& app) {
  AppState* state = app.state();
  if (state == nullptr) return;
  const std::int64_t now = app.now();
  // The nudge shown is the one at the index before the increment: index 7 picks 7 % 6 = 1, the
  // far-away look, and leaves 8.
  const std::uint32_t index = settings_snapshot(*state).health.index;
  {
    std::lock_guard lock(state->settings_mutex);
    ++state->settings.health.index;  // unsigned: wraps at its end, and the rotation goes on
    state->settings.health.last_fired = now;
  }
  save_settings(*state, app.log);
  const HealthNudge& row = HEALTH_NUDGES[index % HEALTH_NUDGES.size()];
  Reminder nudge = new_reminder(std::string(row.text), now, Repeat::once, app.random.uuid());
  // This flag makes fire_reminder stare without the flip, and reminder_done mark the health
  // settings fired.
  nudge.health = true;
  nudge.icon = std::string(row.emoji);
  fire_reminder(app, std::move(nudge), true);
}

CommandList reminder_commands() {
  using Text = std::string;
  // Argument names follow the order of the template types. with_state marks the handlers that
  // dereference c.state; the others reach state, if at all, through the app.
  CommandList list;
  list.push_back(command<Text, std::int64_t, Text>(
                     "add_reminder", {"message", "fireAt", "repeat"},
                     [](CommandContext& c, const Text& message, const std::int64_t& fire_at, const Text& repeat) {
                       return add_reminder(c.app, *c.state, message, fire_at, repeat);
                     })
                     .with_state());
  list.push_back(command<Text>("remove_reminder", {"id"}, [](CommandContext& c, const Text& id) {
                   remove_reminder(c.app, *c.state, id);
                 }).with_state());
  list.push_back(command<Text, bool>("toggle_reminder", {"id", "enabled"},
                                     [](CommandContext& c, const Text& id, const bool& enabled) {
                                       toggle_reminder(c.app, *c.state, id, enabled);
                                     })
                     .with_state());
  list.push_back(command<Text>("ring_now", {"message"}, [](CommandContext& c, const Text& message) {
    ring_now(c.app, message);
  }));
  list.push_back(command<bool, std::uint32_t>("set_health", {"enabled", "interval"},
                                              [](CommandContext& c, const bool& enabled, const std::uint32_t& interval) {
                                                set_health(c.app, *c.state, enabled, interval);
                                              })
                     .with_state());
  list.push_back(command<>("nudge_now", {}, [](CommandContext& c) { nudge_now(c.app); }));
  list.push_back(command<>("reminder_done", {}, [](CommandContext& c) { reminder_done(c.app); }));
  return list;
}

}  // namespace wimbler
