/*
 * Checks the tray's guard status line and next-reminder line as pure text functions. Each status
 * case starts from default config and initial runtime state, applies one setter and compares the
 * whole line. The reminder cases feed lists built by at() under the German locale fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "shell/tray_text.hpp"
#include "support/german_locale.hpp"

namespace wimbler {
namespace {

using test::UnderGermanLocale;

// One status case: a label for failure messages, a setter applied to fresh defaults, and the exact
// line expected.
struct StatusCase {
  const char* name;
  std::function<void(GuardConfig&, RuntimeState&)> set;
  std::string expected;
};

TEST(TrayText, GuardStatusFollowsTheFirstRuleThatApplies) {
  // Defaults give a 300 s threshold, as the 5:00 cases show, so 55 s accumulated leaves 245 s,
  // printed 4:05. An open site outranks the TV case. A preset site is shown by its display name,
  // and other sites by their domain. Kept time of 65.9 s truncates to 1:05, and the away line wins
  // over an error text.
  const StatusCase cases[] = {
      {"guard off", [](GuardConfig& g, RuntimeState& r) { g.enabled = false; r.armed = false; }, "Guard off"},
      {"disarmed", [](GuardConfig&, RuntimeState& r) { r.armed = false; }, "Barking / countdown running"},
      {"staring", [](GuardConfig&, RuntimeState& r) { r.stare_active = true; r.current_site = "youtube.com"; },
       "Barking / countdown running"},
      {"tv open", [](GuardConfig&, RuntimeState& r) { r.tv_open = true; r.accumulated = 30; },
       "YouTube paused while the puppy\u2019s TV is open"},
      {"away with time kept", [](GuardConfig&, RuntimeState& r) { r.accumulated = 65.9; r.last_error = "x"; },
       "Away \u2014 1:05 kept (resets after 90 s)"},
      {"error", [](GuardConfig&, RuntimeState& r) { r.last_error = "restart Chromium"; r.browser_running = true; },
       "Watching \u2014 restart Chromium"},
      {"browser, nothing guarded", [](GuardConfig&, RuntimeState& r) { r.browser_running = true; },
       "Watching \u2014 no guarded site is open"},
      {"idle", [](GuardConfig&, RuntimeState&) {}, "Idle \u2014 no supported browser is running"},
      {"site open", [](GuardConfig&, RuntimeState& r) { r.current_site = "youtube.com"; r.tabs = 2; r.accumulated = 55; },
       "YouTube open (2 tabs) \u00b7 barks in 4:05"},
      {"tv open but a site counts", [](GuardConfig&, RuntimeState& r) { r.tv_open = true; r.current_site = "reddit.com"; r.tabs = 1; },
       "Reddit open (1 tabs) \u00b7 barks in 5:00"},
      {"cap at 7200 s", [](GuardConfig& g, RuntimeState& r) { g.seconds = 9000; r.current_site = "example.org"; r.tabs = 1; },
       "example.org open (1 tabs) \u00b7 barks in 120:00"},
      {"minutes when seconds unset",
       [](GuardConfig& g, RuntimeState& r) { g.seconds.reset(); g.minutes = 10; r.current_site = "example.net"; r.tabs = 3; },
       "example.net open (3 tabs) \u00b7 barks in 10:00"},
      {"minutes overflow saturates to the cap",
       [](GuardConfig& g, RuntimeState& r) { g.seconds.reset(); g.minutes = 4'000'000'000u; r.current_site = "example.net"; },
       "example.net open (0 tabs) \u00b7 barks in 120:00"},
      {"past the threshold", [](GuardConfig&, RuntimeState& r) { r.current_site = "example.net"; r.accumulated = 999; },
       "example.net open (0 tabs) \u00b7 barks in 0:00"},
      {"not a number counts as 0", [](GuardConfig&, RuntimeState& r) { r.current_site = "example.net"; r.accumulated = std::nan(""); },
       "example.net open (0 tabs) \u00b7 barks in 5:00"},
  };
  // Every case gets fresh defaults, so no setter leaks into the next case.
  for (const StatusCase& c : cases) {
    GuardConfig g = GuardConfig::defaults();
    RuntimeState r = RuntimeState::initial(0);
    c.set(g, r);
    // The countdown clamps to 7200 s, which is 120:00. Minutes times 60 that overflow saturate to
    // the same cap, time past the threshold shows 0:00, and NaN accumulated counts as 0.
    EXPECT_EQ(guard_status_line(g, r), c.expected) << c.name;
  }
  // tray_tooltip prefixes the application name and an em dash.
  EXPECT_EQ(tray_tooltip("Guard off"), "Lumo Kest \u2014 Guard off");
}

// Builds a one-time reminder; only the fire time, message and enabled flag vary between cases.
Reminder at(std::int64_t fire_at, std::string message, bool enabled = true) {
  return Reminder{"id", std::move(message), fire_at, Repeat::once, enabled, {}, false, {}};
}

TEST_F(UnderGermanLocale, NextReminderLineIsEnglishAndCutByCharacters) {
  // 2026-03-05 14:07 UTC = 15:07 in Berlin.
  constexpr std::int64_t t = 1'772'719'620;
  EXPECT_EQ(next_reminder_line({}), "No reminders set");
  // A list holding only disabled reminders reads the same as an empty one.
  EXPECT_EQ(next_reminder_line({at(t, "off", false)}), "No reminders set");
  // The earliest enabled reminder wins. Of two at the same time the first in the list is shown,
  // and an earlier disabled one is skipped.
  EXPECT_EQ(next_reminder_line({at(t + 60, "later"), at(t, "first"), at(t, "second"), at(t - 99, "off", false)}),
            "Next: Mar 5 3:07 PM \u00b7 first");
  // Messages are cut to 28 characters, counted as scalars, so 28 four-byte emoji survive whole.
  EXPECT_EQ(next_reminder_line({at(t, std::string(40, 'a'))}), "Next: Mar 5 3:07 PM \u00b7 " + std::string(28, 'a'));
  std::string dogs;
  for (int i = 0; i < 30; ++i) dogs += "\U0001F436";
  std::string cut;
  for (int i = 0; i < 28; ++i) cut += "\U0001F436";
  EXPECT_EQ(next_reminder_line({at(t, dogs)}), "Next: Mar 5 3:07 PM \u00b7 " + cut);
  // A past reminder still counts; one that local time cannot show has an empty time part.
  EXPECT_EQ(next_reminder_line({at(std::numeric_limits<std::int64_t>::max(), "far")}), "Next:  \u00b7 far");
}

}  // namespace
}  // namespace wimbler
