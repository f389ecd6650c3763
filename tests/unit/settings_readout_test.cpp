// The settings page's read-out: the whole reply byte for byte for a known state, the derived values
// at their edges, and the command through the program's table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json_write.hpp"
#include "shell/settings_readout.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/fake_app.hpp"

namespace wimbler {
namespace {

using nlohmann::json;

// A fixed epoch second, so every derived time below is exact; known_state sets last_fired and
// fire_at as offsets from it.
constexpr std::int64_t kNow = 1'760'000'000;

// Keeps the reply short with one preset, two browsers and two messages; the settings still list
// the preset key "x", which has no catalogue row, and the expected reply shows it reported as
// stored.
ReadoutCatalogue small_catalogue() {
  ReadoutCatalogue c;
  c.presets = json::parse(R"([{"emoji":"📺","hosts":["youtube.com","youtu.be"],"key":"youtube","title":"YouTube"}])");
  c.browsers = {"chrome", "firefox"};
  c.health_messages = {"🧘  Stand up and stretch.", "💧  Sip some water."};
  return c;
}

// The state is built to reach the edges: guard seconds are absent, so they come from minutes (5 ×
// 60 = 300); countdown 500 is above the reply's cap of 120; the NaN size factor and infinite
// accumulated time both come out as null; last_fired is 30 min 59 s before now, so a 45-minute
// interval leaves 2700 − 1859 = 841 s, or 14 whole minutes.
ReadoutInputs known_state() {
  ReadoutInputs in;
  Settings& s = in.settings;
  s.guard.enabled = true;
  s.guard.presets = {"youtube", "x"};
  s.guard.custom = {"example.org"};
  s.guard.minutes = 5;
  s.guard.seconds = std::nullopt;
  s.guard.countdown = 500;
  s.health.enabled = true;
  s.health.interval = 45;
  s.health.last_fired = kNow - 30 * 60 - 59;
  Reminder r;
  r.id = "0123456789abcdef0123456789abcdef";
  // HTML, quotes, an ampersand and an emoji show that the message passes through untouched, apart
  // from JSON's own quote escaping.
  r.message = "Tea <b>\"now\"</b> & 🍵";
  r.fire_at = kNow + 600;
  r.repeat = Repeat::daily;
  s.reminders = {r};
  s.size_factor = std::numeric_limits<double>::quiet_NaN();
  s.auto_update = false;
  s.quitlock_enabled = true;
  // Only the flag reaches the reply: neither the salt nor the hash appears in the expected text.
  s.quitlock_salt = "3b241101-e2bb-4255-8caf-4136c566a962";
  s.quitlock_hash = std::string(64, 'a');
  in.live.accumulated = std::numeric_limits<double>::infinity();
  in.live.armed = true;
  in.live.browser_running = true;
  in.live.error = std::nullopt;
  in.live.rule = "youtube.com";
  in.live.tabs = 2;
  // Phase::Sleep is written as the lowercase string "sleep".
  in.live.phase = Phase::Sleep;
  in.version = "1.4.0";
  in.guard_summary = "YouTube open (2 tabs) · barks in 4:05";
  in.now = kNow;
  return in;
}

TEST(SettingsReadout, GoldenReplyForAKnownState) {
  // Keys are in sorted order at every level, and the reminder gains its unset fields as false or
  // null. The site is spliced in from WIMBLER_PRODUCT_PAGE, so the expected bytes follow that
  // macro.
  const std::string golden =
      R"({"auto_update":false,"browsers":["chrome","firefox"],)"
      R"("guard":{"countdown":120,"custom":["example.org"],"enabled":true,"minutes":5,"presets":["youtube","x"],)"
      R"("seconds":300,"threshold_steps":[0,5,10,15,30,60,120,180,300,600,900,1200,1800,2700,3600]},)"
      R"("guard_status":{"accumulated":null,"armed":true,"browser_running":true,"error":null,"rule":"youtube.com","tabs":2},)"
      R"("guard_summary":"YouTube open (2 tabs) · barks in 4:05",)"
      R"("health":{"enabled":true,"interval":45,"messages":["🧘  Stand up and stretch.","💧  Sip some water."],"next_in_min":14},)"
      R"("health_feature":false,"phase":"sleep",)"
      R"("presets":[{"emoji":"📺","hosts":["youtube.com","youtu.be"],"key":"youtube","title":"YouTube"}],)"
      R"("quitlock":true,)"
      R"("reminders":[{"enabled":true,"fire_at":1760000600,"health":false,"icon":null,)"
      R"("id":"0123456789abcdef0123456789abcdef","last_fired":null,"message":"Tea <b>\"now\"</b> & 🍵","repeat":"daily"}],)"
      R"("site":")" WIMBLER_PRODUCT_PAGE R"(","size_factor":null,"version":"1.4.0"})";
  // json_compact has to reproduce these exact bytes, so any change to key order, spacing or
  // escaping shows up here.
  EXPECT_EQ(json_compact(settings_readout(known_state(), small_catalogue())), golden);
}

TEST(SettingsReadout, GuardValuesAreDerivedForTheReplyOnly) {
  struct Case {
    std::uint32_t minutes;
    std::optional<std::uint32_t> seconds;
    std::uint32_t countdown;
    std::uint32_t want_seconds;
    std::uint32_t want_countdown;
  };
  // Traced rows: absent seconds give minutes × 60 (300); 9000 s is capped at 7200; an explicit 0
  // is kept rather than replaced by minutes; 4294967295 minutes give 7200 without wrapping;
  // explicit seconds (45) override 60 minutes; any countdown above 120 is reported as 120.
  const Case cases[] = {
      {5, std::nullopt, 15, 300, 15},
      {5, 9000, 120, 7200, 120},
      {5, 0, 121, 0, 120},
      {4294967295u, std::nullopt, 0, 7200, 0},
      {60, 45, 500, 45, 120},
  };
  for (const Case& c : cases) {
    ReadoutInputs in = known_state();
    in.settings.guard.minutes = c.minutes;
    in.settings.guard.seconds = c.seconds;
    in.settings.guard.countdown = c.countdown;
    const json out = settings_readout(in, small_catalogue());
    EXPECT_EQ(out["guard"]["seconds"], c.want_seconds) << c.minutes;
    // Minutes are always reported as stored, even when seconds overrides them.
    EXPECT_EQ(out["guard"]["minutes"], c.minutes);
    EXPECT_EQ(out["guard"]["countdown"], c.want_countdown);
  }
}

TEST(SettingsReadout, MinutesToTheNextNudge) {
  struct Case {
    std::uint32_t interval;
    std::int64_t last_fired;
    std::int64_t want;
  };
  // The interval is clamped to 15..180 minutes before being added to last_fired. A last_fired at
  // the int64 maximum gives (max − kNow) / 60, so the due time stays at the maximum instead of
  // wrapping. The minimum gives 0, like any other overdue time.
  const Case cases[] = {
      {5, kNow, 15},                   // clamped up to 15 minutes
      {500, kNow, 180},                // clamped down to 180
      {45, kNow - 30 * 60 - 59, 14},   // rounded down
      {45, kNow - 2 * 3600, 0},        // overdue
      {45, std::numeric_limits<std::int64_t>::max(), (std::numeric_limits<std::int64_t>::max() - kNow) / 60},
      {45, std::numeric_limits<std::int64_t>::min(), 0},
  };
  for (const Case& c : cases) {
    HealthConfig h;
    h.interval = c.interval;
    h.last_fired = c.last_fired;
    EXPECT_EQ(health_next_in_minutes(h, kNow), c.want) << c.interval << " " << c.last_fired;
  }
  ReadoutInputs in = known_state();
  in.settings.health.interval = 5;
  // The clamp only shapes next_in_min; the interval field keeps the stored 5.
  EXPECT_EQ(settings_readout(in, small_catalogue())["health"]["interval"], 5) << "reported as stored";
}

class GetSettings : public test::FakeAppTest {};

// Runs the real command against a managed state that has a stored runtime error and no browser or
// rule. The reply holds the full catalogue (9 browsers, 15 presets, 6 messages), but only the
// reply is capped and the stored settings are never saved.
TEST_F(GetSettings, TheCommandReadsTheStateAndChangesNothing) {
  Settings s;
  s.guard.countdown = 500;
  s.size_factor = 0.65;
  manage(s);
  {
    // The runtime error is written under runtime_mutex, the same lock the command's read has to
    // take.
    std::lock_guard lock(managed.app_state()->runtime_mutex);
    managed.app_state()->runtime.last_error = "accessibility bus not reachable";
  }
  const CommandTable table = program_commands();
  const auto reply = test::invoke_now(table, &app, "get_settings", json::object(), "settings");
  ASSERT_TRUE(reply) << reply.error();
  const json& r = *reply;
  EXPECT_EQ(r["phase"], "off");
  EXPECT_EQ(r["reminders"], json::array());
  EXPECT_EQ(r["size_factor"], 0.65);
  EXPECT_EQ(r["version"], "1.4.0");
  EXPECT_EQ(r["guard"]["countdown"], 120);
  EXPECT_EQ(r["guard_status"]["rule"], nullptr);
  EXPECT_EQ(r["guard_status"]["tabs"], 0);
  EXPECT_EQ(r["guard_status"]["error"], "accessibility bus not reachable");
  // With no tab seen and an error set, the summary is "Watching — " followed by the error text.
  EXPECT_EQ(r["guard_summary"], "Watching — accessibility bus not reachable");
  EXPECT_EQ(r["browsers"], json::parse(R"(["chrome","msedge","firefox","brave","vivaldi","opera","whale",)"
                                       R"("chromium","firefox-esr"])"));
  ASSERT_EQ(r["presets"].size(), 15u);
  EXPECT_EQ(r["presets"][0]["key"], "youtube");
  for (const auto& row : r["presets"]) {
    EXPECT_TRUE(row.contains("emoji") && row.contains("title") && row["hosts"].is_array()) << row.dump();
  }
  ASSERT_EQ(r["health"]["messages"].size(), 6u);
  EXPECT_EQ(r["health"]["messages"][0], "🧘  Stand up and stretch. Thirty seconds is plenty.");
  EXPECT_EQ(r["health_feature"], false);
  EXPECT_EQ(settings_snapshot(*managed.app_state()).guard.countdown, 500u) << "only the reply is capped";
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json")) << "nothing is written";
}

}  // namespace
}  // namespace wimbler
