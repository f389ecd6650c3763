// The main loop carries the pet's walks out: the walk-out when due in an undisturbed sleep, the return
// into a re-created window, and the countdown's seconds to the page.

#include <gtest/gtest.h>

#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "shell/main_loop.hpp"
#include "root/setup.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

class PetWalks : public test::PetFixture {
 protected:
  PetWalks() {
    actions = main_loop_actions(app);
    actions.log = &log;
    start_runtime(app);
    fake.pages.emitted.clear();
  }
  void tick() { main_loop_tick(state(), now(), actions); }
  void advance_to(std::int64_t unix_seconds) {
    runtime.advance(std::chrono::milliseconds((unix_seconds - now()) * 1000));
  }
  MainLoopActions actions;
};

TEST_F(PetWalks, SleepWalkOutOffReturn) {
  on_phase_changed(app, Phase::Sleep);
  const std::int64_t walk_at = rt().next_walk_check;
  advance_to(walk_at - 1);
  tick();
  EXPECT_EQ(orders(), std::vector<std::string>{"reminder-place"});
  advance_to(walk_at);
  tick();
  EXPECT_EQ(orders(), (std::vector<std::string>{"reminder-place", "bubble-hide", "walkOut"}));

  on_phase_changed(app, Phase::Exit);
  on_phase_changed(app, Phase::Off);
  const std::int64_t back_at = rt().return_at;
  EXPECT_GE(back_at - now(), 180);
  ASSERT_TRUE(fake.windows.destroy("dog").ok());  // closed while away
  fake.pages.emitted.clear();
  advance_to(back_at);
  tick();
  EXPECT_TRUE(fake.windows.exists("dog"));
  EXPECT_EQ(orders(), std::vector<std::string>{"start"});
  EXPECT_EQ(count_in_log("walk: returning"), 1u);
}

TEST_F(PetWalks, CountdownSecondsReachThePage) {
  rt().countdown_active = true;
  rt().countdown_remaining = 3;
  tick();
  EXPECT_EQ(order("countdown-update"), (nlohmann::json{{"type", "countdown-update"}, {"remaining", 2}}));
}

}  // namespace
}  // namespace wimbler
