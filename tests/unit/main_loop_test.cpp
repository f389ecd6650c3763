/*
 * Drives main_loop on a fake ManualRuntime, with an AppState kept in a temp folder and
 * MainLoopActions hooks that record each call as a string. Each test sets RuntimeState fields,
 * starts the loop, advances virtual time and compares the recorded events. The tests cover
 * countdown ticks, catching up missed ticks, queued and scanned reminders, deferred walks and
 * returns, the update-check schedule, and actions that throw.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/manual_runtime.hpp"
#include "platform/task.hpp"
#include "shell/main_loop.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

using namespace std::chrono_literals;

// A runtime whose monotonic clock can be pushed ahead, as when the loop's task was held up.
class LaggingRuntime final : public platform::Runtime {
 public:
  explicit LaggingRuntime(fake::ManualRuntime& inner) : inner_(inner) {}
  void spawn(std::function<void()> w) override { inner_.spawn(std::move(w)); }
  platform::TimerId after(platform::Duration d, std::function<void()> w) override { return inner_.after(d, std::move(w)); }
  bool cancel(platform::TimerId id) override { return inner_.cancel(id); }
  void spawn_blocking(std::function<void()> w) override { inner_.spawn_blocking(std::move(w)); }
  // Both clocks read lag_ ms ahead of the inner runtime while timers still fire on its schedule,
  // so the loop sees a tick that arrives late.
  std::int64_t monotonic_ms() const override { return inner_.monotonic_ms() + lag_; }
  std::int64_t unix_ms() const override { return inner_.unix_ms() + lag_; }
  void lag(std::int64_t ms) { lag_ += ms; }

 private:
  fake::ManualRuntime& inner_;
  std::int64_t lag_ = 0;
};

constexpr std::int64_t kStart = 1'800'000'000;

Reminder reminder(const std::string& id) { return Reminder{id, "msg " + id, 0, Repeat::once, true, {}, false, {}}; }

class MainLoop : public ::testing::Test {
 protected:
  // The log path points into the temp folder, where the walk tests look for the loop's "walk:"
  // lines.
  MainLoop() {
    log_.set_path(dir_ / "wimbler.log");
    state_ = std::make_unique<AppState>(dir_ / "settings.json", Settings::defaults(runtime_), "1.4.0",
                                        RuntimeState::initial(kStart));
    actions_.log = &log_;
    actions_.countdown_update = [this](std::int32_t n) { events_.push_back("update " + std::to_string(n)); };
    actions_.on_countdown_fired = [this] { events_.push_back("fired"); };
    actions_.fire_reminder = [this](const Reminder& r, bool test) {
      events_.push_back("ring " + r.id + (test ? " test" : ""));
    };
    actions_.walk_out = [this] { events_.push_back("walkOut"); };
    actions_.pet_returns = [this] { events_.push_back("start"); };
    // Records seconds since kStart on the fake wall clock, for example "update-check@15".
    actions_.spawn_update_check = [this] { events_.push_back("update-check@" + std::to_string(runtime_.unix_seconds() - kStart)); };
  }

  RuntimeState& rt() { return state_->runtime; }
  void start() {
    main_loop(runtime_, *state_, actions_);
  }
  // Returns the events so far and clears them, so each check sees only what followed the previous
  // take.
  std::vector<std::string> take() { return std::exchange(events_, {}); }

  test::TempDir dir_;
  LogFile log_;
  fake::ManualRuntime runtime_{kStart * 1000};
  std::unique_ptr<AppState> state_;
  MainLoopActions actions_;
  std::vector<std::string> events_;
};

// From 15, each tick lowers the count and reports it, 14 down to 1, and the tick that reaches zero
// calls on_countdown_fired instead of reporting 0. next_update_check is pushed far ahead so that
// the update check stays out of the events.
TEST_F(MainLoop, CountdownSendsFourteenToOneThenFiresWithoutAZero) {
  rt().countdown_active = true;
  rt().countdown_remaining = 15;
  rt().next_update_check = kStart + 1'000'000;
  actions_.on_countdown_fired = [this] {
    events_.push_back("fired");
    rt().countdown_active = false;  // the guard ends it
  };
  start();
  runtime_.advance(20s);
  std::vector<std::string> expected;
  for (int n = 14; n >= 1; --n) expected.push_back("update " + std::to_string(n));
  expected.push_back("fired");
  EXPECT_EQ(take(), expected);
}

// The tick at 0 takes 100 to 99 and the tick at 1 s takes it to 98. With 30 s of lag, the next
// advance runs 31 ticks back to back, leaving 98 - 31 = 67. The scan still runs once, and the next
// tick is again 1000 ms away.
TEST_F(MainLoop, MissedTicksRunBackToBackAndScansAreNotMadeUp) {
  LaggingRuntime lagging(runtime_);
  rt().countdown_active = true;
  rt().countdown_remaining = 100;
  rt().next_update_check = kStart + 1'000'000;
  int scans = 0;
  actions_.scan_reminders = [&](AppState&, std::int64_t) { ++scans; return std::vector<Reminder>{}; };
  main_loop(lagging, *state_, actions_);  // tick at 0
  runtime_.advance(1s);                   // tick at 1
  EXPECT_EQ(rt().countdown_remaining, 98);
  lagging.lag(30'000);  // the task is held up: the tick due at 2 s comes 30 s late
  const auto ran = runtime_.advance(1s);
  EXPECT_EQ(ran, 31u);  // the late tick and the thirty missed ones, back to back
  EXPECT_EQ(rt().countdown_remaining, 67);
  EXPECT_EQ(scans, 1);  // the scan that fell due ran once
  EXPECT_EQ(runtime_.next_due_in_ms(), 1000);
}

// At start the two due entries ring in queue order, "due" before "due2" even though due2's time is
// earlier, and the true flag makes "due" a test ring. At kStart + 5 the queued "late" rings before
// the scanned reminder, and the next scan is set 15 s later.
TEST_F(MainLoop, QueuedRemindersRingWhenDueInQueueOrderAndBeforeScannedOnes) {
  rt().queued_reminders = {{reminder("late"), kStart + 5, false},
                           {reminder("due"), kStart, true},
                           {reminder("due2"), kStart - 10, false}};
  rt().next_reminder_scan = kStart + 5;
  rt().next_update_check = kStart + 1'000'000;
  actions_.scan_reminders = [&](AppState&, std::int64_t now) {
    return now == kStart + 5 ? std::vector<Reminder>{reminder("scanned")} : std::vector<Reminder>{};
  };
  start();
  EXPECT_EQ(take(), (std::vector<std::string>{"ring due test", "ring due2"}));
  runtime_.advance(4s);
  EXPECT_EQ(take(), std::vector<std::string>{});
  runtime_.advance(1s);
  EXPECT_EQ(take(), (std::vector<std::string>{"ring late", "ring scanned"}));
  EXPECT_EQ(rt().next_reminder_scan, kStart + 20);
}

// The walk falls due at kStart + 2 while current_reminder is set, so it is put off by 300 s. The
// phase stays Sleep throughout, yet once the card is cleared the walk goes at kStart + 302, clears
// walk_wanted and logs "walk: leaving".
TEST_F(MainLoop, BusyPetPutsTheWalkOffFiveMinutes) {
  rt().next_update_check = kStart + 1'000'000;
  rt().walk_wanted = true;
  rt().next_walk_check = kStart + 2;
  rt().phase = Phase::Sleep;
  rt().current_reminder = reminder("card");
  start();
  runtime_.advance(2s);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(rt().next_walk_check, kStart + 302);
  rt().current_reminder.reset();  // the card is dismissed a second later
  runtime_.advance(299s);
  EXPECT_TRUE(take().empty());
  runtime_.advance(1s);
  EXPECT_EQ(take(), std::vector<std::string>{"walkOut"});
  EXPECT_FALSE(rt().walk_wanted);
  EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("walk: leaving"), std::string::npos);
}

// return_at passes at kStart + 3, but nothing happens while pet_wanted is false. The first tick
// after it turns true calls pet_returns, clears return_pending and logs "walk: returning".
TEST_F(MainLoop, ReturnWaitsUntilThePetIsWantedAndOff) {
  rt().next_update_check = kStart + 1'000'000;
  rt().return_pending = true;
  rt().return_at = kStart + 3;
  rt().phase = Phase::Off;
  rt().pet_wanted = false;
  start();
  runtime_.advance(10s);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(rt().return_pending);
  rt().pet_wanted = true;
  runtime_.advance(1s);
  EXPECT_EQ(take(), std::vector<std::string>{"start"});
  EXPECT_FALSE(rt().return_pending);
  EXPECT_NE(test::read_file(dir_ / "wimbler.log").find("walk: returning"), std::string::npos);
}

// Over 43,220 s the check runs at 15 s and then every 21,600 s after that: at 21,615 and at
// 43,215.
TEST_F(MainLoop, UpdateChecksAtFifteenSecondsThenEverySixHours) {
  start();
  runtime_.advance(std::chrono::seconds(2 * 21'600 + 20));
  EXPECT_EQ(take(), (std::vector<std::string>{"update-check@15", "update-check@21615", "update-check@43215"}));
}

}  // namespace
}  // namespace wimbler

namespace wimbler {
namespace {

// In the first tick the countdown's report of 3 throws, queued "a" throws while "b" still rings,
// and the first scan throws, each reported with its owner's prefix in that order. Later ticks
// report 2 and 1, then fire, and the scan runs again 15 s after the failed one.
TEST_F(MainLoop, AFailingActionIsLoggedWithItsOwnerAndTheRestGoesOn) {
  std::vector<std::string> reported;
  platform::set_failure_reporter([&](const std::string& text) { reported.push_back(text); });
  rt().countdown_active = true;
  rt().countdown_remaining = 4;
  rt().next_update_check = kStart + 1'000'000;
  rt().queued_reminders = {QueuedReminder{reminder("a"), kStart, false}, QueuedReminder{reminder("b"), kStart, false}};
  actions_.countdown_update = [this](std::int32_t n) {
    if (n == 3) throw std::runtime_error("no pet window");
    events_.push_back("update " + std::to_string(n));
  };
  actions_.fire_reminder = [this](const Reminder& r, bool) {
    if (r.id == "a") throw std::runtime_error("card failed");
    events_.push_back("ring " + r.id);
  };
  actions_.on_countdown_fired = [this] {
    events_.push_back("fired");
    rt().countdown_active = false;
  };
  int scans = 0;
  actions_.scan_reminders = [&](AppState&, std::int64_t) -> std::vector<Reminder> {
    if (++scans == 1) throw std::runtime_error("settings unreadable");
    return {};
  };
  start();
  runtime_.advance(20s);
  // The reporter holds a reference to reported, so it is cleared before that vector goes out of
  // scope.
  platform::set_failure_reporter(nullptr);
  EXPECT_EQ(take(), (std::vector<std::string>{"ring b", "update 2", "update 1", "fired"}));
  EXPECT_EQ(reported, (std::vector<std::string>{"guard: failed: no pet window", "reminders: failed: card failed",
                                                "reminders: failed: settings unreadable"}));
  EXPECT_EQ(scans, 2) << "the scan after the failed one ran 15 s later";
}

}  // namespace
}  // namespace wimbler
