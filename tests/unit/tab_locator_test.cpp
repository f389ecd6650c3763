// Locating a guarded tab on a fake browser tree, on a virtual clock that only the fixed waits move:
// the budget, the cap of four candidates, the point aimed at and every text.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "guard/tab_locator.hpp"
#include "platform/fake/fake_automation.hpp"
#include "support/browser_tree.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using test::TabSpec;
using Lines = std::vector<std::string>;

// kWeather comes first in guarded_window, but its title matches neither preset and it never
// appears as a candidate. kCats matches by title and by address and is the tab the exact tests
// expect.
const TabSpec kWeather{"Weather", "https://weather.example.net/", true};
const TabSpec kCats{"Cats - YouTube", "https://www.youtube.com/watch?v=1"};
const TabSpec kLookalike{"Funny - YouTube", "https://example.org/clip"};  // guarded title, unguarded page

// A window whose tabs carry the given extra keys (rect, offscreen, fail), one object per tab.
json window_with(const std::string& name, std::uint64_t native, const std::vector<TabSpec>& tabs,
                 const std::vector<json>& tab_extra = {}, const std::string& state = "normal") {
  // Every window gets process id 10, the id Locator maps to the browser executable, so each
  // window's tabs are searched and reported under that exe.
  json w = test::browser_window("Chromium", name, 10, native, tabs, state);
  // The tab items sit under the window's second child; extras are merged by position, extras past
  // the last tab are ignored and tabs without one stay as built.
  json& items = w["children"][1]["children"];
  for (std::size_t i = 0; i < tab_extra.size() && i < items.size(); ++i) items[i].update(tab_extra[i]);
  return w;
}

// Locator wires a fake desktop, automation service, process table and input into one locate call.
// run() can be called again on the same fakes, and the virtual clock carries on from where it
// stopped.
struct Locator {
  explicit Locator(const json& windows) {
    auto d = fake::FakeDesktop::from_json(json{{"windows", windows}});
    // A malformed windows document throws with the parser's message, which ends the test instead
    // of running on a partial desktop.
    if (!d) throw std::runtime_error(d.error());
    desktop = *d;
    service = std::make_unique<fake::FakeAutomationService>(desktop);
    processes.set(10, "/usr/lib/chromium/chromium");
    // Only tabs whose titles these two presets match become candidates, and their addresses are
    // then checked against the same presets.
    config.presets = {"youtube", "reddit"};
  }
  // scale divides every coordinate in the result. The worked example uses 1.5, and the scale test
  // shows that zero, negative and NaN behave as 1.
  LocateReport run(double scale = 1.0) {
    BrowserAccess browsers{*service, processes, names};
    // The sleep callback is the only thing that moves now, so the millisecond stamps in the report
    // count only the fixed waits the locator takes.
    LocateAccess access{browsers, input, [this](std::chrono::milliseconds ms) { now += ms.count(); },
                        [this] { return now; }};
    return locate_guarded_tab(access, config, scale);
  }

  std::shared_ptr<fake::FakeDesktop> desktop;
  std::unique_ptr<fake::FakeAutomationService> service;
  fake::FakeProcesses processes;
  fake::FakeInput input;
  ProcessNameCache names;
  GuardConfig config;
  // Report stamps are elapsed time since the start, so the first candidate reads 0ms whatever this
  // origin is.
  std::int64_t now = 1'000;  // the clock's origin is arbitrary
};

// The extra keys go to the second tab, Cats, in window 77. A null window_rect keeps
// browser_window's own rectangle.
json guarded_window(const json& tab_extra, const json& window_rect) {
  json w = window_with("Weather - Chromium", 77, {kWeather, kCats}, {json::object(), tab_extra});
  if (!window_rect.is_null()) w["rect"] = window_rect;
  return w;
}

TEST(LocateGuardedTab, WorkedExampleAtScaleOneAndAHalf) {
  // Rectangles are inclusive, so 100..1380 by 50..900 logs as 1281x851. The tab 140..379 by 58..90
  // is 240x33 with centre 260, 74.5, which divided by 1.5 is 173.3, 49.7, logged rounded as
  // (173,50).
  const json window_rect = json::array({100, 50, 1380, 900});
  {
    Locator l(json::array({guarded_window({{"rect", {140, 58, 379, 90}}, {"offscreen", false}}, window_rect)}));
    const LocateReport r = l.run(1.5);
    // A single 200ms wait separates the candidate line from the rest; bounds and tab lookup add no
    // time.
    EXPECT_EQ(r.lines, (Lines{"locate: candidate chromium \"Cats - YouTube\" (0ms)", "locate: front=true (200ms)",
                              "locate: bounds raw=(100,50 1281x851) (200ms)",
                              "locate: exact tab \"Cats - YouTube\" (youtube.com) rect=(140,58 240x33) \u2192 (173,50) "
                              "(200ms)"}));
    ASSERT_TRUE(r.location);
    EXPECT_TRUE(r.location->exact);
    EXPECT_EQ(r.location->exe, "chromium");
    EXPECT_EQ(r.location->title, "Cats - YouTube");
    EXPECT_NEAR(r.location->x, 260.0 / 1.5, 1e-9);
    EXPECT_NEAR(r.location->y, 74.5 / 1.5, 1e-9);
    EXPECT_EQ(l.input.events, (Lines{"front 77"}));
    EXPECT_EQ(l.desktop->tab_names("Weather - Chromium"), (Lines{"Weather", "*Cats - YouTube"}));
  }
  {
    Locator l(json::array({guarded_window(json::object(), window_rect)}));
    // A failed bring-to-front is logged as front=false and the search still goes on to the bounds.
    l.input.front_result = false;
    const LocateReport r = l.run(1.5);
    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[1], "locate: front=false (200ms)");
    // With no tab rectangle the point falls back to the strip. In scaled units the window starts
    // at 66.7, 33.3 and is 854 wide. x adds a fifth of the width, 170.8, which is under the 180
    // cap, giving 237.5. y adds 18, giving 51.3. The log shows (237,51).
    EXPECT_EQ(r.lines[3], "locate: approx tab strip \u2192 (237,51) win=(67,33 w854) tab-rect=unavailable (200ms)");
    ASSERT_TRUE(r.location);
    EXPECT_FALSE(r.location->exact);
    EXPECT_NEAR(r.location->x, 100 / 1.5 + 1281 / 1.5 * 0.2, 1e-9);
    EXPECT_NEAR(r.location->y, 50 / 1.5 + 18, 1e-9);
  }
}

TEST(LocateGuardedTab, ScalesThatAreNotPositiveCountAsOne) {
  // For each of these scales the tab centre stays unscaled at 260, 74.5, so no coordinate becomes
  // infinite or NaN.
  for (double scale : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    Locator l(json::array({guarded_window({{"rect", {140, 58, 379, 90}}, {"offscreen", false}},
                                          json::array({100, 50, 1380, 900}))}));
    const LocateReport r = l.run(scale);
    ASSERT_TRUE(r.location) << scale;
    EXPECT_DOUBLE_EQ(r.location->x, 260.0) << scale;
    EXPECT_DOUBLE_EQ(r.location->y, 74.5) << scale;
  }
}

TEST(LocateGuardedTab, TabRectanglesThatCannotServeGiveTheTabStripPoint) {
  const json window_rect = json::array({0, 0, 999, 699});
  // Each case breaks one condition for using the tab's rectangle: width or height too small, the
  // tab marked offscreen, the offscreen flag failing to read, or the rectangle failing to read.
  const struct {
    const char* what;
    json tab;
  } cases[] = {
      {"19 wide", {{"rect", {10, 5, 29, 40}}, {"offscreen", false}}},
      {"3 high", {{"rect", {10, 5, 200, 8}}, {"offscreen", false}}},
      {"scrolled out of the strip", {{"rect", {10, 5, 200, 40}}, {"offscreen", true}}},
      {"offscreen unreadable", {{"rect", {10, 5, 200, 40}}, {"fail", {"offscreen"}}}},
      {"no rectangle", {{"fail", {"rect"}}}},
  };
  for (const auto& c : cases) {
    Locator l(json::array({guarded_window(c.tab, window_rect)}));
    const LocateReport r = l.run();
    ASSERT_TRUE(r.location) << c.what;
    EXPECT_FALSE(r.location->exact) << c.what;
    EXPECT_DOUBLE_EQ(r.location->x, 180.0) << c.what;  // a fifth of 1000, at most 180
    EXPECT_DOUBLE_EQ(r.location->y, 18.0) << c.what;
  }
  // 20 x 4 beyond the first pixel is the smallest that serves.
  Locator l(json::array({guarded_window({{"rect", {10, 5, 30, 9}}, {"offscreen", false}}, window_rect)}));
  // 30-10=20 and 9-5=4 pass, while 29-10=19 and 8-5=3 above do not. The size test therefore
  // measures right minus left and bottom minus top, not the inclusive sizes the log prints. The
  // second run repeats the search on the same fakes.
  ASSERT_TRUE(l.run().location);
  EXPECT_TRUE(l.run().location->exact);
}

TEST(LocateGuardedTab, AnUnmeasurableWindowGivesNoLocation) {
  // A window only 39 pixels wide or high, inclusive, is reported empty. A window whose rectangle
  // cannot be read ends with the read error appended to the message. Either way no location is
  // returned.
  const struct {
    json window;
    const char* last_line;
  } cases[] = {
      {guarded_window(json::object(), json::array({0, 0, 38, 500})), "locate: chromium window rect empty"},
      {guarded_window(json::object(), json::array({0, 0, 500, 38})), "locate: chromium window rect empty"},
      {[] {
         json w = guarded_window(json::object(), nullptr);
         w["fail"] = {"rect"};
         return w;
       }(),
       "locate: chromium window bounds unavailable: "},
  };
  for (const auto& c : cases) {
    Locator l(json::array({c.window}));
    const LocateReport r = l.run();
    EXPECT_FALSE(r.location);
    ASSERT_FALSE(r.lines.empty());
    // rfind from position 0 gives 0 only when the line starts with the expected text, so the error
    // text appended in the third case is not compared.
    EXPECT_EQ(r.lines.back().rfind(c.last_line, 0), 0u) << r.lines.back();
  }
}

TEST(LocateGuardedTab, FiveFailingSelectionsStopAtTheFourthCandidate) {
  // Every tab's selection fails. A failure costs no time, so the stamps stay at 0ms, but each
  // failed tab still counts as verified. After the fourth, the fifth waiting candidate makes the
  // search end as budget exhausted.
  const json fails{{"fail", {"select"}}};
  std::vector<TabSpec> tabs;
  for (int i = 1; i <= 5; ++i) tabs.push_back({"Clip " + std::to_string(i) + " - YouTube", "https://www.youtube.com/"});
  Locator l(json::array({window_with("Clips - Chromium", 77, tabs, {fails, fails, fails, fails, fails})}));
  const LocateReport r = l.run();
  Lines expected;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "Clip " + std::to_string(i) + " - YouTube";
    expected.push_back("locate: candidate chromium \"" + name + "\" (0ms)");
    expected.push_back("locate: select failed \"" + name + "\"");
  }
  expected.push_back("locate: budget exhausted verified=4 (0ms)");
  EXPECT_EQ(r.lines, expected);
  EXPECT_FALSE(r.location);

  // With exactly four and nothing after them the search ends as having found nothing.
  tabs.pop_back();
  // Without a fifth candidate the cap is never hit, so the same four failures end as no matching
  // tab.
  Locator four(json::array({window_with("Clips - Chromium", 77, tabs, {fails, fails, fails, fails})}));
  const LocateReport r4 = four.run();
  EXPECT_EQ(r4.lines.back(), "locate: no matching tab verified=4 (0ms)");
}

TEST(LocateGuardedTab, RejectedCandidatesEndTheSearchByTheBudget) {
  // Each lookalike passes the title test and is then rejected by its address, at 200ms apiece. By
  // 600ms three are verified and the budget stops the fourth, which the window still holds.
  Locator l(json::array({window_with("Clips - Chromium", 77, {kWeather, kLookalike, kLookalike, kLookalike, kLookalike})}));
  const LocateReport r = l.run();
  EXPECT_EQ(r.lines,
            (Lines{"locate: candidate chromium \"Funny - YouTube\" (0ms)",
                   "locate: candidate rejected by url \"Funny - YouTube\" url=https://example.org/clip",
                   "locate: candidate chromium \"Funny - YouTube\" (200ms)",
                   "locate: candidate rejected by url \"Funny - YouTube\" url=https://example.org/clip",
                   "locate: candidate chromium \"Funny - YouTube\" (400ms)",
                   "locate: candidate rejected by url \"Funny - YouTube\" url=https://example.org/clip",
                   "locate: budget exhausted verified=3 (600ms)"}));
  EXPECT_FALSE(r.location);
}

TEST(LocateGuardedTab, MinimisedWindowsAreRestoredAndCostTheBudget) {
  Locator l(json::array({window_with("A - Chromium", 1, {kWeather}, {}, "minimized"),
                         window_with("B - Chromium", 2, {kWeather, kCats}, {}, "minimized")}));
  // Both windows are restored before their tabs are searched, 600ms for the two restores. So the
  // budget is gone before B's Cats tab is checked and verified stays 0.
  const LocateReport r = l.run();
  EXPECT_EQ(r.lines, (Lines{"locate: budget exhausted verified=0 (600ms)"}));
  EXPECT_EQ(l.desktop->actions(), (Lines{"restore A - Chromium", "restore B - Chromium"}));

  // Out of time between two windows: the next window is named, then nothing was found.
  Locator between(json::array({window_with("A - Chromium", 1, {kLookalike, kLookalike}, {}, "minimized"),
                               window_with("B - Chromium", 2, {kCats})}));
  // Restoring A plus two rejected lookalikes reaches 700ms. The budget is checked again before
  // window B, which is named in the log, and the search then ends as no matching tab with two
  // verified.
  const LocateReport rb = between.run();
  ASSERT_GE(rb.lines.size(), 2u);
  EXPECT_EQ(rb.lines[rb.lines.size() - 2], "locate: budget exhausted before chromium (700ms)");
  EXPECT_EQ(rb.lines.back(), "locate: no matching tab verified=2 (700ms)");
}

TEST(LocateGuardedTab, NothingToFindOrNoClient) {
  Locator none(json::array());
  // An empty desktop yields one line and spends no time.
  EXPECT_EQ(none.run().lines, (Lines{"locate: no matching tab verified=0 (0ms)"}));

  Locator broken(json::array({window_with("B - Chromium", 2, {kCats})}));
  // When the automation client cannot be created, the locate ends at once with that error as its
  // only line.
  broken.service->create_error = "no accessibility bus";
  const LocateReport r = broken.run();
  EXPECT_EQ(r.lines, (Lines{"locate: uia init: no accessibility bus"}));
  EXPECT_FALSE(r.location);
}

TEST(LocateGuardedTab, AnEmptyAddressAfterSelectingLeavesTheTitleToDecide) {
  // The Cats tab's address is empty, yet the tab is still returned, so an empty address after
  // selecting does not reject a tab whose title matched.
  json w = window_with("Weather - Chromium", 77, {kWeather, {"Cats - YouTube", ""}});
  w["rect"] = {0, 0, 999, 699};
  Locator l(json::array({w}));
  const LocateReport r = l.run();
  ASSERT_TRUE(r.location) << r.lines.back();
  EXPECT_EQ(r.location->title, "Cats - YouTube");
}

}  // namespace
}  // namespace wimbler
