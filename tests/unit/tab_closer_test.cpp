// Closing guarded tabs on a fake browser tree: which tabs go, what is logged, when Ctrl+W may be
// sent, and the earlier selection given back.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "guard/tab_closer.hpp"
#include "platform/fake/fake_automation.hpp"
#include "support/browser_tree.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using test::TabSpec;
using Lines = std::vector<std::string>;

const TabSpec kWeather{"Weather", "https://weather.example.net/", true};
const TabSpec kCats{"Cats - YouTube", "https://www.youtube.com/watch?v=1"};
const TabSpec kReddit{"Reddit - Dive into anything", "https://www.reddit.com/"};

struct Closer {
  explicit Closer(const json& windows) {
    auto d = fake::FakeDesktop::from_json(json{{"windows", windows}});
    if (!d) throw std::runtime_error(d.error());
    desktop = *d;
    service = std::make_unique<fake::FakeAutomationService>(desktop);
    processes.set(10, "/usr/lib/chromium/chromium");
    processes.set(20, "/usr/lib/firefox-esr/firefox-esr");
    input.desktop = desktop;
    config.presets = {"youtube", "reddit"};
  }
  CloseReport run() {
    BrowserAccess browsers{*service, processes, names};
    CloseAccess access{browsers, input, [this](std::chrono::milliseconds ms) { waited += ms; }};
    return close_guarded_tabs(access, config);
  }

  std::shared_ptr<fake::FakeDesktop> desktop;
  std::unique_ptr<fake::FakeAutomationService> service;
  fake::FakeProcesses processes;
  fake::FakeInput input;
  ProcessNameCache names;
  GuardConfig config;
  std::chrono::milliseconds waited{0};
};

TEST(CloseGuardedTabs, ClosesBackgroundTabsAndGivesTheEarlierSelectionBack) {
  TabSpec lookalike{"Funny - YouTube", "https://example.org/clip"};  // a guarded title, an unguarded page
  Closer c(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77,
                                             {kCats, kWeather, lookalike, kReddit}, "minimized")}));
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 2u);
  EXPECT_EQ(r.lines, (Lines{"chromium: closed 'Cats - YouTube' (youtube.com) url=https://www.youtube.com/watch?v=1",
                            "chromium: candidate rejected by url 'Funny - YouTube' url=https://example.org/clip",
                            "chromium: closed 'Reddit - Dive into anything' (reddit.com) url=https://www.reddit.com/"}));
  EXPECT_EQ(c.desktop->tab_names("Weather - Chromium"), (Lines{"*Weather", "Funny - YouTube"}));
  const Lines actions = c.desktop->actions();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.front(), "restore Weather - Chromium");
  EXPECT_EQ(actions.back(), "select Weather");
  EXPECT_TRUE(c.input.events.empty()) << "no keys while the buttons work";
  // 300 ms restore, 200 ms per candidate, 250 ms per tab closed.
  EXPECT_EQ(c.waited, std::chrono::milliseconds(300 + 3 * 200 + 2 * 250));
}

TEST(CloseGuardedTabs, TheSelectedGuardedTabIsConfirmedByItsAddressAndNotReselected) {
  TabSpec cats = kCats;
  cats.selected = true;
  TabSpec weather = kWeather;
  weather.selected = false;
  Closer c(json::array({test::browser_window("Gecko", "Cats — Mozilla Firefox", 20, 88, {weather, cats})}));
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 1u);
  EXPECT_EQ(r.lines, (Lines{"firefox-esr: closed 'Cats - YouTube' (youtube.com) url=https://www.youtube.com/watch?v=1"}));
  EXPECT_EQ(c.desktop->tab_names("Cats — Mozilla Firefox"), (Lines{"*Weather"}));
}

TEST(CloseGuardedTabs, CtrlWOnlyIntoTheFocusedBrowserWindow) {
  TabSpec cats = kCats;
  cats.invokable = false;  // no button to press: the keyboard is the way
  struct Case {
    bool front;
    bool focus_lost;
    bool keys_sent;
    const char* what;
  };
  const Case cases[] = {
      {true, false, true, "focus confirmed: the keys close the tab"},
      {false, false, false, "the window does not take the focus"},
      {true, true, false, "the focus moved away before the keys"},
  };
  for (const Case& k : cases) {
    Closer c(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, cats})}));
    c.input.front_result = k.front;
    c.input.focus_lost = k.focus_lost;
    const CloseReport r = c.run();
    const bool sent = std::count(c.input.events.begin(), c.input.events.end(), "chord Control_L+w gap 20") == 1;
    EXPECT_EQ(sent, k.keys_sent) << k.what;
    if (k.keys_sent) {
      EXPECT_EQ(r.closed, 1u) << k.what;
      EXPECT_EQ(c.desktop->tab_names("Weather - Chromium"), (Lines{"*Weather"})) << k.what;
    } else {
      EXPECT_EQ(r.closed, 0u) << k.what;
      EXPECT_EQ(r.lines, (Lines{"chromium: close failed 'Cats - YouTube'"})) << k.what;
      EXPECT_EQ(c.desktop->tab_names("Weather - Chromium"), (Lines{"Weather", "*Cats - YouTube"})) << k.what;
    }
  }
}

TEST(CloseGuardedTabs, ATabThatDoesNotGoAwayIsNotCounted) {
  TabSpec stubborn = kCats;
  stubborn.button_closes = false;  // the button "works" and nothing happens
  Closer c(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, stubborn})}));
  c.input.desktop = nullptr;  // and the keys do nothing either
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 0u);
  EXPECT_EQ(r.lines, (Lines{"chromium: close failed 'Cats - YouTube'"}));
  EXPECT_EQ(c.input.events, (Lines{"front 77", "chord Control_L+w gap 20"}));
  // 200 ms after selecting, then up to 1 s for each way of closing.
  EXPECT_EQ(c.waited, std::chrono::milliseconds(200 + 1000 + 1000));
  // Nothing closed: the earlier selection is not given back.
  EXPECT_EQ(c.desktop->tab_names("Weather - Chromium"), (Lines{"Weather", "*Cats - YouTube"}));
}

TEST(CloseGuardedTabs, FailuresAreReportedAndTheRunGoesOn) {
  Closer none(json::array());
  EXPECT_EQ(none.run(), CloseReport{});

  Closer down(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, kCats})}));
  down.service->create_error = "The accessibility bus is not running";
  EXPECT_EQ(down.run(), (CloseReport{0, {"uia init: The accessibility bus is not running"}}));

  json win = test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, kCats, kReddit});
  win["children"][1]["children"][1]["fail"] = {"select"};
  Closer c(json::array({win, test::browser_window("Gecko", "Reddit — Mozilla Firefox", 20, 88, {kWeather, kReddit})}));
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 2u);
  EXPECT_EQ(r.lines, (Lines{"select failed: Cats - YouTube",
                            "chromium: closed 'Reddit - Dive into anything' (reddit.com) url=https://www.reddit.com/",
                            "firefox-esr: closed 'Reddit - Dive into anything' (reddit.com) url=https://www.reddit.com/"}));
}

}  // namespace
}  // namespace wimbler
