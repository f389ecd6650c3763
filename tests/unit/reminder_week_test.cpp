// A week on virtual time: the real main loop with its reminder scan and queue, the pet's phase handling
// and walks, and a scripted pet page that plays each order the way the real page does (in short). Three
// reminders (once, daily, weekdays, the last two at the same minute) and two guard alarms in between,
// in a zone with a daylight-saving change: every occurrence rings exactly once.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "root/composition.hpp"
#include "root/setup.hpp"
#include "base/local_time.hpp"
#include "app/pet_orders.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "shell/main_loop.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"
#include "support/scoped_tz.hpp"

namespace wimbler {
namespace {

using test::utc;
using namespace std::chrono_literals;

const std::int64_t kStart = utc(2026, 3, 24, 23);  // Wednesday 2026-03-25 00:00 CET
const std::int64_t kWeek = 7 * 86'400;

class SimulatedWeek : public test::PetFixture {
 protected:
  SimulatedWeek() : PetFixture(kStart * 1000) {
    actions = main_loop_actions(app);
    actions.log = &log;
    // The guard's end of a countdown, as far as the pet and the reminders see it.
    actions.on_countdown_fired = [this] {
      {
        std::lock_guard lock(state().runtime_mutex);
        rt().stare_active = false;
        rt().countdown_active = false;
        rt().stare_rules.clear();
        rt().armed = true;
      }
      emit_pet(app, pet_order("stopStare"));
    };
  }

  // ---- the scripted pet page ---------------------------------------------------------------
  void report(Phase p) {
    page_phase = p;
    on_phase_changed(app, p);
  }
  // Steps of one performance; a later performance (a walk-out breaks a stare) drops the rest.
  void play(std::vector<std::pair<int, Phase>> steps) {
    const std::uint64_t gen = ++generation;
    for (const auto& [at, p] : steps) {
      runtime.after(std::chrono::seconds(at), [this, gen, p = p] {
        if (gen == generation) report(p);
      });
    }
  }
  void on_order(const nlohmann::json& order) {
    const std::string type = order.at("type");
    if (type == "start" && page_phase == Phase::Off && !entering) {
      entering = true;
      play({{1, Phase::Intro}, {4, Phase::Sleep}});
      runtime.after(4s, [this] { entering = false; });
    } else if (type == "walkOut") {
      play({{1, Phase::Exit}, {3, Phase::Off}});  // from any phase, as the page does
    } else if (type == "stare" && page_phase == Phase::Sleep) {
      if (order.at("barkLimit").is_null()) {
        play({{1, Phase::StareIn}, {3, Phase::GuardBark}});  // barks until the stare is stopped
      } else {
        std::lock_guard lock(state().runtime_mutex);
        rung.emplace_back(rt().current_reminder->message, rt().current_reminder->fire_at);
        rung_at.push_back(now());
        play({{1, Phase::StareIn}, {3, Phase::GuardBark}, {6, Phase::Flip}, {8, Phase::StareOut}, {10, Phase::Sleep}});
      }
    } else if (type == "stopStare" && page_phase == Phase::GuardBark) {
      play({{1, Phase::StareOut}, {3, Phase::Sleep}});
    } else if (type == "reminder") {
      runtime.after(30s, [this] { ASSERT_TRUE(test::invoke_now(table, &app, "reminder_done").ok()); });
    }
  }
  void read_orders() {
    for (; seen < fake.pages.emitted.size(); ++seen) {
      const auto& e = fake.pages.emitted[seen];
      if (e.window == "dog" && e.event == "wb") on_order(e.payload);
    }
  }

  // ---- the guard ---------------------------------------------------------------------------
  // A guard alarm: the pet stares at once when it is asleep and free, else the alarm waits for it.
  void guard_alarm() {
    bool stare = false;
    {
      std::lock_guard lock(state().runtime_mutex);
      RuntimeState& r = rt();
      if (r.phase == Phase::Sleep && !r.stare_active && !r.current_reminder) {
        r.stare_active = true;
        r.stare_rules = {"video.example"};
        r.threshold = 600;
        stare = true;
      } else {
        r.pending_alarm = PendingAlarm{{"video.example"}, 600, false};
      }
    }
    ++alarms;
    if (stare) emit_pet(app, stare_order(std::nullopt, false));
  }

  test::ScopedTz tz{"Europe/Berlin"};
  const CommandTable table = program_commands();
  MainLoopActions actions;
  Phase page_phase = Phase::Off;
  bool entering = false;
  std::uint64_t generation = 0;
  std::size_t seen = 0;
  int alarms = 0;
  std::vector<std::pair<std::string, std::int64_t>> rung;  // (message, the fire_at that came due)
  std::vector<std::int64_t> rung_at;
};

Reminder weekly_reminder(const std::string& id, const std::string& message, std::int64_t fire_at, Repeat repeat) {
  Reminder r;
  r.id = id;
  r.message = message;
  r.fire_at = fire_at;
  r.repeat = repeat;
  return r;
}

TEST_F(SimulatedWeek, EveryOccurrenceRingsExactlyOnce) {
  const std::int64_t nine = utc(2026, 3, 25, 8);  // Wednesday 09:00 CET
  const std::int64_t dentist = utc(2026, 3, 26, 13, 30);
  {
    std::lock_guard lock(state().settings_mutex);
    settings().reminders = {weekly_reminder("d0000000", "Pills", nine, Repeat::daily),
                            weekly_reminder("w0000000", "Standup", nine, Repeat::weekdays),
                            weekly_reminder("o0000000", "Dentist", dentist, Repeat::once)};
  }
  // A guard alarm 10 s before Friday's nine o'clock (the pet stares through it), and one while
  // Monday's first card is up (it waits for the pet to fall asleep).
  runtime.after(std::chrono::seconds(utc(2026, 3, 27, 7, 59, 50) - kStart), [this] { guard_alarm(); });
  runtime.after(std::chrono::seconds(utc(2026, 3, 30, 8, 0, 20) - kStart), [this] { guard_alarm(); });

  launch_pet(app);
  main_loop(runtime, state(), actions);
  for (std::int64_t s = 0; s < kWeek; ++s) {
    read_orders();
    runtime.advance(1s);
  }
  read_orders();

  // The occurrences: daily every 86,400 s (09:00 CET, then 10:00 CEST from Sunday), weekdays on the
  // five weekdays of these, and the one-off.
  std::vector<std::pair<std::string, std::int64_t>> expected;
  for (int k = 0; k < 7; ++k) {
    const std::int64_t t = nine + k * 86'400;
    expected.emplace_back("Pills", t);
    const int wd = local_time_at(t).weekday;
    if (wd != 0 && wd != 6) expected.emplace_back("Standup", t);
  }
  expected.emplace_back("Dentist", dentist);
  auto sorted = [](auto v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(rung), sorted(expected));
  ASSERT_EQ(rung.size(), rung_at.size());
  for (std::size_t i = 0; i < rung.size(); ++i) {
    SCOPED_TRACE(rung[i].first + " due " + format_local(local_time_at(rung[i].second), "%a %H:%M"));
    EXPECT_GE(rung_at[i], rung[i].second);
    EXPECT_LT(rung_at[i] - rung[i].second, 2 * 3600) << "rang late";
  }
  EXPECT_EQ(count_in_log("reminder: sequence + bubble "), expected.size());
  EXPECT_EQ(count_in_log("reminder: done id="), expected.size());
  EXPECT_EQ(alarms, 2);
  EXPECT_GE(count_in_log("guard: countdown start"), 1u);
  EXPECT_GT(count_in_log("walk: leaving"), 20u) << "the pet walked out and came back all week";

  // Afterwards: the one-off is gone, the repeating ones wait for the next Wednesday.
  const std::vector<Reminder> left = load_settings(state().settings_path).reminders;
  ASSERT_EQ(left.size(), 2u);
  for (const Reminder& r : left) EXPECT_EQ(r.fire_at, nine + kWeek) << r.message;
  EXPECT_FALSE(rt().current_reminder);
  EXPECT_TRUE(rt().queued_reminders.empty());
  if (HasFailure()) std::cerr << log_text().substr(log_text().size() > 6000 ? log_text().size() - 6000 : 0);
}

}  // namespace
}  // namespace wimbler
