// The settings page's reminder and health commands through the program's command table: the reply,
// the stored list, the health settings and the log line of each call.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "root/composition.hpp"
#include "app/usage_stats.hpp"
#include "base/local_time.hpp"
#include "platform/fake/recording_http.hpp"
#include "pet/pet_window.hpp"
#include "reminders/health_nudges.hpp"
#include "reminders/reminder_commands.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"
#include "support/scoped_tz.hpp"

namespace wimbler {
namespace {

using test::utc;

// Drives the settings page's reminder and health commands through the program's command table on a
// pet fixture whose clock starts at kNow. Local time is pinned to UTC, so formatted times are
// predictable. A table of rows resets the stored reminders and health settings and deletes the
// settings file before each call. Each row then checks the reply, the stored list as one-line
// summaries, whether the file was written, the health state and the new log text. Further tests
// cover the usage event for a new reminder, the rotation of health nudges, and commands on an App
// that has no managed state.
const std::int64_t kNow = utc(2026, 3, 25, 12);  // Wednesday noon, UTC

// Only the given fields are set and the rest keep Reminder's defaults. The table's "on" summaries
// show that enabled starts true.
Reminder stored_reminder(const std::string& id, const std::string& message, std::int64_t fire_at, Repeat repeat) {
  Reminder r;
  r.id = id;
  r.message = message;
  r.fire_at = fire_at;
  r.repeat = repeat;
  return r;
}

// "Tea Thu 08:00 once on"
std::string summary(const Reminder& r) {
  // The weekday and hour come from local_time_at, so the text depends on the fixture's UTC time
  // zone.
  return r.message + " " + format_local(local_time_at(r.fire_at), "%a %H:%M") + " " + repeat_name(r.repeat) +
         (r.enabled ? " on" : " off");
}

class ReminderCommands : public test::PetFixture {
 protected:
  // The fixture clock is given kNow times 1000. The reminder times and kNow stay in the units that
  // utc returns.
  ReminderCommands() : PetFixture(kNow * 1000) {
    show_pet_window(app);
    // A visible window and a sleeping pet let ring_now and nudge_now ring at once instead of
    // queuing.
    rt().phase = Phase::Sleep;
  }
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const Reminder& r : settings_snapshot(state()).reminders) out.push_back(summary(r));
    return out;
  }
  std::string reply_text(const CommandResult& result) {
    // Success is shown as the JSON dump, for example "null", and failure as "error: " plus the
    // message. Both match the Row.reply strings.
    return result.ok() ? result.value().dump() : "error: " + result.error();
  }

  test::ScopedTz tz{"UTC"};
  const CommandTable table = program_commands();
};

TEST_F(ReminderCommands, Table) {
  using nlohmann::json;
  const std::vector<Reminder> initial = {stored_reminder("aaaaaaaa", "Walk", utc(2026, 3, 25, 18), Repeat::daily),
                                         stored_reminder("bbbbbbbb", "Tea", utc(2026, 3, 26, 8), Repeat::once)};
  // These are the summaries of initial. Rows that must leave the list alone expect exactly this.
  const std::vector<std::string> unchanged = {"Walk Wed 18:00 daily on", "Tea Thu 08:00 once on"};
  struct Row {
    const char* what;
    const char* command;
    json args;
    std::string reply;  // the reply's JSON text, "new" for the new reminder's object, or "error: ..."
    std::vector<std::string> stored;
    // True when this call wrote the settings file. The file is deleted before every call, so
    // existence alone shows it.
    bool saved;
    std::string health;  // "on 45": enabled and interval afterwards
    std::string log;     // a line the call wrote; empty: none
  };
  // This is 08:00 on the day before kNow, so any one-off at this time has already passed.
  const std::int64_t past = utc(2026, 3, 24, 8);
  // Every row starts from initial and the same health settings, so the order of rows does not
  // matter. Several worked cases follow. A daily reminder at yesterday's 08:00 lands on Thursday
  // 08:00 and sorts after Tea at the same time. A weekdays reminder from last Saturday skips
  // Wednesday 09:00, which is before noon, and lands on Thursday. The health interval is clamped
  // so that 5 becomes 15 and 500 becomes 180.
  const Row rows[] = {
      {"spaces fail first, even in the past", "add_reminder", {{"message", " \t\u3000 "}, {"fireAt", past}, {"repeat", "once"}},
       "error: Type a message first.", unchanged, false, "on 45", ""},
      {"a one-off for exactly now has passed", "add_reminder", {{"message", "Call"}, {"fireAt", kNow}, {"repeat", "once"}},
       "error: That time has already passed.", unchanged, false, "on 45", ""},
      {"trimmed and sorted in", "add_reminder", {{"message", "  Stretch\u3000"}, {"fireAt", utc(2026, 3, 25, 15)}, {"repeat", "once"}},
       "new", {"Stretch Wed 15:00 once on", "Walk Wed 18:00 daily on", "Tea Thu 08:00 once on"}, true, "on 45", ""},
      {"daily yesterday 08:00 moves to the next 08:00, after an equal time", "add_reminder",
       {{"message", "Pills"}, {"fireAt", past}, {"repeat", "daily"}},
       "new", {"Walk Wed 18:00 daily on", "Tea Thu 08:00 once on", "Pills Thu 08:00 daily on"}, true, "on 45", ""},
      {"weekdays last Saturday moves to the first weekday after now", "add_reminder",
       {{"message", "Standup"}, {"fireAt", utc(2026, 3, 21, 9)}, {"repeat", "weekdays"}},
       "new", {"Walk Wed 18:00 daily on", "Tea Thu 08:00 once on", "Standup Thu 09:00 weekdays on"}, true, "on 45", ""},
      {"a future Saturday stays as sent", "add_reminder",
       {{"message", "Standup"}, {"fireAt", utc(2026, 3, 28, 9)}, {"repeat", "weekdays"}},
       "new", {"Walk Wed 18:00 daily on", "Tea Thu 08:00 once on", "Standup Sat 09:00 weekdays on"}, true, "on 45", ""},
      {"Daily with a capital D is a one-off", "add_reminder", {{"message", "Bins"}, {"fireAt", utc(2026, 3, 27, 10)}, {"repeat", "Daily"}},
       "new", {"Walk Wed 18:00 daily on", "Tea Thu 08:00 once on", "Bins Fri 10:00 once on"}, true, "on 45", ""},
      {"remove", "remove_reminder", {{"id", "bbbbbbbb"}}, "null", {"Walk Wed 18:00 daily on"}, true, "on 45", ""},
      {"remove an unknown id still saves", "remove_reminder", {{"id", "cccccccc"}}, "null", unchanged, true, "on 45", ""},
      {"toggle off keeps the time", "toggle_reminder", {{"id", "aaaaaaaa"}, {"enabled", false}}, "null",
       {"Walk Wed 18:00 daily off", "Tea Thu 08:00 once on"}, true, "on 45", ""},
      {"toggle an unknown id still saves", "toggle_reminder", {{"id", "cccccccc"}, {"enabled", false}}, "null", unchanged, true,
       "on 45", ""},
      {"toggle with a text for enabled", "toggle_reminder", {{"id", "aaaaaaaa"}, {"enabled", "no"}},
       "error: invalid args `enabled` for command `toggle_reminder`: invalid type: string, expected a boolean", unchanged, false,
       "on 45", ""},
      {"ring_now with nothing rings the sample", "ring_now", {{"message", "  "}}, "null", unchanged, false, "on 45",
       "reminder: sequence + bubble (test) \"This is what a reminder looks like \U0001F43E\""},
      {"ring_now trims", "ring_now", {{"message", " Hello "}}, "null", unchanged, false, "on 45",
       "reminder: sequence + bubble (test) \"Hello\""},
      {"ring_now without a message", "ring_now", json::object(),
       "error: invalid args `message` for command `ring_now`: command ring_now missing required key message", unchanged, false,
       "on 45", ""},
      {"set_health 5 stores 15", "set_health", {{"enabled", true}, {"interval", 5u}}, "null", unchanged, true, "on 15",
       "health: enabled \u2192 true interval=15"},
      {"set_health 500 stores 180", "set_health", {{"enabled", false}, {"interval", 500u}}, "null", unchanged, true, "off 180",
       "health: enabled \u2192 false interval=180"},
      {"set_health in range", "set_health", {{"enabled", true}, {"interval", 60u}}, "null", unchanged, true, "on 60",
       "health: enabled \u2192 true interval=60"},
      {"set_health with a fraction", "set_health", {{"enabled", true}, {"interval", 1.5}}, "error", unchanged, false, "on 45", ""},
      {"set_health with a negative interval", "set_health", {{"enabled", true}, {"interval", -1}}, "error", unchanged, false,
       "on 45", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    {
      std::lock_guard lock(state().settings_mutex);
      settings().reminders = initial;
      settings().health.enabled = true;
      settings().health.interval = 45;
    }
    // Clearing the shown card and forcing sleep lets each ring_now row ring instead of queuing
    // behind an earlier one.
    rt().current_reminder.reset();
    rt().phase = Phase::Sleep;
    // After this call, the file's existence shows whether this call saved.
    std::filesystem::remove(state().settings_path);
    // Only log text written after this offset belongs to the row's call.
    const std::size_t log_before = log_text().size();

    const CommandResult result = test::invoke_now(table, &app, row.command, row.args, "settings");
    if (row.reply == "new") {
      ASSERT_TRUE(result.ok()) << result.error();
      const std::vector<Reminder> now_stored = settings_snapshot(state()).reminders;
      // The new reminder is the one whose id is neither of the two initial ids.
      const auto added = std::find_if(now_stored.begin(), now_stored.end(),
                                      [](const Reminder& r) { return r.id != "aaaaaaaa" && r.id != "bbbbbbbb"; });
      ASSERT_NE(added, now_stored.end());
      EXPECT_EQ(result.value(), reminder_to_json(*added));
      // Generated ids are 32 characters, unlike the 8-character ids of the fixtures.
      EXPECT_EQ(added->id.size(), 32u);
      EXPECT_TRUE(added->enabled && !added->last_fired && !added->health && !added->icon);
    } else if (row.reply == "error") {
      EXPECT_FALSE(result.ok());
    } else {
      EXPECT_EQ(reply_text(result), row.reply);
    }
    EXPECT_EQ(stored(), row.stored);
    EXPECT_EQ(std::filesystem::exists(state().settings_path), row.saved);
    if (row.saved) {
      // What was saved, read back from disk, must match the reminders held in memory.
      EXPECT_EQ(load_settings(state().settings_path).reminders, settings_snapshot(state()).reminders);
    }
    const HealthConfig h = settings_snapshot(state()).health;
    EXPECT_EQ((h.enabled ? "on " : "off ") + std::to_string(h.interval), row.health);
    const std::string written = log_text().substr(log_before);
    if (row.log.empty()) {
      // For rows with no log line, no reminder or health line may appear at all.
      EXPECT_EQ(written.find("reminder: "), std::string::npos) << written;
      EXPECT_EQ(written.find("health: "), std::string::npos) << written;
    } else {
      // Matching " | " before and a newline after forces the whole log message to match, not just
      // a prefix.
      EXPECT_NE(written.find(" | " + row.log + "\n"), std::string::npos) << written;
    }
  }
}

TEST_F(ReminderCommands, AddReportsTheRepeatTextAsSentAndNothingOnFailure) {
  fake::RecordingHttp http;
  // The lookup lambda returns nullopt for any key.
  UsageStats stats{runtime, http, "https://stats.example.invalid/varn-wb",
                   [](const std::string&) -> std::optional<std::string> { return std::nullopt; }};
  app.stats = &stats;
  ASSERT_TRUE(test::invoke_now(table, &app, "add_reminder",
                               {{"message", "Bins"}, {"fireAt", kNow + 60}, {"repeat", "Daily"}}).ok());
  ASSERT_FALSE(test::invoke_now(table, &app, "add_reminder",
                                {{"message", "Bins"}, {"fireAt", kNow}, {"repeat", "once"}}).ok());
  // Ready work is run here so that any queued event request reaches the recording client before
  // counting.
  runtime.run_ready();
  const auto requests = http.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body["ev"], "reminder_created");
  EXPECT_EQ(body["target"], "Daily");
  // stats is local to this test, so the app's pointer is reset before the object is destroyed.
  app.stats = nullptr;
}

TEST_F(ReminderCommands, SevenNudgesTakeTheRowsInTurnAndRingThemAsHealthNudges) {
  for (int call = 0; call < 7; ++call) {
    SCOPED_TRACE(call);
    // Advancing 30 s per call gives each nudge a distinct now(), so last_fired shows which call
    // wrote it.
    runtime.advance(std::chrono::seconds(30));
    ASSERT_TRUE(test::invoke_now(table, &app, "nudge_now", nlohmann::json::object(), "settings").ok());
    // Seven calls over six rows wrap around, so call 6 shows row 0 again.
    const HealthNudge& row = HEALTH_NUDGES[static_cast<std::size_t>(call % 6)];
    ASSERT_TRUE(rt().current_reminder);
    const Reminder shown = *rt().current_reminder;
    EXPECT_EQ(shown.message, row.text);
    EXPECT_EQ(shown.icon, std::string(row.emoji));
    EXPECT_TRUE(shown.health);
    EXPECT_EQ(shown.repeat, Repeat::once);
    EXPECT_EQ(shown.fire_at, now());
    EXPECT_EQ(order("stare")["flip"], false);
    const HealthConfig h = load_settings(state().settings_path).health;
    // The saved index keeps counting from 1 to 7 and does not wrap, even though the row taken
    // wraps.
    EXPECT_EQ(h.index, static_cast<std::uint32_t>(call + 1));
    EXPECT_EQ(h.last_fired, now());
    // Done clears the card, so the next nudge rings at once instead of queuing behind this one.
    ASSERT_TRUE(test::invoke_now(table, &app, "reminder_done").ok());
  }
  EXPECT_TRUE(settings_snapshot(state()).reminders.empty()) << "nudges are not stored";
  // The message is cut to 40 characters. "Stand up and stretch. Thirty seconds is " is exactly 40.
  // Row 0 rang on calls 0 and 6, so the line appears twice.
  EXPECT_EQ(count_in_log("reminder: sequence + bubble (test) \"Stand up and stretch. Thirty seconds is \""), 2u);
  // The expected emoji ends in U+FE0F, the variation selector, so the stored text must keep it.
  EXPECT_EQ(HEALTH_NUDGES[4].emoji, "\U0001F32C\uFE0F");
}

TEST_F(ReminderCommands, TheSevenCommandsThatNeedTheStateRefuseBeforeItIsRegistered) {
  ManagedState none;
  App bare{fake.framework, none, log, approved, runtime, random};
  for (const char* name : {"add_reminder", "remove_reminder", "toggle_reminder", "set_health"}) {
    // The arguments cover every key of the four commands, so the only thing missing is the state.
    const CommandResult r = test::invoke_now(table, &bare, name, {{"message", "x"}, {"fireAt", kNow + 60},
                                                                 {"repeat", "once"}, {"id", "a"}, {"enabled", true},
                                                                 {"interval", 20u}});
    ASSERT_FALSE(r.ok()) << name;
    // rfind with position 0 tests only whether the error starts with the argument message naming
    // `state` and the command.
    EXPECT_EQ(r.error().rfind(std::string("invalid args `state` for command `") + name + "`", 0), 0u) << r.error();
  }
  for (const char* name : {"ring_now", "nudge_now", "reminder_done"}) {
    // These three need no state and succeed with nothing rung.
    EXPECT_TRUE(test::invoke_now(table, &bare, name, {{"message", "x"}}).ok()) << name << ": rings nothing, no error";
  }
}

}  // namespace
}  // namespace wimbler
