// Closing guarded tabs on a fake browser tree and virtual time: which tabs go, what is logged, when
// Ctrl+W may be sent (never after a press left unanswered, nor with a tab list that cannot be read),
// and the earlier selection given back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// The third field marks this tab as selected, so these windows start on an unguarded tab and the
// address bar shows its url.
const TabSpec kWeather{"Weather", "https://weather.example.net/", true};
const TabSpec kCats{"Cats - YouTube", "https://www.youtube.com/watch?v=1"};
const TabSpec kReddit{"Reddit - Dive into anything", "https://www.reddit.com/"};

// Builds one fake desktop from the windows' JSON and shares it with the automation service, the
// key input and the virtual clock, so the closer's reads, keys and waits all act on the same
// state.
struct Closer {
  explicit Closer(const json& windows) {
    auto d = fake::FakeDesktop::from_json(json{{"windows", windows}});
    // A window list the fake desktop cannot parse fails the test by throwing, with the parse error
    // as the message.
    if (!d) throw std::runtime_error(d.error());
    desktop = *d;
    service = std::make_unique<fake::FakeAutomationService>(desktop);
    // Pids 10 and 20 are the ones the tests give their Chromium and Gecko windows, and the log
    // lines take their "chromium:" and "firefox-esr:" prefixes from these paths.
    processes.set(10, "/usr/lib/chromium/chromium");
    processes.set(20, "/usr/lib/firefox-esr/firefox-esr");
    input.desktop = desktop;
    desktop->runtime = &runtime;
    input.runtime = &runtime;
    // Only youtube and reddit are guarded, so Weather and News are never candidates.
    config.presets = {"youtube", "reddit"};
  }
  // The closer's waits pass on the virtual clock, and what the browsers do late happens meanwhile.
  CloseReport run() {
    // The access objects are built on each run from the members, so a test may change the service,
    // processes or input after construction and before run().
    BrowserAccess browsers{*service, processes, names};
    // Each wait is added to waited and moves the virtual clock forward, which fires any late
    // presses and scheduled changes that are due by then. The expected totals in the tests are
    // these sums.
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
  // The window is minimized, so it is restored first. Three tabs match by title (Cats, Funny,
  // Reddit), and the url confirms only two of them.
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 2u);
  EXPECT_EQ(r.lines, (Lines{"chromium: closed 'Cats - YouTube' (youtube.com) url=https://www.youtube.com/watch?v=1",
                            "chromium: candidate rejected by url 'Funny - YouTube' url=https://example.org/clip",
                            "chromium: closed 'Reddit - Dive into anything' (reddit.com) url=https://www.reddit.com/"}));
  // tab_names marks the selected tab with '*'. Weather is selected again, and the lookalike stays
  // open.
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
  // The Firefox window (pid 20) shows the guarded tab itself, so no other tab has to be selected
  // first. Once Cats has gone, Weather, the only tab left, ends up selected.
  Closer c(json::array({test::browser_window("Gecko", "Cats — Mozilla Firefox", 20, 88, {weather, cats})}));
  const CloseReport r = c.run();
  EXPECT_EQ(r.closed, 1u);
  EXPECT_EQ(r.lines, (Lines{"firefox-esr: closed 'Cats - YouTube' (youtube.com) url=https://www.youtube.com/watch?v=1"}));
  EXPECT_EQ(c.desktop->tab_names("Cats — Mozilla Firefox"), (Lines{"*Weather"}));
}

// The tab names of a window without the mark of the selected one.
Lines unmarked(Lines names) {
  for (auto& n : names) {
    // Only a leading '*' is removed, so a name that merely contains one is kept as it is.
    if (!n.empty() && n[0] == '*') n.erase(0, 1);
  }
  return names;
}

const char* const kCatsFailed = "chromium: close failed 'Cats - YouTube'";
// The input events when the keys are used: window 77 is brought to the front, Ctrl+W is sent as
// one chord with a 20 ms gap, and then the keys are given back.
const Lines kKeys{"front 77", "chord Control_L+w gap 20", "give back keys"};

TEST(CloseGuardedTabs, KeysFollowOnlyAPressThatWasAnsweredOrNeverSent) {
  // The guarded tab between the selected one and an unguarded neighbour, which the browser selects
  // once the guarded tab has gone: keys it reads after a late press close the neighbour.
  enum class Button { presses, never_sent, refuses };
  struct Case {
    const char* what;
    int press_late_ms;
    Button button;
    bool closed;
    Lines events;
    milliseconds waited;
  };
  // After the 200 ms settle, a press is waited on for up to 1 s. A tab gone at 300 ms costs 200 +
  // 300 + 250. A press carried out later than 1 s ends the wait at 200 + 1000 and sends no keys,
  // because the press may still act and the keys would then close News.
  const Case cases[] = {
      {"no answer in time, carried out 300 ms later: seen gone", 300, Button::presses, true, {},
       milliseconds(200 + 300 + 250)},
      {"carried out 1.1 s late", 1100, Button::presses, false, {}, milliseconds(200 + 1000)},
      {"carried out 1.5 s late", 1500, Button::presses, false, {}, milliseconds(200 + 1000)},
      {"carried out 4 s late", 4000, Button::presses, false, {}, milliseconds(200 + 1000)},
      {"carried out 8 s late", 8000, Button::presses, false, {}, milliseconds(200 + 1000)},
      {"never sent: the keys at once", 0, Button::never_sent, true, kKeys, milliseconds(200 + 250)},
      {"refused: the keys at once", 0, Button::refuses, true, kKeys, milliseconds(200 + 250)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TabSpec cats = kCats;
    cats.press_late_ms = k.press_late_ms;
    json win = test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats, kNews});
    // children[1] is the Tab list, its children[1] is the Cats item (Weather is 0, News is 2), and
    // that item's child 0 is its Close button.
    json& button = win["children"][1]["children"][1]["children"][0];
    // fail makes the press impossible to send, and refuses has the browser decline it. In both
    // cases the tab is certainly still there, so the keys go at once: 200 + 250.
    if (k.button == Button::never_sent) button["fail"] = {"invoke"};
    if (k.button == Button::refuses) button["refuses"] = true;
    Closer c(json::array({win}));
    const CloseReport r = c.run();
    EXPECT_EQ(r.lines, Lines{k.closed ? kCatsClosed : kCatsFailed});
    EXPECT_EQ(r.closed, k.closed ? 1u : 0u);
    EXPECT_EQ(c.input.events, k.events);
    EXPECT_EQ(c.waited, k.waited);
    // Ten seconds outlast even the 8 s press, so Cats is gone by now. News still being open shows
    // that no keys reached it.
    c.runtime.advance(milliseconds(10000));  // what the browser still does late
    EXPECT_EQ(unmarked(c.desktop->tab_names(kWindow)), (Lines{"Weather", "News"})) << "the neighbour stays open";
  }
}

TEST(CloseGuardedTabs, ATabListThatCannotBeReadAfterThePressShowsNoTabGone) {
  TabSpec does_nothing = kCats;
  does_nothing.button_closes = false;
  TabSpec late = kCats;
  late.press_late_ms = 300;
  struct Case {
    const char* what;
    TabSpec tab;
    std::optional<milliseconds> stalled_for;  // none: for good
    bool closed;
    milliseconds waited;
  };
  // The first two cases end at 200 + 50 with no keys, because the reads after the press fail and a
  // tab that may still be there rules out Ctrl+W.
  const Case cases[] = {
      {"a press answered, the browser stalled", does_nothing, std::nullopt, false, milliseconds(200 + 50)},
      {"a press left unanswered, the browser stalled", late, std::nullopt, false, milliseconds(200 + 50)},
      {"busy for a moment as the press closes the tab: the next read sees it gone", kCats, milliseconds(50), true,
       milliseconds(200 + 50 + 250)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Closer c(json::array({test::browser_window("Chromium", kWindow, 10, 77, {kWeather, k.tab})}));
    // From the press on, the browser answers no read (each read times out).
    c.desktop->on_call = [&c, &k, pressed = false]() mutable {
      if (pressed) return;
      const Lines done = c.desktop->actions();
      pressed = std::find(done.begin(), done.end(), "invoke Close") != done.end();
      if (pressed) c.desktop->stall(kWindow, k.stalled_for);
    };
    const CloseReport r = c.run();
    EXPECT_EQ(r.lines, Lines{k.closed ? kCatsClosed : kCatsFailed});
    EXPECT_EQ(r.closed, k.closed ? 1u : 0u);
    EXPECT_TRUE(c.input.events.empty()) << "no keys";
    EXPECT_EQ(c.waited, k.waited) << "a second read that fails in a row ends the wait";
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
    bool focus_moves_during_checks = false;
  };
  // Each meanwhile change lands while the button's second is running, so the checks made before
  // the keys see it.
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
      {true, false, nullptr, false, "the focus moved away during the checks before the keys", true},
  };
  for (const Case& k : cases) {
    Closer c(json::array({test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats})}));
    c.input.front_result = k.front;
    c.input.focus_lost = k.focus_lost;
    // 600 ms of virtual time falls inside the button's wait, which runs from 200 to 1200 ms, so
    // the change is in place before the checks for the keys.
    if (k.meanwhile) c.runtime.after(milliseconds(600), [&] { k.meanwhile(*c.desktop); });
    if (k.focus_moves_during_checks) {
      // The user goes to another window while the checks read the browser.
      c.desktop->on_call = [&c] { c.input.focus_lost = c.input.focus_lost || !c.input.events.empty(); };
    }
    const CloseReport r = c.run();
    // The keys count as sent only when exactly one chord was recorded. This is checked apart from
    // r.closed, so each case tests both.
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
  // Without an invoke pattern there is nothing to press, so the keys go at once.
  cats.invokable = false;
  Closer c(json::array({test::browser_window("Chromium", kWindow, 10, 77, {kWeather, cats})}));
  // The keys are read 300 ms late, so the closer keeps waiting and sees the tab gone at 200 + 300
  // + 250 before giving the keys back.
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
  // Without a desktop, the fake input records the keys but closes nothing.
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
  // With no windows at all, the report is empty and has no lines.
  EXPECT_EQ(none.run(), CloseReport{});

  Closer down(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, kCats})}));
  down.service->create_error = "The accessibility bus is not running";
  // An automation service that cannot start gives one line and closes nothing.
  EXPECT_EQ(down.run(), (CloseReport{0, {"uia init: The accessibility bus is not running"}}));

  json win = test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kWeather, kCats, kReddit});
  // The Cats item (child 1 of the Tab list) cannot be selected. That tab is logged and skipped,
  // while Reddit in the same window and the Firefox window are still handled.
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
