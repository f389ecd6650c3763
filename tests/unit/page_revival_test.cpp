// Pages whose web process ended by itself: the wait before each is loaded again (on the clock it is
// given), and the settings and quit windows loading theirs again on virtual time. (The pet's page:
// page_rest_test.)

#include <gtest/gtest.h>

#include "app/page_revival.hpp"
#include "shell/windows.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using std::chrono::milliseconds;

TEST(PageRevivalWait, DoublesWhileThePageKeepsEndingAndStartsAgainOnceItStayedUp) {
  struct End {
    std::int64_t after_load_ms;  // how long after the page was last loaded again it ended
    std::int64_t wait_ms;        // the wait before it is loaded again
  };
  const std::vector<End> ends = {
      {0, 1'000},        {10, 2'000},     {500, 4'000},  {0, 8'000},    {3'000, 16'000},
      {0, 32'000},       {0, 60'000},     {0, 60'000},   {59'999, 60'000},
      {60'000, 1'000},  // up for a minute: afresh
      {200, 2'000},      {120'000, 1'000},
  };
  PageRevival revival;
  std::int64_t now = 5'000'000;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    // (the first end has no load before it)
    if (i > 0) now = revival.load_at_ms + ends[i].after_load_ms;
    const platform::Duration wait = next_revival_wait(revival, now);
    EXPECT_EQ(wait.count(), ends[i].wait_ms) << "end " << i + 1;
    EXPECT_EQ(revival.load_at_ms, now + ends[i].wait_ms);
  }
}

class AuxPageRevival : public test::PetFixture {
 protected:
  AuxPageRevival() {
    fake.windows.on_window_event = [this](platform::WindowEvent& e) { on_window_event(app, e); };
  }
  void pass(milliseconds total) {
    runtime.advance(total);
    fake.loop.run_posted();
  }
};

TEST_F(AuxPageRevival, TheSettingsAndQuitPagesAreLoadedAgain) {
  show_settings_window(app, "reminders");
  open_quit(app);
  fake::FakeWindow& settings_window = fake.windows.windows.at("settings");
  settings_window.input_boxes = {{0, 0, 10, 10}};

  fake.windows.end_page("settings", "went over its memory limit");
  fake.windows.end_page("settings", "crashed");  // reported again before the load: nothing more
  fake.windows.end_page("quit", "crashed");
  EXPECT_TRUE(settings_window.input_boxes.empty());
  EXPECT_EQ(count_in_log("page settings: its web process went over its memory limit; loading it again in 1 s"), 1u);
  EXPECT_EQ(count_in_log("page settings:"), 1u);
  EXPECT_EQ(count_in_log("page quit: its web process crashed; loading it again in 1 s"), 1u);
  pass(milliseconds(999));
  EXPECT_EQ(calls("wake_page settings") + calls("wake_page quit"), 0u);
  pass(milliseconds(1));
  EXPECT_EQ(calls("wake_page settings"), 1u);
  EXPECT_EQ(calls("wake_page quit"), 1u);

  // Ended again at once: twice the wait. A window gone meanwhile has nothing to load.
  fake.windows.end_page("settings", "crashed");
  EXPECT_EQ(count_in_log("page settings: its web process crashed; loading it again in 2 s"), 1u);
  fake.windows.end_page("quit", "crashed");
  ASSERT_TRUE(fake.windows.destroy("quit").ok());
  pass(milliseconds(2'000));
  EXPECT_EQ(calls("wake_page settings"), 2u);
  EXPECT_EQ(calls("wake_page quit"), 1u);
  EXPECT_TRUE(fake.run.exit_requests.empty()) << "the program goes on";
}

}  // namespace
}  // namespace wimbler
