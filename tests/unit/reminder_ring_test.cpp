// A reminder rung on the pet: the stare and its notice, the waiting queue retried every 5 s until the
// pet is asleep and free, the card's "Done", and the health nudge's variant.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "root/composition.hpp"
#include "root/setup.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "reminders/reminder_ring.hpp"
#include "reminders/reminder_schedule.hpp"
#include "shell/main_loop.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using namespace std::chrono_literals;

// Rings reminders on the pet through fire_reminder, the main loop's ticks and on_phase_changed,
// and checks the orders sent to the page after each step. The fixture starts the pet asleep and
// pushes the update check far out. It builds the main loop's actions and clears earlier page
// messages. new_orders reads the order history incrementally and drops the "reminder-place"
// entries. The cases cover the immediate stare and its delayed notice, and five-second queuing
// whenever the pet is busy or away. They also cover a walk deferred by a ring, two reminders due
// in one scan, the Done command, and the 40-character log line.
Reminder reminder(const std::string& id, const std::string& message, bool health = false) {
  Reminder r;
  r.id = id;
  r.message = message;
  r.fire_at = 90;
  r.health = health;
  return r;
}

class RingOnThePet : public test::PetFixture {
 protected:
  RingOnThePet() {
    show_pet_window(app);
    rt().phase = Phase::Sleep;
    // The update check is pushed so far ahead that it never falls due while the tests advance the
    // clock.
    rt().next_update_check = 1'000'000'000;
    actions = main_loop_actions(app);
    // Dropping earlier messages makes the first new_orders call see only what the test itself
    // causes.
    fake.pages.emitted.clear();
  }
  void phase(Phase p) { on_phase_changed(app, p); }
  // The orders sent since the last call, without the card placement that every sleep asks for.
  std::vector<std::string> new_orders() {
    // orders() returns the whole history, and seen_ counts the entries already returned. Each call
    // therefore yields only orders sent since the previous call, and reading the history this way
    // also consumes it.
    std::vector<std::string> all = orders(), out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      if (all[i] != "reminder-place") out.push_back(all[i]);
    }
    seen_ = all.size();
    return out;
  }
  std::vector<std::string> queued_ids() {
    std::vector<std::string> out;
    for (const QueuedReminder& q : rt().queued_reminders) out.push_back(q.reminder.id);
    return out;
  }
  // Starting the loop lets the queued retries and the reminder scan run as the runtime clock
  // advances.
  void start_loop() { main_loop(runtime, state(), actions); }

  const CommandTable table = program_commands();
  MainLoopActions actions;
  std::size_t seen_ = 0;
};

TEST_F(RingOnThePet, AsleepItStaresAtOnceAndTheNoticeFollowsOnlyInStareIn) {
  struct Case {
    Phase at_350ms;
    bool done_first;  // "Done" came before the notice was due
    bool notice;
  };
  for (const Case c : {Case{Phase::StareIn, false, true}, Case{Phase::Sleep, false, false},
                       Case{Phase::GuardBark, false, false}, Case{Phase::StareIn, true, false}}) {
    SCOPED_TRACE(std::string(phase_name(c.at_350ms)) + (c.done_first ? " after Done" : ""));
    // Each case resets the card, phase and return state, so an earlier case cannot block this
    // ring.
    rt().current_reminder.reset();
    rt().phase = Phase::Sleep;
    rt().pet_wanted = false;
    rt().return_pending = true;
    // The false flag marks this as a real reminder, so the log line has no "(test)" mark.
    fire_reminder(app, reminder("a1b2c3d4e5", "Stretch"), false);
    EXPECT_EQ(new_orders(), (std::vector<std::string>{"bubble-hide", "stare"}));
    EXPECT_EQ(order("stare"), (nlohmann::json{{"type", "stare"}, {"barkLimit", 3}, {"flip", true}}));
    EXPECT_EQ(rt().current_reminder->id, "a1b2c3d4e5");
    EXPECT_TRUE(rt().reminder_stare);
    EXPECT_TRUE(rt().pet_wanted);
    EXPECT_FALSE(rt().return_pending) << "a planned return is dropped";
    // After 349 ms nothing is sent, and the notice falls due at exactly 350 ms. It is sent only if
    // the pet is then in StareIn and Done has not ended the card.
    runtime.advance(349ms);
    rt().phase = c.at_350ms;
    if (c.done_first) {
      ASSERT_TRUE(test::invoke_now(table, &app, "reminder_done").ok());
      EXPECT_EQ(new_orders(), std::vector<std::string>{"reminder-hide"});
    }
    EXPECT_TRUE(new_orders().empty());
    runtime.advance(1ms);
    EXPECT_EQ(new_orders(), c.notice ? std::vector<std::string>{"notice"} : std::vector<std::string>{});
  }
  // Each of the four cases rings once, whatever happens at 350 ms.
  EXPECT_EQ(count_in_log("reminder: sequence + bubble \"Stretch\""), 4u);
}

TEST_F(RingOnThePet, WhenThePetCannotRingTheReminderWaitsFiveSeconds) {
  struct Case {
    const char* what;
    Phase phase;
    void (*busy)(RuntimeState&);
  };
  const auto none = [](RuntimeState&) {};
  const Case cases[] = {
      {"guard stare", Phase::Sleep, [](RuntimeState& r) { r.stare_active = true; }},
      {"alarm waiting", Phase::Sleep, [](RuntimeState& r) { r.pending_alarm = PendingAlarm{{"example.com"}, 60, false}; }},
      {"another card up", Phase::Sleep, [](RuntimeState& r) { r.current_reminder = reminder("other", "Tea"); }},
      {"entering", Phase::Intro, none},   {"staring in", Phase::StareIn, none}, {"barking", Phase::GuardBark, none},
      {"flipping", Phase::Flip, none},    {"staring out", Phase::StareOut, none}, {"leaving", Phase::Exit, none},
      {"running", Phase::Run, none},      {"pouncing", Phase::Pounce, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting the whole runtime state empties the queue, so each case expects exactly one entry.
    rt() = RuntimeState::initial(0);
    rt().phase = c.phase;
    c.busy(rt());
    fire_reminder(app, reminder("r", "Stretch"), true);
    // A busy pet queues the reminder for now() plus 5 and keeps the test flag. It sends no order
    // but still sets pet_wanted.
    EXPECT_EQ(rt().queued_reminders, (std::vector<QueuedReminder>{{reminder("r", "Stretch"), now() + 5, true}}));
    EXPECT_TRUE(new_orders().empty());
    EXPECT_TRUE(rt().pet_wanted);
  }
  // None of the eleven busy states may ring.
  EXPECT_EQ(count_in_log("reminder: sequence"), 0u);
}

TEST_F(RingOnThePet, AwayThePetIsCalledBackAndRingsAtTheFirstRetryAtWhichItIsAsleep) {
  rt().phase = Phase::Off;
  start_loop();
  const std::size_t shown = calls("show dog");
  fire_reminder(app, reminder("r", "Stretch"), false);
  // Away from the window, the pet is called back with "start" and the window is shown once more,
  // while the reminder waits in the queue.
  EXPECT_EQ(new_orders(), std::vector<std::string>{"start"});
  EXPECT_EQ(calls("show dog"), shown + 1);

  runtime.advance(4s);
  EXPECT_TRUE(new_orders().empty());
  runtime.advance(1s);  // the first retry: still away, called once more
  // The retry at 5 s finds the pet still away and calls it again.
  EXPECT_EQ(new_orders(), std::vector<std::string>{"start"});
  phase(Phase::Intro);
  runtime.advance(5s);  // entering: waits without orders
  EXPECT_TRUE(new_orders().empty());
  EXPECT_EQ(queued_ids(), std::vector<std::string>{"r"});
  runtime.advance(2s);
  phase(Phase::Sleep);
  runtime.advance(2s);
  // The pet fell asleep at 12 s, but the next retry is at 15 s. The ring waits for it rather than
  // following the phase change.
  EXPECT_TRUE(new_orders().empty()) << "the next retry is due 5 s after the last one";
  runtime.advance(1s);
  EXPECT_EQ(new_orders(), (std::vector<std::string>{"bubble-hide", "stare"}));
  EXPECT_TRUE(rt().queued_reminders.empty());
  EXPECT_EQ(count_in_log("reminder: sequence + bubble \"Stretch\""), 1u);
}

TEST_F(RingOnThePet, AwayWithAnAlarmWaitingThePetIsStillCalledBack) {
  rt().phase = Phase::Off;
  rt().return_pending = true;
  rt().return_at = now() + 200;
  rt().pending_alarm = PendingAlarm{{"example.com"}, 60, false};
  fire_reminder(app, reminder("r", "Stretch"), false);
  // Even with an alarm waiting, the planned return is dropped, so "start" must be sent now.
  EXPECT_EQ(new_orders(), std::vector<std::string>{"start"}) << "the dropped return would otherwise leave it away";
  EXPECT_FALSE(rt().return_pending);
  EXPECT_EQ(queued_ids(), std::vector<std::string>{"r"});
}

TEST_F(RingOnThePet, AWalkDueInTheTickThatRingsWaitsSoTheCardIsNotWalkedAway) {
  rt().walk_wanted = true;
  rt().next_walk_check = now();
  rt().queued_reminders = {QueuedReminder{reminder("r", "Stretch"), now(), false}};
  main_loop_tick(state(), now(), actions);
  // When a ring and a walk fall due in the same tick, the ring wins. The walk stays wanted, and
  // its next check moves 300 ahead.
  EXPECT_EQ(new_orders(), (std::vector<std::string>{"bubble-hide", "stare"}));
  EXPECT_TRUE(rt().walk_wanted);
  EXPECT_EQ(rt().next_walk_check, now() + 300);
}

TEST_F(RingOnThePet, TwoDueInOneScanRingOneAfterTheOtherWithTheCardDoneBetween) {
  {
    std::lock_guard lock(state().settings_mutex);
    // Both reminders are due at once. The second is daily, so it is kept after ringing rather than
    // removed.
    settings().reminders = {reminder("aaaaaaaa11", "First"), reminder("bbbbbbbb22", "Second")};
    settings().reminders[1].repeat = Repeat::daily;
  }
  rt().next_reminder_scan = now();
  start_loop();
  EXPECT_EQ(new_orders(), (std::vector<std::string>{"bubble-hide", "stare"}));
  // The first rings from the scan, and the second waits five seconds because the pet is now busy
  // staring.
  EXPECT_EQ(queued_ids(), std::vector<std::string>{"bbbbbbbb22"});
  EXPECT_EQ(rt().queued_reminders[0].due, now() + 5);

  phase(Phase::StareIn);
  runtime.advance(2s);
  phase(Phase::GuardBark);
  EXPECT_EQ(new_orders(), (std::vector<std::string>{"notice", "tv-hide", "reminder"}));
  EXPECT_EQ(order("reminder")["message"], "First");
  phase(Phase::Flip);
  phase(Phase::StareOut);
  runtime.advance(5s);
  phase(Phase::Sleep);
  // Asleep but with the first card still up, the second keeps being retried and queued.
  runtime.advance(20s);  // asleep with the card up: the second keeps waiting
  EXPECT_TRUE(new_orders().empty());
  EXPECT_EQ(queued_ids(), std::vector<std::string>{"bbbbbbbb22"});

  ASSERT_TRUE(test::invoke_now(table, &app, "reminder_done").ok());
  EXPECT_EQ(new_orders(), std::vector<std::string>{"reminder-hide"});
  runtime.advance(5s);
  // After Done, the next five-second retry finds the pet free and rings the second reminder.
  EXPECT_EQ(new_orders(), (std::vector<std::string>{"bubble-hide", "stare"}));
  EXPECT_EQ(rt().current_reminder->id, "bbbbbbbb22");
  const std::string text = log_text();
  const auto first = text.find("reminder: sequence + bubble \"First\"");
  // The log shows only the first 8 characters of the id, so "aaaaaaaa11" appears as "aaaaaaaa".
  const auto done = text.find("reminder: done id=aaaaaaaa\n");
  const auto second = text.find("reminder: sequence + bubble \"Second\"");
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, done);
  EXPECT_LT(done, second);
  EXPECT_EQ(settings_snapshot(state()).reminders.size(), 1u) << "the one-off is gone, the daily moved on";
}

TEST_F(RingOnThePet, DoneEndsTheCardAndOnlyAHealthNudgeTouchesTheSettings) {
  rt().current_reminder = reminder("0123456789abcdef", "Tea");
  const Settings before = settings_snapshot(state());
  EXPECT_EQ(test::invoke_now(table, &app, "reminder_done").value(), nullptr);
  EXPECT_EQ(new_orders(), std::vector<std::string>{"reminder-hide"});
  EXPECT_FALSE(rt().current_reminder);
  // Done on an ordinary reminder changes no setting and writes no file.
  EXPECT_EQ(settings_snapshot(state()), before);
  EXPECT_FALSE(std::filesystem::exists(state().settings_path)) << "nothing saved";
  // Only the first 8 of the 16 id characters reach the log.
  EXPECT_EQ(count_in_log("reminder: done id=01234567\n"), 1u);

  // Nothing shown: nothing happens.
  EXPECT_EQ(test::invoke_now(table, &app, "reminder_done").value(), nullptr);
  EXPECT_TRUE(new_orders().empty());
  EXPECT_EQ(count_in_log("reminder: done"), 1u);

  // A health nudge lies down without the flip, and its Done marks the nudge fired.
  runtime.advance(60s);
  fire_reminder(app, reminder("fedcba9876543210", "Sip some water.", true), true);
  EXPECT_EQ(order("stare"), (nlohmann::json{{"type", "stare"}, {"barkLimit", 3}, {"flip", false}}));
  EXPECT_EQ(count_in_log("reminder: sequence + bubble (test) \"Sip some water.\""), 1u);
  // This discards the ring's own orders, so only Done's order is checked next.
  new_orders();
  ASSERT_TRUE(test::invoke_now(table, &app, "reminder_done").ok());
  EXPECT_EQ(new_orders(), std::vector<std::string>{"reminder-hide"});
  EXPECT_EQ(settings().health.last_fired, now());
  EXPECT_EQ(load_settings(state().settings_path).health.last_fired, now());
}

TEST(ReminderRingLogLine, FirstFortyCharactersAndTheTestMark) {
  const std::string hundred(100, 'x');
  // This is 39 single-byte letters followed by two four-byte emoji.
  const std::string paws = std::string(39, 'a') + "\U0001F43E\U0001F43E";
  // The cut counts characters, not bytes. 100 x become 40 x, and 39 a plus two emoji keep one
  // emoji, which makes 40 characters without splitting a character. An empty message is still
  // quoted.
  const std::pair<std::pair<std::string, bool>, std::string> cases[] = {
      {{"Stretch", false}, "reminder: sequence + bubble \"Stretch\""},
      {{"Stretch", true}, "reminder: sequence + bubble (test) \"Stretch\""},
      {{hundred, false}, "reminder: sequence + bubble \"" + std::string(40, 'x') + "\""},
      {{paws, false}, "reminder: sequence + bubble \"" + std::string(39, 'a') + "\U0001F43E\""},
      {{"", true}, "reminder: sequence + bubble (test) \"\""},
  };
  for (const auto& [in, want] : cases) {
    Reminder r;
    r.message = in.first;
    EXPECT_EQ(reminder_ring_log_line(r, in.second), want);
  }
}

}  // namespace
}  // namespace wimbler
