// Closing guarded tabs on a fake browser tree and virtual time: which tabs go, what is logged, when
// Ctrl+W may be sent (also after a press answered late), and the earlier selection given back.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "guard/tab_closer.hpp"
#include "platform/fake/fake_automation.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "support/browser_tree.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using test::TabSpec;
using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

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
    desktop->runtime = &runtime;
    input.runtime = &runtime;
    config.presets = {"youtube", "reddit"};
  }
  // The closer's waits pass on the virtual clock, and what the browsers do late happens meanwhile.
  CloseReport run() {
    BrowserAccess browsers{*service, processes, names};
    CloseAccess access{browsers, input, [this](milliseconds ms) {
                         waited += ms;
                         runtime.advance(ms);
                       }};
    return close_guarded_tabs(access, config);
  }

  std::shared_ptr<fake::FakeDesktop> desktop;
  std::unique_ptr<fake::FakeAutomationService> service;
  fake::FakeProcesses processes;
  fake::FakeInput input;
  ProcessNameCache names;
  GuardConfig config;
  fake::ManualRuntime runtime;
  milliseconds waited{0};
};

const TabSpec kNews{"News", "https://news.example.org/"};
const char* const kWindow = "Weather - Chromium";
const char* const kCatsClosed = "chromium: closed 'Cats - YouTube' (youtube.com) url=https://www.youtube.com/watch?v=1";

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

TEST(CloseGuardedTabs, APressIsGivenItsTimeBeforeAnyKeys) {
  // The guarded tab between the selected one and an unguarded neighbour, which the browser selects
  // once the guarded tab has gone.
  struct Case {
    int press_late_ms;
    bool never_sent;
    Lines events;
    milliseconds waited;
    const char* what;
  };
  const Case cases[] = {
      {300, false, {}, milliseconds(200 + 300 + 250),
       "answered too late, carried out 300 ms later: the tab has gone by then, and no keys follow"},
      {0, true, {"front 77", "chord Control_L+w gap 20", "give back keys"}, milliseconds(200 + 250),
       "never sent: the keys at once"},
  };
  for (const Case& k : cases) {
    TabSpec cats = kCats;
    cats.press_late_ms = k.press_late_ms;
    json win = test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats, kNews});
    if (k.never_sent) win["children"][1]["children"][1]["children"][0]["fail"] = {"invoke"};
    Closer c(json::array({win}));
    const CloseReport r = c.run();
    EXPECT_EQ(r.lines, Lines{kCatsClosed}) << k.what;
    EXPECT_EQ(r.closed, 1u) << k.what;
    EXPECT_EQ(c.desktop->tab_names(kWindow), (Lines{"*Weather", "News"})) << k.what << ": the neighbour stays open";
    EXPECT_EQ(c.input.events, k.events) << k.what;
    EXPECT_EQ(c.waited, k.waited) << k.what;
  }
}

TEST(CloseGuardedTabs, CtrlWOnlyIntoTheFocusedBrowserWindowWhileTheGuardedTabIsSelected) {
  TabSpec cats = kCats;
  cats.button_closes = false;  // the button does nothing: after its second, the keys are the way
  struct Case {
    bool front;
    bool focus_lost;
    // What happens in the browser during that second.
    std::function<void(fake::FakeDesktop&)> meanwhile;
    bool keys_sent;
    const char* what;
  };
  const Case cases[] = {
      {true, false, nullptr, true, "focus confirmed, the tab still selected: the keys close it"},
      {false, false, nullptr, false, "the window does not take the focus"},
      {true, true, nullptr, false, "the focus moved away before the keys"},
      {true, false, [](fake::FakeDesktop& d) { d.user_selects(kWindow, "Weather"); }, false,
       "another tab was selected meanwhile"},
      {true, false, [](fake::FakeDesktop& d) { d.address_shows(kWindow, "https://weather.example.net/"); }, false,
       "the tab went on to an unguarded page"},
      {true, false, [](fake::FakeDesktop& d) { d.address_shows(kWindow, ""); }, false,
       "the address bar reads no address"},
  };
  for (const Case& k : cases) {
    Closer c(json::array({test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats})}));
    c.input.front_result = k.front;
    c.input.focus_lost = k.focus_lost;
    if (k.meanwhile) c.runtime.after(milliseconds(600), [&] { k.meanwhile(*c.desktop); });
    const CloseReport r = c.run();
    const bool sent = std::count(c.input.events.begin(), c.input.events.end(), "chord Control_L+w gap 20") == 1;
    EXPECT_EQ(sent, k.keys_sent) << k.what;
    if (k.keys_sent) {
      EXPECT_EQ(r.closed, 1u) << k.what;
      EXPECT_EQ(c.desktop->tab_names(kWindow), (Lines{"*Weather"})) << k.what;
    } else {
      EXPECT_EQ(r.closed, 0u) << k.what;
      EXPECT_EQ(r.lines, (Lines{"chromium: close failed 'Cats - YouTube'"})) << k.what;
      EXPECT_EQ(c.desktop->tab_names(kWindow).size(), 2u) << k.what;
    }
  }
}

TEST(CloseGuardedTabs, AKeyMappedForTheChordStaysUntilTheTabHasGone) {
  TabSpec cats = kCats;
  cats.invokable = false;
  Closer c(json::array({test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats})}));
  c.input.keys_read_after = milliseconds(300);  // a busy browser, on a keyboard without a "w"
  const CloseReport r = c.run();
  EXPECT_EQ(r.lines, Lines{kCatsClosed});
  EXPECT_EQ(c.desktop->tab_names(kWindow), (Lines{"*Weather"}));
  EXPECT_EQ(c.input.events, (Lines{"front 77", "chord Control_L+w gap 20", "give back keys"}));
  EXPECT_EQ(c.waited, milliseconds(200 + 300 + 250));
}

TEST(CloseGuardedTabs, ATabThatDoesNotGoAwayIsNotCounted) {
  TabSpec stubborn = kCats;
  stubborn.button_closes = false;  // the button "works" and nothing happens
  Closer c(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, stubborn})}));
  c.input.desktop = nullptr;  // and the keys do nothing either
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 0u);
  EXPECT_EQ(r.lines, (Lines{"chromium: close failed 'Cats - YouTube'"}));
  EXPECT_EQ(c.input.events, (Lines{"front 77", "chord Control_L+w gap 20", "give back keys"}));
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
