// The guard's alarm on the fake platform and virtual time: the guard loop polling the fake browsers,
// the alarm in each phase of the pet, the stare, the countdown's end with its orders and waits, the
// guard test, and one stare and one countdown end under concurrent calls.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "root/setup.hpp"
#include "guard/countdown_end.hpp"
#include "guard/guard_alarm.hpp"
#include "guard/guard_loop.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "platform/fake/fake_automation.hpp"
#include "support/browser_tree.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using nlohmann::json;
using test::TabSpec;
using Orders = std::vector<std::string>;
using std::chrono::milliseconds;

const TabSpec kWeather{"Weather", "https://weather.example.net/", true};
const TabSpec kCats{"Cats - YouTube", "https://www.youtube.com/watch?v=1"};
const TabSpec kReddit{"Reddit - Dive into anything", "https://www.reddit.com/"};

class GuardAlarm : public test::PetFixture {
 protected:
  GuardAlarm() {
    processes.set(10, "/usr/lib/chromium/chromium");
    settings().guard.presets = {"youtube", "reddit"};
    settings().guard.seconds = 10;
    settings().guard.countdown = 5;
    browsers(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kCats, kWeather, kReddit})}));
    show_pet_window(app);
  }

  void browsers(const json& windows) {
    auto d = fake::FakeDesktop::from_json(json{{"windows", windows}});
    if (!d) throw std::runtime_error(d.error());
    desktop = *d;
    service = std::make_unique<fake::FakeAutomationService>(desktop);
    input.desktop = desktop;
    app.browsers = BrowserServices{service.get(), &input, &processes, [this](milliseconds ms) { paused += ms; }};
  }

  // Runs the guard loop for that many polls; each of its 2 s sleeps moves virtual time on.
  void polls(int n) {
    guard_loop(app, [&](milliseconds d) {
      EXPECT_EQ(d, milliseconds(2000));
      if (n-- == 0) return false;
      runtime.advance(d);
      return true;
    });
  }

  Orders orders_since(std::size_t from) const {
    const Orders all = orders();
    return Orders(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
  }

  std::shared_ptr<fake::FakeDesktop> desktop;
  std::unique_ptr<fake::FakeAutomationService> service;
  fake::FakeProcesses processes;
  fake::FakeInput input;
  milliseconds paused{0};
};

TEST_F(GuardAlarm, FromTheFirstPollToTheClosedTabsAndBack) {
  // The whole road on virtual time: the main loop counts the countdown down as in the program.
  main_loop(runtime, state(), main_loop_actions(app));
  on_phase_changed(app, Phase::Sleep);

  polls(4);
  EXPECT_EQ(service->clients_created, 4);
  EXPECT_DOUBLE_EQ(rt().accumulated, 8.0);
  EXPECT_EQ(rt().current_site, std::optional<std::string>("reddit.com"));  // equal counts: byte order
  EXPECT_EQ(rt().tabs, 2u);
  EXPECT_FALSE(rt().stare_active);

  const std::size_t before = orders().size();
  polls(1);  // the fifth poll: 10 s
  EXPECT_EQ(count_in_log("guard: threshold reached rules=[\"reddit.com\", \"youtube.com\"] tabs=2 accumulated=10s"), 1u);
  EXPECT_EQ(count_in_log("guard: stare begin rules=[\"reddit.com\", \"youtube.com\"] test=false countdown=5s"), 1u);
  EXPECT_EQ(orders_since(before), (Orders{"bubble-hide", "stare"}));
  EXPECT_TRUE(order("stare")["barkLimit"].is_null());

  // Disarmed: no automation call and no site until the countdown is over.
  polls(2);
  EXPECT_EQ(service->clients_created, 5);
  EXPECT_FALSE(rt().current_site);

  on_phase_changed(app, Phase::StareIn);
  on_phase_changed(app, Phase::GuardBark);
  EXPECT_TRUE(rt().countdown_active);
  runtime.advance(milliseconds(5000));  // the main loop's ticks: 4, 3, 2, 1, then zero
  EXPECT_EQ(count_in_log("guard: countdown fired now=false test=false phase=guardBark"), 1u);
  // The pet barks, so the tab is located first; its window has no rectangle, so the tabs close at once.
  EXPECT_EQ(count_in_log("locate: chromium window bounds unavailable"), 1u);
  EXPECT_EQ(count_in_log("guard: chromium: closed 'Cats - YouTube' (youtube.com)"), 1u);
  EXPECT_EQ(count_in_log("guard: chromium: closed 'Reddit - Dive into anything' (reddit.com)"), 1u);
  EXPECT_EQ(count_in_log("guard: countdown done rules=[\"reddit.com\", \"youtube.com\"] now=false closed=2"), 1u);
  EXPECT_EQ(desktop->tab_names("Weather - Chromium"), (std::vector<std::string>{"*Weather"}));
  EXPECT_FALSE(rt().armed);

  runtime.advance(milliseconds(2500));
  EXPECT_TRUE(rt().armed);
  EXPECT_FALSE(rt().stare_active);
  EXPECT_DOUBLE_EQ(rt().accumulated, 0.0);

  // Armed again: the guard polls and counts from zero.
  on_phase_changed(app, Phase::Sleep);
  polls(1);
  EXPECT_EQ(service->clients_created, 8);  // 5 polls + the locate job + the close job + this poll
  EXPECT_DOUBLE_EQ(rt().accumulated, 0.0);
  EXPECT_FALSE(rt().site_open);
}

TEST_F(GuardAlarm, NoPollWhileTheGuardIsOffAndAFailedSessionIsShown) {
  settings().guard.enabled = false;
  polls(3);
  EXPECT_EQ(service->clients_created, 0);
  EXPECT_FALSE(rt().browser_running);

  settings().guard.enabled = true;
  service->create_error = "The accessibility bus is not running";
  polls(1);
  EXPECT_EQ(rt().last_error, std::optional<std::string>("uia init: The accessibility bus is not running"));
  EXPECT_FALSE(rt().browser_running);
  EXPECT_DOUBLE_EQ(rt().accumulated, 0.0);

  service->create_error.reset();
  polls(1);
  EXPECT_FALSE(rt().last_error);
  EXPECT_TRUE(rt().browser_running);
  EXPECT_DOUBLE_EQ(rt().accumulated, 2.0);
}

TEST_F(GuardAlarm, WhileTheTvIsOpenTheVideoSiteNeitherCountsNorCloses) {
  // The preset and a custom entry under the video site's domains are both paused; the others are not.
  settings().guard.custom = {"music.youtube.com"};
  const TabSpec music{"Lofi beats - YouTube Music", "https://music.youtube.com/watch?v=2"};
  browsers(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77,
                                             {kCats, kWeather, music, kReddit})}));
  rt().tv_open = true;
  polls(1);
  EXPECT_EQ(rt().tabs, 1u) << "the video site's two tabs do not count";
  EXPECT_EQ(rt().current_site, std::optional<std::string>("reddit.com"));
  EXPECT_DOUBLE_EQ(rt().accumulated, 2.0);

  // Closing at once (the pet asleep): the other sites' tabs go, the video site's stay.
  rt().stare_active = true;
  rt().armed = false;
  start_chase(app, {"reddit.com"}, Phase::Sleep, false, false);
  runtime.run_ready();
  EXPECT_EQ(count_in_log("guard: countdown done rules=[\"reddit.com\"] now=false closed=1"), 1u);
  EXPECT_EQ(count_in_log("(youtube.com)"), 0u);
  EXPECT_EQ(desktop->tab_names("Weather - Chromium"),
            (std::vector<std::string>{"Cats - YouTube", "*Weather", "Lofi beats - YouTube Music"}));

  // With the TV closed again they count.
  runtime.advance(milliseconds(2500));
  rt().tv_open = false;
  polls(1);
  EXPECT_EQ(rt().tabs, 2u);
}

TEST_F(GuardAlarm, TheAlarmInEachPhase) {
  const std::vector<std::string> rules{"youtube.com"};

  // Away: the pet is called back now and the alarm waits for it to fall asleep.
  rt().phase = Phase::Off;
  rt().return_pending = true;
  std::size_t before = orders().size();
  raise_guard_alarm(app, rules, 10, false);
  EXPECT_EQ(orders_since(before), (Orders{"start"}));
  EXPECT_EQ(rt().pending_alarm, (PendingAlarm{rules, 10, false}));
  EXPECT_TRUE(rt().pet_wanted);
  EXPECT_FALSE(rt().return_pending);
  on_phase_changed(app, Phase::Intro);
  before = orders().size();
  on_phase_changed(app, Phase::Sleep);
  runtime.advance(milliseconds(599));
  EXPECT_FALSE(rt().stare_active);
  runtime.advance(milliseconds(1));
  EXPECT_TRUE(rt().stare_active);
  EXPECT_EQ(orders_since(before), (Orders{"reminder-place", "bubble-hide", "stare"}));
  runtime.advance(milliseconds(350));  // still "sleep": no notice
  EXPECT_EQ(orders_since(before), (Orders{"reminder-place", "bubble-hide", "stare"}));

  // Busy: the alarm waits, and a newer one replaces it; nothing is sent.
  rt().stare_active = false;
  rt().phase = Phase::Run;
  before = orders().size();
  raise_guard_alarm(app, rules, 10, false);
  raise_guard_alarm(app, {"reddit.com"}, 20, false);
  EXPECT_EQ(orders_since(before), Orders{});
  EXPECT_EQ(rt().pending_alarm, (PendingAlarm{{"reddit.com"}, 20, false}));
  EXPECT_FALSE(rt().stare_active);

  // Asleep: the stare at once; "notice" 350 ms later only if the page shows the stare's start.
  for (Phase then : {Phase::StareIn, Phase::GuardBark}) {
    rt().stare_active = false;
    rt().phase = Phase::Sleep;
    before = orders().size();
    raise_guard_alarm(app, rules, 10, false);
    EXPECT_EQ(orders_since(before), (Orders{"bubble-hide", "stare"}));
    rt().phase = then;
    runtime.advance(milliseconds(349));
    EXPECT_EQ(orders_since(before).size(), 2u);
    runtime.advance(milliseconds(1));
    EXPECT_EQ(orders_since(before), then == Phase::StareIn ? (Orders{"bubble-hide", "stare", "notice"})
                                                           : (Orders{"bubble-hide", "stare"}));
  }
  EXPECT_EQ(order("notice"), (json{{"type", "notice"}}));

  // A second alarm during a stare is dropped.
  before = orders().size();
  rt().phase = Phase::Sleep;
  raise_guard_alarm(app, {"reddit.com"}, 20, false);
  EXPECT_EQ(orders_since(before), Orders{});
  EXPECT_EQ(rt().stare_rules, rules);
}

TEST_F(GuardAlarm, CloseNowShowsTheResultForTwoAndAHalfSeconds) {
  // Not barking (asleep), barking (no chase yet: nothing to locate) and with the window gone.
  for (Phase phase : {Phase::Sleep, Phase::GuardBark, Phase::Off}) {
    browsers(json::array({test::browser_window("Chromium", "Weather - Chromium", 10, 77, {kCats, kWeather, kReddit})}));
    if (phase == Phase::Off) {
      fake.windows.windows.erase("dog");
    } else {
      show_pet_window(app);
    }
    rt().phase = phase;
    rt().stare_active = true;
    rt().stare_rules = {"youtube.com"};
    rt().countdown_active = true;
    rt().armed = false;
    rt().accumulated = 12;
    rt().site_open = true;
    const std::size_t before = orders().size();

    ASSERT_TRUE(test::invoke_now(program_commands(), &app, "countdown_tap").ok());
    EXPECT_FALSE(rt().countdown_active);
    runtime.run_ready();
    EXPECT_EQ(count_in_log(std::string("guard: countdown fired now=true test=false phase=") +
                           std::string(phase_name(phase))), 1u);
    const Orders shown = phase == Phase::Off ? Orders{} : Orders{"countdown-finish", "stopStare"};
    EXPECT_EQ(orders_since(before), shown);
    if (phase != Phase::Off) {
      EXPECT_EQ(order("countdown-finish"), (json{{"type", "countdown-finish"},
                                                 {"message", "Closed 2 tabs"},
                                                 {"hint", "Take a breather \U0001F43E"}}));
    }
    runtime.advance(milliseconds(2499));
    EXPECT_EQ(orders_since(before), shown);
    EXPECT_TRUE(rt().stare_active);
    runtime.advance(milliseconds(1));
    if (phase != Phase::Off) {
      EXPECT_EQ(orders_since(before).back(), "countdown-hide");
    }
    EXPECT_FALSE(rt().stare_active) << phase_name(phase);
    EXPECT_TRUE(rt().armed);
    EXPECT_DOUBLE_EQ(rt().accumulated, 0.0);
    EXPECT_FALSE(rt().site_open);
    EXPECT_EQ(desktop->tab_names("Weather - Chromium"), (std::vector<std::string>{"*Weather"}));
  }
  EXPECT_EQ(count_in_log("now=true closed=2"), 3u);

  // A tap without a countdown does nothing.
  const std::size_t before = orders().size();
  ASSERT_TRUE(test::invoke_now(program_commands(), &app, "countdown_tap").ok());
  runtime.run_all();
  EXPECT_EQ(orders_since(before), Orders{});
}

TEST_F(GuardAlarm, ResultMessages) {
  EXPECT_EQ(close_result_message(2), "Closed 2 tabs");
  EXPECT_EQ(close_result_message(1), "Closed 1 tabs");
  EXPECT_EQ(close_result_message(0), "No tabs were open");
}

TEST_F(GuardAlarm, TheGuardTestCountsFiveSecondsAndClosesNothing) {
  settings().guard.enabled = false;  // a test also runs with the guard off
  main_loop(runtime, state(), main_loop_actions(app));
  rt().phase = Phase::Sleep;
  ASSERT_TRUE(test::invoke_now(program_commands(), &app, "guard_test").ok());
  EXPECT_FALSE(rt().armed);
  EXPECT_EQ(rt().stare_rules, (std::vector<std::string>{"test"}));
  EXPECT_EQ(count_in_log("guard: stare begin rules=[\"test\"] test=true countdown=5s"), 1u);

  // During the stare another test does nothing.
  ASSERT_TRUE(test::invoke_now(program_commands(), &app, "guard_test").ok());
  EXPECT_EQ(count_in_log("guard: stare begin"), 1u);

  on_phase_changed(app, Phase::GuardBark);
  EXPECT_EQ(order("countdown")["total"], 5);
  const std::size_t before = orders().size();
  runtime.advance(milliseconds(5000));
  EXPECT_EQ(count_in_log("guard: test countdown done now=false"), 1u);
  EXPECT_EQ(order("countdown-finish")["message"], "Test over");
  runtime.advance(milliseconds(2500));
  EXPECT_EQ(orders_since(before), (Orders{"countdown-update", "countdown-update", "countdown-update",
                                          "countdown-update", "countdown-finish", "stopStare", "countdown-hide"}));
  EXPECT_TRUE(desktop->actions().empty()) << "nothing selected or closed";
  EXPECT_EQ(service->clients_created, 0);
  EXPECT_TRUE(rt().armed);
}

TEST_F(GuardAlarm, OneStareAndOneCountdownEndUnderConcurrentCalls) {
  app.hooks.rebuild_tray = nullptr;      // the fake tray lives on the test's thread
  fake.windows.windows.erase("dog");     // orders are dropped: the fake pages are not shared
  constexpr int kThreads = 8;
  auto all_at_once = [](const std::function<void()>& work) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(work);
    for (auto& t : threads) t.join();
  };
  all_at_once([&] { begin_stare(app, {"youtube.com"}, 10, false); });
  EXPECT_EQ(count_in_log("guard: stare begin"), 1u);

  rt().countdown_active = true;
  rt().phase = Phase::Sleep;
  all_at_once([&] { on_countdown_fired(app, true); });
  runtime.run_all();
  EXPECT_EQ(count_in_log("guard: countdown fired"), 1u);
  EXPECT_EQ(count_in_log("guard: countdown done"), 1u);
  EXPECT_EQ(service->clients_created, 1);
}

TEST_F(GuardAlarm, AZeroSecondCountdownEndsAtOnce) {
  settings().guard.countdown = 0;
  rt().phase = Phase::Sleep;
  begin_stare(app, {"youtube.com"}, 10, false);
  on_phase_changed(app, Phase::GuardBark);
  EXPECT_FALSE(rt().countdown_active);
  EXPECT_EQ(count_in_log("guard: countdown fired now=false test=false phase=guardBark"), 1u);
  runtime.advance(milliseconds(2500));
  EXPECT_TRUE(rt().armed);
  EXPECT_FALSE(rt().stare_active);
}

TEST_F(GuardAlarm, TheHitClosesTheChasesTabsAndShowsTheResult) {
  GuardConfig cfg;
  cfg.presets = {"reddit"};
  countdown_finish_task(app, cfg);
  runtime.run_all();
  EXPECT_EQ(count_in_log("guard: chromium: closed 'Reddit - Dive into anything' (reddit.com)"), 1u);
  EXPECT_EQ(count_in_log("chase: hit \u2014 closed=1 browsers=chromium"), 1u);
  EXPECT_EQ(order("countdown-finish")["message"], "Closed 1 tabs");
  EXPECT_EQ(orders().back(), "countdown-finish");
}

}  // namespace
}  // namespace wimbler
