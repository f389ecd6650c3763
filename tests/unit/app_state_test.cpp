#include <gtest/gtest.h>

#include <thread>

#include "state/app_state.hpp"

namespace wimbler {
namespace {

std::unique_ptr<AppState> make_state(const std::string& pet) {
  Settings s;
  s.pet = pet;
  return std::make_unique<AppState>("/tmp/settings.json", std::move(s), "1.4.0", RuntimeState::initial(1000));
}

TEST(AppState, InitialRuntimeStateOfALaunch) {
  const RuntimeState r = RuntimeState::initial(1000);
  EXPECT_EQ(r.phase, Phase::Off);
  EXPECT_TRUE(r.armed);
  EXPECT_FALSE(r.site_open || r.pet_wanted || r.walk_wanted || r.return_pending || r.stare_active ||
               r.countdown_active || r.tv_open || r.reminder_stare || r.chase_landed || r.home_queued);
  EXPECT_EQ(r.accumulated, 0.0);
  EXPECT_EQ(r.next_reminder_scan, 1005);
  EXPECT_EQ(r.next_update_check, 1015);
  EXPECT_FALSE(r.chase_plan);
  EXPECT_EQ(r.pending_departure.kind, DepartureKind::none);
  EXPECT_FALSE(r.pending_alarm || r.current_reminder || r.update_available || r.current_site || r.last_error);
  EXPECT_TRUE(r.queued_reminders.empty() && r.stare_rules.empty());
}

TEST(AppState, RegisteredOnceAndTheFirstStays) {
  ManagedState managed;
  EXPECT_EQ(managed.app_state(), nullptr);
  EXPECT_TRUE(managed.manage(make_state("cat")));
  AppState* first = managed.app_state();
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(managed.manage(make_state("bird")));
  EXPECT_EQ(managed.app_state(), first);
  EXPECT_EQ(first->settings.pet, "cat");
}

TEST(AppState, LockOrderRuntimeThenSettingsDoesNotDeadlock) {
  // A saver holding the runtime lock while it takes the settings, and a reader taking them the same
  // way round, always finish.
  auto state = make_state("dog");
  std::thread saver([&] {
    for (int i = 0; i < 2000; ++i) {
      std::lock_guard r(state->runtime_mutex);
      std::lock_guard s(state->settings_mutex);
      ++state->settings.pet_count;
    }
  });
  std::thread ticker([&] {
    for (int i = 0; i < 2000; ++i) {
      std::lock_guard r(state->runtime_mutex);
      ++state->runtime.click_count;
      std::lock_guard s(state->settings_mutex);
      (void)state->settings.pet_count;
    }
  });
  saver.join();
  ticker.join();
  EXPECT_EQ(state->settings.pet_count, 2000u);
  EXPECT_EQ(state->runtime.click_count, 2000u);
}

}  // namespace
}  // namespace wimbler
