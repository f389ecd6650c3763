// The phase reports of the pet page: walks, returns, the update announcement, the countdown and the
// reminder card on the bark, and the card's placement.

#include <gtest/gtest.h>

#include "base/local_time.hpp"
#include "pet/phase_handling.hpp"
#include "pet/pet_window.hpp"
#include "state/settings_store.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

// Feeds phase reports from the pet page to on_phase_changed on a shown pet window. The tests check
// the planned walks and returns, the update bubble, the reminder placement and the guard countdown
// order. They also check the reminder card shown on a bark, and the orders and log lines each
// report produces. The walk and return times are compared with draws from a SeededRandom whose
// seed matches the fixture's, so the tests depend on no other draw coming between. duration_label
// and uuid_modulo, the helpers behind the countdown wording and the random delays, are tested on
// their own at the end.
class PhaseHandling : public test::PetFixture {
 protected:
  PhaseHandling() { show_pet_window(app); }
  // Sets the stare fields directly, standing in for a guard stare without running the guard.
  void guard_stare(std::vector<std::string> rules, bool test_run = false, std::uint32_t threshold = 300) {
    rt().stare_active = true;
    rt().stare_rules = std::move(rules);
    rt().test_run = test_run;
    rt().threshold = threshold;
  }
};

TEST_F(PhaseHandling, SleepPlansAWalkThatAnyOtherPhaseDrops) {
  SeededRandom same{7};  // the fixture's seed: the same draws
  const Phase others[] = {Phase::Intro, Phase::StareIn, Phase::Exit, Phase::Run};
  for (Phase other : others) {
    on_phase_changed(app, Phase::Sleep);
    ASSERT_TRUE(rt().walk_wanted);
    const std::int64_t delay = rt().next_walk_check - now();
    // The delay is 1500 plus a draw from 0 to 1200, so it lies between 1500 and 2700.
    EXPECT_EQ(delay, 1500 + static_cast<std::int64_t>(random_up_to(same, 1200)));
    EXPECT_GE(delay, 1500);
    EXPECT_LE(delay, 2700);
    const std::int64_t planned = rt().next_walk_check;
    on_phase_changed(app, Phase::Sleep);
    EXPECT_EQ(rt().next_walk_check, planned) << "a planned walk keeps its time";
    on_phase_changed(app, other);
    EXPECT_FALSE(rt().walk_wanted);
    EXPECT_EQ(rt().phase, other);
  }
  // Eight sleep lines: two Sleep reports in each of the four rounds.
  EXPECT_EQ(count_in_log("phase \u2192 sleep"), 8u);
  EXPECT_EQ(count_in_log("phase \u2192 stareIn"), 1u);
}

TEST_F(PhaseHandling, NoWalkIsPlannedDuringAStare) {
  guard_stare({"example.com"});
  on_phase_changed(app, Phase::Sleep);
  EXPECT_FALSE(rt().walk_wanted);
}

TEST_F(PhaseHandling, OffPlansTheReturnOnlyWhenThePetIsWanted) {
  rt().pet_wanted = false;
  on_phase_changed(app, Phase::Off);
  EXPECT_FALSE(rt().return_pending) << "sent away from the tray";

  rt().pet_wanted = true;
  SeededRandom same{7};  // the fixture's seed: the same draws
  for (int round = 0; round < 4; ++round) {
    rt().return_pending = false;
    on_phase_changed(app, Phase::Off);
    ASSERT_TRUE(rt().return_pending);
    // The return comes 180 seconds plus a draw from 0 to 180 after now, so between 180 and 360.
    EXPECT_EQ(rt().return_at, now() + 180 + static_cast<std::int64_t>(random_up_to(same, 180)));
    EXPECT_GE(rt().return_at, now() + 180);
    EXPECT_LE(rt().return_at, now() + 360);
  }
  rt().return_at = now() + 70;  // planned by rapid clicks
  on_phase_changed(app, Phase::Off);
  // A return that is already pending keeps its time when another Off arrives.
  EXPECT_EQ(rt().return_at, now() + 70);
}

TEST_F(PhaseHandling, UpdateIsAnnouncedOnceOnSleep) {
  settings().update_announce = "1.5.0";
  on_phase_changed(app, Phase::Sleep);
  on_phase_changed(app, Phase::Intro);
  on_phase_changed(app, Phase::Sleep);

  // The first Sleep sends the bubble and a reminder-place; the later Sleep sends only the
  // placement.
  EXPECT_EQ(orders(), (std::vector<std::string>{"bubble", "reminder-place", "reminder-place"}));
  EXPECT_EQ(order("bubble"),
            (nlohmann::json{{"type", "bubble"},
                            {"text", "Updated to 1.5.0 while you weren\u2019t looking \U0001F43E"},
                            {"buttons", {{{"id", "ok"}, {"title", "Good dog"}}}}}));
  EXPECT_FALSE(settings().update_announce);
  // The cleared announcement is also written to the settings file.
  EXPECT_FALSE(load_settings(state().settings_path).update_announce) << "the cleared key is saved";
}

TEST_F(PhaseHandling, AWaitingAlarmTakesSleepBeforeTheAnnouncement) {
  settings().update_announce = "1.5.0";
  rt().pending_alarm = PendingAlarm{{"example.com"}, 60, false};
  on_phase_changed(app, Phase::Sleep);
  EXPECT_FALSE(rt().pending_alarm);
  // The alarm uses this Sleep, so the announcement waits for a later one.
  EXPECT_EQ(settings().update_announce, "1.5.0") << "kept for a later sleep";
  EXPECT_EQ(orders(), std::vector<std::string>{"reminder-place"});
}

TEST_F(PhaseHandling, ReminderPlaceOnSleepAndStareOutOnly) {
  for (Phase phase : {Phase::Intro, Phase::Sleep, Phase::StareIn, Phase::StareOut, Phase::Exit, Phase::Off}) {
    on_phase_changed(app, phase);
  }
  // Only Sleep and StareOut send reminder-place.
  EXPECT_EQ(orders(), (std::vector<std::string>{"reminder-place", "reminder-place"}));
}

TEST_F(PhaseHandling, BarkStartsTheCountdownOfAStareOnce) {
  settings().guard.countdown = 300;
  guard_stare({"a.example", "b.example", "c.example", "d.example", "e.example"}, false, 90);
  on_phase_changed(app, Phase::GuardBark);
  on_phase_changed(app, Phase::GuardBark);

  EXPECT_EQ(orders(), std::vector<std::string>{"countdown"}) << "a second bark starts nothing";
  const nlohmann::json c = order("countdown");
  EXPECT_EQ(c["total"], 120);
  // Of the five rules the caption names three and adds "+2" for the other two.
  EXPECT_EQ(c["caption"], "Closing a.example \u00B7 b.example \u00B7 c.example +2");
  // The hint reads the threshold of 90 through duration_label as "1 min 30 s".
  EXPECT_EQ(c["hint"], "open for 1 min 30 s \u00B7 click to close now");
  ASSERT_EQ(c["marks"].size(), 3u);
  EXPECT_EQ(c["marks"][0]["rule"], "a.example");
  EXPECT_TRUE(rt().countdown_active);
  EXPECT_EQ(rt().countdown_remaining, 120);
  EXPECT_EQ(count_in_log("guard: countdown start 120s"), 1u);
}

TEST_F(PhaseHandling, TestRunCountsFiveSecondsWithoutMarks) {
  guard_stare({"example.com"}, true);
  on_phase_changed(app, Phase::GuardBark);
  // A test run counts 5 seconds with no marks, whatever the settings.
  EXPECT_EQ(order("countdown"), (nlohmann::json{{"type", "countdown"}, {"total", 5}, {"caption", "Test \u2014 nothing closes"},
                                               {"hint", "click to end now"}, {"marks", nlohmann::json::array()}}));
  EXPECT_EQ(count_in_log("guard: countdown start 5s"), 1u);
}

TEST_F(PhaseHandling, BarkWithoutAStareOrWithoutRulesStartsNoCountdown) {
  on_phase_changed(app, Phase::GuardBark);
  guard_stare({});
  on_phase_changed(app, Phase::GuardBark);
  EXPECT_TRUE(orders().empty());
  EXPECT_FALSE(rt().countdown_active);
}

TEST_F(PhaseHandling, ZeroSecondCountdownIsSentWithTotalZero) {
  settings().guard.countdown = 0;
  guard_stare({"example.com"}, false, 0);
  on_phase_changed(app, Phase::GuardBark);
  EXPECT_EQ(order("countdown")["total"], 0);
  // A zero threshold reads as "Right away".
  EXPECT_EQ(order("countdown")["hint"], "open for Right away \u00B7 click to close now");
}

TEST_F(PhaseHandling, BarkOfAReminderStareShowsItsCardOnce) {
  Reminder r;
  r.message = "Drink water";
  r.fire_at = 1'700'000'000;
  r.health = true;
  r.icon = "\U0001F4A7";
  rt().current_reminder = r;
  rt().reminder_stare = true;
  on_phase_changed(app, Phase::GuardBark);
  on_phase_changed(app, Phase::GuardBark);

  // The TV is hidden before the card, and the second bark adds nothing.
  EXPECT_EQ(orders(), (std::vector<std::string>{"tv-hide", "reminder"}));
  EXPECT_EQ(order("reminder"), (nlohmann::json{{"type", "reminder"}, {"message", "Drink water"},
                                              {"time", format_local(local_time_at(r.fire_at), "%-I:%M %p")},
                                              {"health", true}, {"icon", "\U0001F4A7"}}));
  EXPECT_TRUE(rt().current_reminder) << "the card's Done takes it";
  EXPECT_FALSE(rt().reminder_stare);

  rt().reminder_stare = true;  // a reminder stare whose reminder was already taken
  rt().current_reminder.reset();
  on_phase_changed(app, Phase::GuardBark);
  // A reminder stare without a reminder sends no card.
  EXPECT_EQ(orders().size(), 2u);
}

TEST(DurationLabel, Wording) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "Right away"}, {1, "1 s"}, {45, "45 s"}, {59, "59 s"}, {60, "1 min"}, {90, "1 min 30 s"},
      {125, "2 min 5 s"}, {300, "5 min"}, {3600, "60 min"}, {3601, "60 min 1 s"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(duration_label(seconds), text) << seconds;
}

TEST(RandomUpTo, ReadsTheUuidAsOneBigNumber) {
  std::array<std::uint8_t, 16> id{};
  id[15] = 7;
  // The 16 bytes are read as one big-endian number, taken modulo the bound plus one, so a bound of
  // 60 gives a remainder from 0 to 60.
  EXPECT_EQ(uuid_modulo(id, 60), 7u);
  id.fill(0xff);  // 2^128 - 1
  EXPECT_EQ(uuid_modulo(id, 60), 11u);  // (2^128 - 1) mod 61
  // A bound of 0 means modulo 1, which is always 0.
  EXPECT_EQ(uuid_modulo(id, 0), 0u);
  id.fill(0);
  id[0] = 1;  // 2^120: the first byte is the most significant
  EXPECT_EQ(uuid_modulo(id, 1200), 1062u);
  SeededRandom random(1);
  // random_up_to includes its bound.
  for (int i = 0; i < 200; ++i) EXPECT_LE(random_up_to(random, 180), 180u);
  SeededRandom a(42), b(42), c(43);
  EXPECT_EQ(a.uuid(), b.uuid()) << "a seed gives one sequence";
  EXPECT_NE(a.uuid(), c.uuid());
}

}  // namespace
}  // namespace wimbler
