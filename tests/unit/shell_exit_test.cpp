// Exit requests, close requests and second launches against the fake platform.

#include <gtest/gtest.h>

#include "platform/fake/fake_framework.hpp"
#include "root/composition.hpp"
#include "shell/exit.hpp"
#include "shell/windows.hpp"
#include "support/fake_app.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

class ExitRules : public test::FakeAppTest {
 protected:
  // Every test starts from default settings; set_quit_lock changes only the three lock fields.
  ExitRules() { manage(Settings{}); }

  void set_quit_lock(bool enabled, std::string hash, std::string salt) {
    // Writes under settings_mutex, as the exit handler reads these fields.
    std::lock_guard lock(managed.app_state()->settings_mutex);
    Settings& s = managed.app_state()->settings;
    s.quitlock_enabled = enabled;
    s.quitlock_hash = std::move(hash);
    s.quitlock_salt = std::move(salt);
  }

  // handle_run_event marks the event in place, so it is returned for the caller to check
  // exit_prevented.
  platform::RunEvent exit_request(std::optional<int> code) {
    platform::RunEvent event(platform::RunEventKind::ExitRequested, code);
    handle_run_event(app, event);
    return event;
  }

};

// An exit request without a code is always held, whatever the lock and approval, and no quit
// window opens.
TEST_F(ExitRules, LastWindowClosedKeepsTheProgramInTheTray) {
  set_quit_lock(false, "", "");
  EXPECT_TRUE(exit_request(std::nullopt).exit_prevented());
  set_quit_lock(true, "h", "s");
  approved = true;
  EXPECT_TRUE(exit_request(std::nullopt).exit_prevented());
  EXPECT_TRUE(approved) << "an exit without a code leaves the approval alone";
  EXPECT_FALSE(fake.windows.exists("quit"));
}

// The restart code passes an active lock, leaves approval as it was, and writes nothing to the
// log.
TEST_F(ExitRules, RestartPassesAnActiveLockWithoutTouchingTheApproval) {
  set_quit_lock(true, "h", "s");
  for (bool before : {false, true}) {
    approved = before;
    EXPECT_FALSE(exit_request(platform::RESTART_EXIT_CODE).exit_prevented());
    EXPECT_EQ(approved.load(), before);
  }
  EXPECT_FALSE(fake.windows.exists("quit"));
  EXPECT_EQ(log_text(), "");
}

// A lock counts as active only when enabled with both a hash and a salt; otherwise exit code 0
// passes.
TEST_F(ExitRules, QuitPassesWhenTheLockIsInactive) {
  struct Case {
    bool enabled;
    const char* hash;
    const char* salt;
  };
  // Enabled with an empty hash or salt (a hand-edited file) counts as no lock.
  for (const Case& c : {Case{false, "", ""}, Case{false, "h", "s"}, Case{true, "", "s"},
                        Case{true, "h", ""}}) {
    set_quit_lock(c.enabled, c.hash, c.salt);
    approved = true;
    EXPECT_FALSE(exit_request(0).exit_prevented()) << c.enabled << c.hash << c.salt;
    // Only a lock that is actually checked uses up the approval.
    EXPECT_TRUE(approved) << "an inactive lock keeps the approval for later";
  }
  EXPECT_FALSE(fake.windows.exists("quit"));
}

TEST_F(ExitRules, ActiveLockAsksForThePasswordInTheQuitWindow) {
  set_quit_lock(true, "h", "s");
  // With an active lock and no approval, the exit is held, and the quit window opens with a null
  // quit-ask event so the page clears its form.
  EXPECT_TRUE(exit_request(0).exit_prevented());
  ASSERT_TRUE(fake.windows.exists("quit"));
  const auto& quit = fake.windows.windows.at("quit");
  EXPECT_EQ(quit.spec.page, "quit.html");
  EXPECT_EQ(quit.spec.title, "Quit Wimbler");
  EXPECT_TRUE(quit.spec.always_on_top);
  EXPECT_FALSE(quit.spec.resizable);
  ASSERT_EQ(fake.pages.emitted.size(), 1u);
  EXPECT_EQ(fake.pages.emitted[0].window, "quit");
  EXPECT_EQ(fake.pages.emitted[0].event, "quit-ask");
  EXPECT_TRUE(fake.pages.emitted[0].payload.is_null());

  // Asking again brings the same window forward and empties its form again.
  fake.windows.calls.clear();
  // A second request reuses the window (show, unminimize, focus) and sends quit-ask again.
  EXPECT_TRUE(exit_request(0).exit_prevented());
  EXPECT_EQ(fake.windows.calls,
            (std::vector<std::string>{"show quit", "unminimize quit", "focus quit"}));
  EXPECT_EQ(fake.pages.emitted.size(), 2u);
  EXPECT_NE(log_text().find("quitlock: quit needs password"), std::string::npos);
}

TEST_F(ExitRules, ApprovalLetsExactlyOneExitThrough) {
  set_quit_lock(true, "h", "s");
  approved = true;
  // Approval lets one exit through and is reset to false, so the next exit code 0 is held again.
  EXPECT_FALSE(exit_request(0).exit_prevented());
  EXPECT_FALSE(approved);
  EXPECT_NE(log_text().find("quitlock: bypass (self-relaunch)"), std::string::npos);
  EXPECT_FALSE(fake.windows.exists("quit"));
  EXPECT_TRUE(exit_request(0).exit_prevented()) << "the lock applies again";
  EXPECT_TRUE(fake.windows.exists("quit"));
}

TEST_F(ExitRules, QuitWindowThatCannotBeBuiltKeepsTheExitPrevented) {
  set_quit_lock(true, "h", "s");
  fake.windows.fail_create = "no display";
  // If the quit window can't be built, the exit stays held, no event is sent and the failure is
  // logged.
  EXPECT_TRUE(exit_request(0).exit_prevented());
  EXPECT_TRUE(fake.pages.emitted.empty());
  EXPECT_NE(log_text().find("window quit failed: no display"), std::string::npos);
}

TEST_F(ExitRules, OtherRunEventsAreLeftAlone) {
  set_quit_lock(true, "h", "s");
  // Only ExitRequested is handled; Ready and Exit pass even with an active lock.
  platform::RunEvent ready(platform::RunEventKind::Ready, std::nullopt);
  handle_run_event(app, ready);
  platform::RunEvent exit(platform::RunEventKind::Exit, 0);
  handle_run_event(app, exit);
  EXPECT_FALSE(exit.exit_prevented());
  EXPECT_FALSE(fake.windows.exists("quit"));
}

TEST_F(ExitRules, ClosingThePetWindowDestroysItAndOthersAreHidden) {
  // Routes the fake's close events into the real handler.
  fake.windows.on_window_event = [this](platform::WindowEvent& e) { on_window_event(app, e); };
  for (const char* label : {"dog", "settings", "quit"}) {
    platform::WindowSpec spec;
    spec.label = label;
    ASSERT_TRUE(fake.windows.create(spec).ok());
  }
  // Closing the pet window ("dog") destroys it.
  EXPECT_TRUE(fake.windows.close("dog").ok());
  EXPECT_FALSE(fake.windows.exists("dog"));
  for (const char* label : {"settings", "quit"}) {
    // Closing settings or quit only hides the window, so it can be shown again later.
    EXPECT_TRUE(fake.windows.close(label).ok());
    ASSERT_TRUE(fake.windows.exists(label));
    EXPECT_FALSE(fake.windows.windows.at(label).visible);
  }
}

TEST_F(ExitRules, SecondLaunchShowsThePetWindowOnlyWhenThereIsOne) {
  // With no pet window, a second launch makes no window calls at all.
  on_second_instance(app, {{"--autostart"}, "/"});
  EXPECT_TRUE(fake.windows.calls.empty());
  platform::WindowSpec spec;
  spec.label = "dog";
  spec.visible = false;
  spec.focus_on_create = false;
  ASSERT_TRUE(fake.windows.create(spec).ok());
  // Once the pet window exists, a second launch makes it visible but does not take focus.
  on_second_instance(app, {{}, "/"});
  EXPECT_TRUE(fake.windows.windows.at("dog").visible);
  EXPECT_FALSE(fake.windows.windows.at("dog").focused) << "shown, not focused";
}

}  // namespace
}  // namespace wimbler
