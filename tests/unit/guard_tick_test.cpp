/*
 * Tests the guard's per-poll decision without threads or automation. A GuardConfig yields a
 * threshold and decides whether a poll runs at all, and each poll's tabs are grouped by rule and
 * folded by guard_tick into a RuntimeState, which may return an alarm and log lines. LoopSim
 * chains these the way the guard loop does, moving a virtual clock 2 s per step, so each guarded
 * poll adds 2.0 to accumulated. Other tests call guard_tick once on a hand-built RuntimeState at
 * chosen times, to pin edges such as the 91 s forgetting gap.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "state/guard_threshold.hpp"
#include "guard/guard_tick.hpp"

namespace wimbler {
namespace {

using O = std::optional<std::string>;

// Arbitrary starting clock in whole seconds; the tests only use offsets from it, such as kT0 + 91.
constexpr std::int64_t kT0 = 1'700'000'000;

// Builds a config whose other fields keep their defaults; with seconds absent, the threshold comes
// from minutes.
GuardConfig with(std::vector<std::string> presets, std::vector<std::string> custom = {},
                 std::optional<std::uint32_t> seconds = std::nullopt) {
  GuardConfig c;
  c.presets = std::move(presets);
  c.custom = std::move(custom);
  c.seconds = seconds;
  return c;
}

// A background tab, known by its title only.
BrowserTab tab(std::string title) {
  // No url is set, so only the title can match a rule, and the window title gets a " - Chromium"
  // suffix.
  BrowserTab t;
  t.exe = "chromium";
  t.window_title = title + " - Chromium";
  t.title = std::move(title);
  return t;
}

// The selected tab of a window whose address bar could be read.
BrowserTab selected(std::string title, std::string url) {
  // Only tabs built here carry an address, so rule matching can go by host instead of title.
  BrowserTab t = tab(std::move(title));
  t.selected = true;
  t.url = std::move(url);
  return t;
}

// Built at namespace scope and copied into each test's tab lists.
const BrowserTab kVideo = tab("Cats - YouTube");
const BrowserTab kReddit = tab("Reddit - Dive into anything");
const BrowserTab kX = tab("Home / X");
const BrowserTab kPlain = selected("Weather", "https://weather.example.net/today");

GuardPoll found(std::vector<BrowserTab> tabs) {
  // browser_running is set so the tick records a poll that reached a browser, unlike skipped() or
  // failed().
  GuardPoll p;
  p.tabs = std::move(tabs);
  p.browser_running = true;
  return p;
}

// The guard loop's decisions around the tick, without the thread, the sleep or the automation: each
// step is one poll 2 s after the previous one; `open` is what the browsers would show.
struct LoopSim {
  explicit LoopSim(GuardConfig config) : cfg(std::move(config)) {}

  GuardTickResult step(const std::vector<BrowserTab>& open) {
    // The clock moves before the tick, so the first step runs at kT0 + 2 and the fifth at kT0 +
    // 10.
    now += 2;
    GuardPoll poll = GuardPoll::skipped();
    // When polling is off, the skipped poll is passed and automation_polls stays put, but the tick
    // still runs every step, as the loop does.
    if (guard_should_poll(cfg, rt.armed)) {
      ++automation_polls;
      poll = found(open);
    }
    // The TV flag is handed in from the simulator, not read from rt.tv_open.
    GuardTickResult r = guard_tick(rt, cfg, tv_open, poll, now);
    if (r.alarm) alarms.push_back(*r.alarm);
    for (const std::string& line : r.log_lines) log.push_back(line);
    return r;
  }

  GuardConfig cfg;
  bool tv_open = false;
  // Starts armed, with nothing counted.
  RuntimeState rt = RuntimeState::initial(kT0);
  std::int64_t now = kT0;
  int automation_polls = 0;
  std::vector<PendingAlarm> alarms;
  std::vector<std::string> log;
};

// Seconds win over minutes when set, and every result is capped at 7200. kMax minutes times 60
// would wrap in 32 bits, so the row expects saturation to reach the cap rather than a wrapped
// small value.
TEST(GuardThreshold, Table) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t minutes;
    std::optional<std::uint32_t> seconds;
    std::uint32_t expect;
  };
  const Case cases[] = {
      {5, std::nullopt, 300},    // minutes when seconds is absent
      {5, 10, 10},               // seconds wins when set
      {5, 0, 0},                 // 0 s: the first guarded poll alarms
      {5, 9000, 7200},           // capped at two hours
      {5, 7200, 7200},
      {120, std::nullopt, 7200},
      {121, std::nullopt, 7200},
      {0, std::nullopt, 0},
      {kMax, std::nullopt, 7200},  // the product saturates before the cap
      {1, kMax, 7200},
  };
  for (const Case& c : cases) {
    GuardConfig g;
    g.minutes = c.minutes;
    g.seconds = c.seconds;
    EXPECT_EQ(guard_threshold(g), c.expect) << "minutes=" << c.minutes << " seconds=" << c.seconds.value_or(99999);
  }
}

// Ids are matched exactly, so "YouTube" and "nope" give no rules and nothing to poll.
TEST(GuardShouldPoll, OnlyWhenEnabledArmedAndWithRules) {
  GuardConfig off = with({"youtube"});
  off.enabled = false;
  struct Case {
    GuardConfig cfg;
    bool armed;
    bool expect;
    const char* what;
  };
  const Case cases[] = {
      {with({"youtube"}), true, true, "a preset"},
      {with({}, {"example.org"}), true, true, "a custom domain"},
      {with({"youtube"}), false, false, "disarmed"},
      {off, true, false, "guard off"},
      {with({}), true, false, "no rules"},
      {with({"nope", "YouTube"}), true, false, "only unknown preset ids"},
  };
  for (const Case& c : cases) EXPECT_EQ(guard_should_poll(c.cfg, c.armed), c.expect) << c.what;
}

// failed() prefixes the message with "uia init: " and leaves the browser flag false.
TEST(GuardPoll, SkippedAndFailed) {
  const GuardPoll s = GuardPoll::skipped();
  EXPECT_TRUE(s.tabs.empty());
  EXPECT_FALSE(s.browser_running);
  EXPECT_FALSE(s.error);
  const GuardPoll f = GuardPoll::failed("The accessibility bus is not running");
  EXPECT_TRUE(f.tabs.empty());
  EXPECT_FALSE(f.browser_running);
  EXPECT_EQ(f.error, O("uia init: The accessibility bus is not running"));
}

// Polls 1 to 4 bring accumulated to 2, 4, 6 and 8, below 10. The fifth reaches 10, raises the
// alarm and disarms. kPlain matches no rule, so tabs is 1.
TEST(GuardTick, ThresholdOfTenSecondsAlarmsAtTheFifthPoll) {
  LoopSim sim(with({"youtube"}, {}, 10));
  for (int poll = 1; poll <= 4; ++poll) {
    const GuardTickResult r = sim.step({kVideo, kPlain});
    EXPECT_FALSE(r.alarm) << "poll " << poll;
    EXPECT_TRUE(r.log_lines.empty()) << "poll " << poll;
    EXPECT_DOUBLE_EQ(sim.rt.accumulated, 2.0 * poll);
    EXPECT_TRUE(sim.rt.armed);
    EXPECT_TRUE(sim.rt.site_open);
    EXPECT_EQ(sim.rt.last_seen, sim.now);
  }
  const GuardTickResult r = sim.step({kVideo, kPlain});
  ASSERT_TRUE(r.alarm);
  EXPECT_EQ(*r.alarm, (PendingAlarm{{"youtube.com"}, 10, false}));
  EXPECT_EQ(r.log_lines, (std::vector<std::string>{"guard: threshold reached rules=[\"youtube.com\"] tabs=1 accumulated=10s"}));
  EXPECT_DOUBLE_EQ(sim.rt.accumulated, 10.0);
  EXPECT_FALSE(sim.rt.armed);
  EXPECT_EQ(sim.rt.current_site, O("youtube.com"));
  EXPECT_EQ(sim.rt.tabs, 1u);
  EXPECT_EQ(sim.now - kT0, 10);  // about 10 s after the site was first seen
  EXPECT_EQ(sim.automation_polls, 5);
}

// The first poll has no guarded tab, so even a 0 s threshold does not alarm. The second adds its 2
// s before comparing, which is why the log shows 2s.
TEST(GuardTick, ZeroSecondsAlarmsAtTheFirstGuardedPoll) {
  LoopSim sim(with({"youtube"}, {}, 0));
  sim.step({kPlain});
  EXPECT_TRUE(sim.alarms.empty());
  const GuardTickResult r = sim.step({kVideo});
  ASSERT_TRUE(r.alarm);
  EXPECT_EQ(r.alarm->threshold, 0u);
  EXPECT_EQ(r.log_lines, (std::vector<std::string>{"guard: threshold reached rules=[\"youtube.com\"] tabs=1 accumulated=2s"}));
}

// 149 polls give 298 s, and the 150th gives 300, the threshold of 5 minutes.
TEST(GuardTick, MinutesGiveTheThreshold) {
  LoopSim sim(with({"youtube"}));  // minutes 5, seconds absent: 300 s
  for (int poll = 1; poll < 150; ++poll) sim.step({kVideo});
  EXPECT_TRUE(sim.alarms.empty());
  sim.step({kVideo});
  ASSERT_EQ(sim.alarms.size(), 1u);
  EXPECT_EQ(sim.alarms[0].threshold, 300u);
  EXPECT_EQ(sim.log.back(), "guard: threshold reached rules=[\"youtube.com\"] tabs=1 accumulated=300s");
}

// 37.5 + 2 is 39.5, and the log line shows 39s, so the fraction is dropped when printed.
TEST(GuardTick, AlreadyAboveALoweredThresholdAlarmsAtTheNextGuardedPoll) {
  LoopSim sim(with({"youtube"}, {}, 10));
  sim.rt.accumulated = 37.5;  // counted under an older, higher threshold (or resumed)
  const GuardTickResult r = sim.step({kVideo});
  ASSERT_TRUE(r.alarm);
  EXPECT_EQ(r.log_lines.at(0), "guard: threshold reached rules=[\"youtube.com\"] tabs=1 accumulated=39s");
}

// Each away step adds 2 s, and the loop stops at the first offset not below away, so 90 stops
// exactly at 90 (kept) and 92 at 92 (forgotten). On the return poll the count resumes from 6 to 8,
// or restarts from 0 to 2.
TEST(GuardTick, TimeAwayIsKeptUntilNinetyOneSeconds) {
  // Guarded tabs open for three polls (6 s), then `away` seconds of polls without any, then one again.
  struct Case {
    std::int64_t away;
    bool forgotten;
  };
  const Case cases[] = {{2, false}, {60, false}, {88, false}, {90, false}, {92, true}, {120, true}, {600, true}};
  for (const Case& c : cases) {
    LoopSim sim(with({"youtube"}));
    for (int i = 0; i < 3; ++i) sim.step({kVideo});
    const std::int64_t seen = sim.now;
    while (sim.now - seen < c.away) {
      sim.step({kPlain});
      EXPECT_FALSE(sim.rt.current_site) << "away " << c.away;
      EXPECT_EQ(sim.rt.tabs, 0u);
    }
    EXPECT_EQ(sim.rt.accumulated, c.forgotten ? 0.0 : 6.0) << "away " << c.away;
    EXPECT_EQ(sim.rt.site_open, !c.forgotten) << "away " << c.away;
    EXPECT_EQ(sim.rt.last_seen, seen) << "away " << c.away;  // forgetting leaves last_seen alone
    sim.step({kVideo});
    EXPECT_EQ(sim.rt.accumulated, c.forgotten ? 2.0 : 8.0) << "away " << c.away;
    EXPECT_TRUE(sim.rt.site_open);
  }
}

// A poll without guarded tabs returns an empty result. Forgetting needs now minus last_seen to be
// at least 91, so 90 keeps the 40 s and 91 clears it.
TEST(GuardTick, ForgettingStartsAtExactlyNinetyOneSeconds) {
  const GuardConfig cfg = with({"youtube"});
  for (std::int64_t gap : {90, 91}) {
    RuntimeState rt = RuntimeState::initial(kT0);
    rt.site_open = true;
    rt.last_seen = kT0;
    rt.accumulated = 40.0;
    const GuardTickResult r = guard_tick(rt, cfg, false, found({kPlain}), kT0 + gap);
    EXPECT_EQ(r, GuardTickResult{});
    EXPECT_EQ(rt.accumulated, gap >= 91 ? 0.0 : 40.0) << gap;
    EXPECT_EQ(rt.site_open, gap < 91) << gap;
  }
  // site_open false: nothing to forget, whatever last_seen says (a resumed time waits for a site).
  RuntimeState rt = RuntimeState::initial(kT0);
  rt.accumulated = 12.0;
  guard_tick(rt, cfg, false, found({}), kT0 + 1000);
  EXPECT_EQ(rt.accumulated, 12.0);
}

// Counts sort by count descending, then by rule bytes; "abc.de" is a prefix of "abc.dev" and so
// sorts first. The same tabs are then ticked, so current_site must be the first sorted rule and
// tabs the sum of all counts.
TEST(GuardTick, RuleCountsOrderAndCurrentSite) {
  const GuardConfig cfg = with({"youtube", "x", "reddit"}, {"abc.dev", "abc.de"});
  struct Case {
    std::vector<BrowserTab> tabs;
    std::vector<RuleCount> counts;
    const char* what;
  };
  const Case cases[] = {
      {{kX, kVideo, kX, kX}, {{"x.com", 3}, {"youtube.com", 1}}, "3 and 1: the larger count first"},
      {{kX, kReddit, kX, kReddit}, {{"reddit.com", 2}, {"x.com", 2}}, "2 and 2: byte order, not catalogue order"},
      {{kReddit, kVideo, kX}, {{"reddit.com", 1}, {"x.com", 1}, {"youtube.com", 1}}, "three of one each"},
      {{selected("A", "https://abc.dev/"), selected("B", "https://www.abc.de/x")},
       {{"abc.de", 1}, {"abc.dev", 1}},
       "a shorter rule before a longer one that begins with it"},
      {{selected("Cats - YouTube", "https://youtu.be/abc"), kVideo},
       {{"youtu.be", 1}, {"youtube.com", 1}},
       "an address yields the matching host, a title the first"},
      {{kPlain, tab("Some page"), tab("")}, {}, "nothing guarded"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_guarded_tabs(cfg, c.tabs), c.counts) << c.what;

    // Each case gets a fresh state, so accumulated is 2.0 only when something matched.
    RuntimeState rt = RuntimeState::initial(kT0);
    guard_tick(rt, cfg, false, found(c.tabs), kT0 + 2);
    std::uint64_t total = 0;
    for (const RuleCount& rc : c.counts) total += rc.count;
    EXPECT_EQ(rt.current_site, c.counts.empty() ? O() : O(c.counts.front().rule)) << c.what;
    EXPECT_EQ(rt.tabs, total) << c.what;
    EXPECT_EQ(rt.accumulated, c.counts.empty() ? 0.0 : 2.0) << c.what;
    EXPECT_EQ(rt.site_open, !c.counts.empty()) << c.what;
  }
}

// Threshold 4 s: the first step makes 2 s and the second 4 s, which alarms. youtube.com has 3
// tabs, and reddit.com and x.com 2 each, so byte order puts reddit before x. kPlain is left out of
// the 7.
TEST(GuardTick, ThresholdLogListsTheRulesInCountOrder) {
  LoopSim sim(with({"youtube", "x", "reddit"}, {}, 4));
  sim.step({kX, kReddit, kX, kReddit});
  const GuardTickResult r = sim.step({kVideo, kX, kReddit, kX, kReddit, kPlain, kVideo, kVideo});
  ASSERT_TRUE(r.alarm);
  EXPECT_EQ(r.alarm->rules, (std::vector<std::string>{"youtube.com", "reddit.com", "x.com"}));
  EXPECT_EQ(r.alarm->threshold, 4u);
  EXPECT_FALSE(r.alarm->test);
  EXPECT_EQ(r.log_lines, (std::vector<std::string>{
                             "guard: threshold reached rules=[\"youtube.com\", \"reddit.com\", \"x.com\"] tabs=7 "
                             "accumulated=4s"}));
  EXPECT_EQ(sim.rt.current_site, O("youtube.com"));
  EXPECT_EQ(sim.rt.tabs, 7u);
}

// With the TV open, both copies of the youtube preset go, as do the custom m.youtube.com and
// youtu.be, while reddit and example.org stay. Every other field is copied, and applying the
// filter twice changes nothing more.
TEST(GuardConfigInForce, TvOpenRemovesTheVideoSite) {
  const GuardConfig cfg = with({"youtube", "reddit", "youtube"}, {"m.youtube.com", "example.org", "youtu.be"}, 30);
  EXPECT_EQ(guard_config_in_force(cfg, false), cfg);
  const GuardConfig tv = guard_config_in_force(cfg, true);
  EXPECT_EQ(tv.presets, (std::vector<std::string>{"reddit"}));
  EXPECT_EQ(tv.custom, (std::vector<std::string>{"example.org"}));
  EXPECT_EQ(tv.seconds, cfg.seconds);
  EXPECT_EQ(tv.minutes, cfg.minutes);
  EXPECT_EQ(tv.countdown, cfg.countdown);
  EXPECT_EQ(tv.enabled, cfg.enabled);
  EXPECT_EQ(guard_config_in_force(tv, true), tv);
}

// Only video-site tabs while the TV is open: 200 s pass, yet the 6 s are neither counted up nor
// forgotten. After the TV closes, one poll makes 8.
TEST(GuardTick, TvOpenOnlyVideoSiteNeitherCountsNorForgets) {
  LoopSim sim(with({"youtube"}));
  for (int i = 0; i < 3; ++i) sim.step({kVideo});
  ASSERT_EQ(sim.rt.accumulated, 6.0);
  sim.tv_open = true;
  for (int i = 0; i < 100; ++i) {  // 200 s of video-site tabs with the TV open
    const GuardTickResult r = sim.step({kVideo, selected("Cats - YouTube", "https://www.youtube.com/watch?v=1")});
    EXPECT_EQ(r, GuardTickResult{});
  }
  // 3 + 100 polls: should_poll sees the unfiltered config, which still has rules.
  EXPECT_EQ(sim.automation_polls, 103);  // the snapshot still has rules: the poll runs, the tick ignores it
  EXPECT_FALSE(sim.rt.current_site);
  EXPECT_EQ(sim.rt.tabs, 0u);
  EXPECT_EQ(sim.rt.accumulated, 6.0);
  EXPECT_TRUE(sim.rt.site_open);
  EXPECT_TRUE(sim.rt.armed);
  sim.tv_open = false;
  sim.step({kVideo});
  EXPECT_EQ(sim.rt.accumulated, 8.0);
  EXPECT_EQ(sim.rt.current_site, O("youtube.com"));
}

// Unlike the test above, other rules remain here, so video-only polls count as polls without
// guarded tabs and forget after 91 s.
TEST(GuardTick, TvOpenKeepsTheOtherRules) {
  LoopSim sim(with({"youtube", "reddit"}, {"m.youtube.com", "example.org"}));
  sim.tv_open = true;
  sim.step({kVideo, selected("Shorts", "https://m.youtube.com/shorts/1"), kReddit});
  EXPECT_EQ(sim.rt.current_site, O("reddit.com"));
  EXPECT_EQ(sim.rt.tabs, 1u);
  EXPECT_EQ(sim.rt.accumulated, 2.0);
  sim.step({selected("Example", "https://example.org/")});
  EXPECT_EQ(sim.rt.current_site, O("example.org"));
  // Only video-site tabs with other rules left: a poll without guarded tabs, which forgets in time.
  const std::int64_t seen = sim.now;
  while (sim.now - seen < 91) sim.step({kVideo});
  EXPECT_FALSE(sim.rt.current_site);
  EXPECT_EQ(sim.rt.accumulated, 0.0);
  EXPECT_FALSE(sim.rt.site_open);
}

// After the alarm disarms, polling stops. Each tick still clears the site, tab count, browser flag
// and error, but keeps accumulated and site_open.
TEST(GuardTick, AfterTheThresholdThePollIsSkipped) {
  LoopSim sim(with({"youtube"}, {}, 10));
  for (int i = 0; i < 5; ++i) sim.step({kVideo});
  ASSERT_EQ(sim.alarms.size(), 1u);
  ASSERT_EQ(sim.automation_polls, 5);
  sim.rt.last_error = "uia init: stale";  // a skipped poll clears it
  for (int i = 0; i < 60; ++i) {  // two minutes of polls while the stare and countdown run
    const GuardTickResult r = sim.step({kVideo});
    EXPECT_EQ(r, GuardTickResult{});
  }
  EXPECT_EQ(sim.automation_polls, 5);
  EXPECT_EQ(sim.alarms.size(), 1u);
  EXPECT_EQ(sim.log.size(), 1u);
  EXPECT_FALSE(sim.rt.current_site);
  EXPECT_EQ(sim.rt.tabs, 0u);
  EXPECT_FALSE(sim.rt.browser_running);
  EXPECT_FALSE(sim.rt.last_error);
  EXPECT_EQ(sim.rt.accumulated, 10.0);  // neither counted nor forgotten while disarmed
  EXPECT_TRUE(sim.rt.site_open);
  EXPECT_FALSE(sim.rt.armed);

  // The end of the countdown re-arms with the count at 0: the guard counts afresh.
  sim.rt.armed = true;
  // These three assignments stand in for what the end of the countdown does; 5 guarded polls from
  // 0 then reach 10 s and alarm again.
  sim.rt.accumulated = 0.0;
  sim.rt.site_open = false;
  sim.step({kVideo});
  EXPECT_EQ(sim.automation_polls, 6);
  EXPECT_EQ(sim.rt.accumulated, 2.0);
  for (int i = 0; i < 4; ++i) sim.step({kVideo});
  EXPECT_EQ(sim.alarms.size(), 2u);
}

// Disarmed with real tabs: the site and count are cleared, while the time, site_open and last_seen
// stay.
TEST(GuardTick, DisarmedTickEvenWithTabsDecidesNothing) {
  // A tick over a poll that ran before the guard was disarmed (by the guard test, say) changes no count.
  RuntimeState rt = RuntimeState::initial(kT0);
  rt.armed = false;
  rt.accumulated = 8.0;
  rt.site_open = true;
  rt.last_seen = kT0 - 500;
  rt.current_site = "youtube.com";
  rt.tabs = 2;
  const GuardTickResult r = guard_tick(rt, with({"youtube"}, {}, 10), false, found({kVideo, kVideo}), kT0);
  EXPECT_EQ(r, GuardTickResult{});
  EXPECT_FALSE(rt.current_site);
  EXPECT_EQ(rt.tabs, 0u);
  EXPECT_EQ(rt.accumulated, 8.0);
  EXPECT_TRUE(rt.site_open);
  EXPECT_EQ(rt.last_seen, kT0 - 500);
  EXPECT_TRUE(rt.browser_running);  // stored from the poll in every case
}

// A disabled guard and an empty rule list behave like disarmed, but armed itself stays true.
TEST(GuardTick, GuardOffOrWithoutRulesKeepsTheTime) {
  GuardConfig off = with({"youtube"}, {}, 10);
  off.enabled = false;
  for (const GuardConfig& cfg : {off, with({}, {}, 10)}) {
    RuntimeState rt = RuntimeState::initial(kT0);
    rt.accumulated = 6.0;
    rt.site_open = true;
    rt.last_seen = kT0 - 300;
    rt.current_site = "youtube.com";
    rt.tabs = 1;
    const GuardTickResult r = guard_tick(rt, cfg, false, found({kVideo}), kT0);
    EXPECT_EQ(r, GuardTickResult{});
    EXPECT_FALSE(rt.current_site);
    EXPECT_EQ(rt.tabs, 0u);
    EXPECT_EQ(rt.accumulated, 6.0);
    EXPECT_TRUE(rt.site_open);
    EXPECT_TRUE(rt.armed);
  }
}

TEST(GuardTick, StoresTheBrowserFlagAndTheError) {
  const GuardConfig cfg = with({"youtube"});
  RuntimeState rt = RuntimeState::initial(kT0);
  rt.accumulated = 4.0;
  rt.site_open = true;
  rt.last_seen = kT0;

  // A failed poll counts as one without tabs: below 91 s since last_seen it keeps the 4 s.
  guard_tick(rt, cfg, false, GuardPoll::failed("no bus"), kT0 + 2);
  EXPECT_EQ(rt.last_error, O("uia init: no bus"));
  EXPECT_FALSE(rt.browser_running);
  EXPECT_EQ(rt.accumulated, 4.0);  // a failed poll counts as one without tabs

  // A good poll clears the error, and with no guarded tab it leaves last_seen at kT0, so kT0 + 91
  // reaches the gap.
  guard_tick(rt, cfg, false, found({kPlain}), kT0 + 4);
  EXPECT_FALSE(rt.last_error);
  EXPECT_TRUE(rt.browser_running);

  guard_tick(rt, cfg, false, GuardPoll::failed("no bus"), kT0 + 91);  // failed polls forget in time too
  EXPECT_EQ(rt.accumulated, 0.0);
  EXPECT_FALSE(rt.site_open);
}

// A selected tab without a url still matches by title, so both tabs count.
TEST(GuardTick, TabsWithoutAddressCountByTitle) {
  // A window whose address bar could not be read: every tab without url, the selected one included.
  BrowserTab front = tab("Cats - YouTube");
  front.selected = true;
  RuntimeState rt = RuntimeState::initial(kT0);
  guard_tick(rt, with({"youtube"}), false, found({front, kVideo}), kT0 + 2);
  EXPECT_EQ(rt.current_site, O("youtube.com"));
  EXPECT_EQ(rt.tabs, 2u);
}

// The tick returns the alarm but leaves pending_alarm, the stare fields and the threshold field
// unset, and it ignores unrelated fields.
TEST(GuardTick, LeavesTheRestOfTheStateAlone) {
  RuntimeState rt = RuntimeState::initial(kT0);
  rt.pet_wanted = true;
  rt.click_count = 3;
  rt.tv_open = true;  // the flag the tick uses is the argument, not this field
  const GuardTickResult r = guard_tick(rt, with({"youtube"}, {}, 0), false, found({kVideo}), kT0 + 2);
  ASSERT_TRUE(r.alarm);
  EXPECT_TRUE(rt.pet_wanted);
  EXPECT_EQ(rt.click_count, 3u);
  EXPECT_TRUE(rt.tv_open);
  EXPECT_FALSE(rt.pending_alarm);  // raising the alarm is the caller's, after unlocking
  EXPECT_FALSE(rt.stare_active);
  EXPECT_TRUE(rt.stare_rules.empty());
  EXPECT_EQ(rt.threshold, 0u);
}

}  // namespace
}  // namespace wimbler
