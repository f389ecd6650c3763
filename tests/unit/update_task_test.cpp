// The update task on a scripted updater and virtual time: where each run ends, the idle wait, what is
// saved for the restart, the restart itself, and that only one run at a time installs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "root/setup.hpp"
#include "pet/pet_window.hpp"
#include "pet/phase_handling.hpp"
#include "platform/fake/fake_updater.hpp"
#include "shell/main_loop.hpp"
#include "shell/tray.hpp"
#include "shell/update_task.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"
#include "support/commands.hpp"
#include "support/pet_fixture.hpp"

namespace wimbler {
namespace {

using namespace std::chrono_literals;

// Logged by a run that finds another run has already started an install. That run then ends
// without installing.
constexpr const char* kTakenOver = "update: another check took over the install \u2014 this one ends";
constexpr const char* kAvailable = "update: available 1.5.0 (current 1.4.0)";
constexpr const char* kInstalling = "update: installing 1.5.0";
constexpr const char* kRestarting = "update: installed \u2014 restarting";

// Shows the pet window and creates the fake tray icon with the program's real menu. The "update"
// item's label can then be read back, and clicks reach on_tray_menu_event. app.updaters points at
// the scripted updater's factory, so every run in these tests uses FakeUpdater.
class UpdateTask : public test::PetFixture {
 protected:
  UpdateTask() {
    show_pet_window(app);
    platform::TraySpec tray;
    tray.id = kTrayId;
    tray.menu = build_tray_menu(app).value();
    tray.on_menu_event = [this](const std::string& id) { on_tray_menu_event(app, id); };
    EXPECT_TRUE(fake.tray.create(std::move(tray)).ok());
    app.updaters = &factory;
  }

  // Runs only the tasks that are ready now. Virtual time does not move, so a run that waits stays
  // pending until runtime.advance.
  void start(bool manual) {
    spawn_update_check(app, manual);
    runtime.run_ready();
  }
  // The log's "update: " lines, without their times.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(log_text());
    for (std::string line; std::getline(in, line);) {
      // Keeps the text from "update: " on. The + 3 skips " | ", so "... | update: up to date"
      // becomes "update: up to date".
      const auto at = line.find(" | update: ");
      if (at != std::string::npos) out.push_back(line.substr(at + 3));
    }
    return out;
  }
  // Reads settings.json from disk rather than the in-memory state, so it shows what a restarted
  // program would load. On a read failure it records the failure and returns default Settings.
  Settings saved() const {
    auto read = settings_from_json_text(test::read_file(dir / "settings.json"));
    EXPECT_TRUE(read.ok()) << read.error();
    return read.ok() ? *read : Settings{};
  }
  // Returns "(none)" when the menu has no "update" item, so the comparisons fail with readable
  // text.
  std::string tray_update_item() {
    for (const auto& item : fake.tray.icons[kTrayId].menu) {
      if (item.id == "update") return item.text;
    }
    return "(none)";
  }
  // Counts only exit requests that carry the restart code. Other exit codes are not counted.
  std::size_t restarts() const {
    return static_cast<std::size_t>(std::count(fake.run.exit_requests.begin(), fake.run.exit_requests.end(),
                                               platform::RESTART_EXIT_CODE));
  }

  fake::FakeUpdater updates;
  // Members are initialised in declaration order, so updates exists before factory() is called on
  // it.
  platform::UpdaterFactory factory = updates.factory();
};

// Runs that end before the idle wait: nothing is installed, nothing saved, no restart.
struct EarlyEnd {
  const char* name;
  bool manual;
  // When set, the updater's initialisation fails with this text. check_error likewise makes the
  // check fail.
  std::optional<std::string> init_error;
  std::optional<std::string> check_error;
  std::vector<std::string> lines;
  // True only where the "latest version" bubble is expected. Otherwise the test checks that no
  // bubble order was sent.
  bool bubble;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const EarlyEnd& c, std::ostream* os) { *os << c.name; }

class UpdateTaskEnds : public UpdateTask, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(UpdateTaskEnds, WithItsLineAndNothingElse) {
  const EarlyEnd& c = GetParam();
  updates.init_error = c.init_error;
  // With no offer scripted, the check finds nothing newer, which the "up to date" cases rely on.
  if (c.check_error) updates.check_result = fail(*c.check_error);
  start(c.manual);
  EXPECT_EQ(lines(), c.lines);
  EXPECT_TRUE(updates.installs.empty());
  EXPECT_EQ(restarts(), 0u);
  EXPECT_FALSE(approved.load());
  EXPECT_FALSE(rt().update_available);
  EXPECT_EQ(tray_update_item(), "Check for Updates\u2026");
  if (c.bubble) {
    const auto bubble = order("bubble");
    EXPECT_EQ(bubble["text"], "You\u2019re on the latest Wimbler (1.4.0) \U0001F43E");
    EXPECT_EQ(bubble["buttons"], nlohmann::json::parse(R"([{"id":"ok","title":"Good dog"}])"));
  } else {
    const auto sent = orders();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "bubble"), 0) << "nothing is shown";
  }
}

// The name generator turns each case's name into its test name, for example
// Table/UpdateTaskEnds.InitFailed.
INSTANTIATE_TEST_SUITE_P(
    Table, UpdateTaskEnds,
    ::testing::Values(
        EarlyEnd{"InitFailed", true, "the public key is malformed", {},
                 {"update: updater init failed the public key is malformed"}, false},
        EarlyEnd{"CheckFailedManual", true, {}, "the manifest answer was HTTP 503",
                 {"update: check failed the manifest answer was HTTP 503"}, false},
        EarlyEnd{"UpToDateManual", true, {}, {}, {"update: up to date"}, true},
        EarlyEnd{"UpToDateAutomatic", false, {}, {}, {"update: up to date"}, false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(UpdateTask, WithoutAnUpdaterTheInitFails) {
  // A null factory is reported as an init failure with its own message, not as a crash or a silent
  // end.
  app.updaters = nullptr;
  start(true);
  EXPECT_EQ(lines(), std::vector<std::string>{"update: updater init failed no updater is configured"});
}

// With auto_update off, even an hour of virtual time installs nothing. The run only logs the
// offer, stores update_available and relabels the tray item. Clicking that item starts a manual
// run, which checks again; this is why kAvailable is logged twice before the install.
TEST_F(UpdateTask, AutoUpdateOffOffersTheVersionInTheTrayWhoseItemInstallsAtOnce) {
  settings().auto_update = false;
  updates.offer("1.5.0");
  rt().stare_active = true;  // the pet is busy: a manual run does not wait for it
  rt().phase = Phase::GuardBark;
  main_loop_actions(app).spawn_update_check();  // the main loop's six-hourly check
  runtime.advance(3600s);
  EXPECT_EQ(lines(), std::vector<std::string>{kAvailable});
  EXPECT_EQ(rt().update_available, "1.5.0");
  EXPECT_EQ(tray_update_item(), "Install version 1.5.0\u2026");
  EXPECT_TRUE(updates.installs.empty());
  EXPECT_FALSE(settings_snapshot(state()).update_announce);

  fake.tray.click(kTrayId, "update");
  runtime.run_ready();
  EXPECT_EQ(updates.installs, std::vector<std::string>{"1.5.0"});
  EXPECT_EQ(lines(), (std::vector<std::string>{kAvailable, kAvailable, kInstalling, kRestarting}));
  EXPECT_EQ(restarts(), 1u);
}

// The command answers null at once; the install happens only when the spawned task runs. The shown
// reminder card does not hold back a manual run.
TEST_F(UpdateTask, TheCommandStartsAManualRunThatInstallsWhileACardIsShown) {
  updates.offer("1.5.0");
  rt().current_reminder = Reminder{};
  const CommandTable table = program_commands();
  const auto reply = test::invoke_now(table, &app, "check_updates", nlohmann::json::object(), "settings");
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(reply.value(), nullptr);
  runtime.run_ready();
  EXPECT_EQ(updates.installs, std::vector<std::string>{"1.5.0"});
}

// The pet sleeps from 95 s. At 119 s nothing is installed, and at 120 s it is. An automatic run
// installs when it looks at the pet and finds it asleep, not at the moment the pet falls asleep.
TEST_F(UpdateTask, AnAutomaticRunInstallsAtTheFirstLookAfterThePetFallsAsleep) {
  updates.offer("1.5.0");
  rt().phase = Phase::GuardBark;
  start(false);
  runtime.advance(95s);
  rt().phase = Phase::Sleep;
  runtime.advance(24s);
  EXPECT_TRUE(updates.installs.empty()) << "the look at 120 s has not come yet";
  runtime.advance(1s);
  EXPECT_EQ(updates.installs, std::vector<std::string>{"1.5.0"});
}

// With the pet busy the whole time, the install happens at exactly 1800 s. Afterwards no task is
// pending.
TEST_F(UpdateTask, AnAutomaticRunInstallsAfterHalfAnHourOfABusyPet) {
  updates.offer("1.5.0");
  rt().phase = Phase::GuardBark;
  start(false);
  runtime.advance(1799s);
  EXPECT_TRUE(updates.installs.empty());
  runtime.advance(1s);
  EXPECT_EQ(updates.installs, std::vector<std::string>{"1.5.0"});
  EXPECT_EQ(runtime.pending(), 0u) << "the task is over";
}

// during_install runs at the moment of installing and reads settings.json from disk. At that point
// the guard time (accumulated, the last sighting, now) and update_announce "1.5.0" are already
// saved. The phase change inside the hook checks that nothing is announced while the old version
// still runs. The run then sets approved and requests one restart.
TEST_F(UpdateTask, BeforeInstallingItSavesTheGuardTimeAndTheVersionThenRestarts) {
  updates.offer("1.5.0");
  rt().accumulated = 240.7;
  rt().site_open = true;
  rt().last_seen = now() - 3;
  GuardResume at_install;
  std::optional<std::string> announce_at_install;
  updates.during_install = [&](const platform::UpdateOffer&) {
    at_install = saved().guard_resume.value_or(GuardResume{});
    announce_at_install = saved().update_announce;
    on_phase_changed(app, Phase::Sleep);  // the version is not installed yet: nothing to announce
  };
  start(true);
  EXPECT_EQ(at_install, (GuardResume{240.7, now() - 3, now()}));
  EXPECT_EQ(announce_at_install, "1.5.0");
  EXPECT_EQ(saved().update_announce, "1.5.0") << "kept for the restarted program";
  const auto sent = orders();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "bubble"), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{kAvailable, kInstalling, kRestarting}));
  EXPECT_TRUE(approved.load());
  EXPECT_EQ(fake.run.exit_requests, std::vector<int>{platform::RESTART_EXIT_CODE});
}

// With no guarded site open, the last sighting is saved as 0, while accumulated time and the
// current time are still kept. The failure leaves update_announce written as null and the offer
// shown in the tray. A later run installs again.
TEST_F(UpdateTask, AFailedInstallClearsTheAnnouncementAndKeepsTheOffer) {
  updates.offer("1.5.0");
  updates.install_result = fail("the package signature does not verify");
  rt().accumulated = 12.0;
  rt().site_open = false;  // no guarded site open: no last sighting is carried over
  rt().last_seen = now() - 100;
  start(true);
  EXPECT_EQ(lines(), (std::vector<std::string>{kAvailable, kInstalling,
                                               "update: install failed the package signature does not verify"}));
  const std::string file = test::read_file(dir / "settings.json");
  // Looks at the file text for an explicit null, so the key is written out rather than left off.
  EXPECT_NE(file.find("\"update_announce\": null"), std::string::npos) << file;
  EXPECT_EQ(saved().guard_resume, (GuardResume{12.0, 0, now()}));
  EXPECT_EQ(rt().update_available, "1.5.0");
  EXPECT_EQ(tray_update_item(), "Install version 1.5.0\u2026");
  EXPECT_EQ(restarts(), 0u);
  EXPECT_FALSE(approved.load());

  updates.install_result = {};
  start(true);
  EXPECT_EQ(updates.installs.size(), 2u) << "a failed install lets the next check try again";
}

// The automatic run waits while the pet stares. At 60 s a manual run installs at once, and its
// install fails. At 90 s the pet sleeps, and the waiting run ends with kTakenOver instead of
// installing. A failed install by another run still ends a waiting one.
TEST_F(UpdateTask, AManualCheckDuringAnAutomaticWaitInstallsAndTheWaitingRunEnds) {
  updates.offer("1.5.0");
  updates.install_result = fail("the package download failed: timed out");
  rt().phase = Phase::StareIn;
  start(false);
  runtime.advance(60s);
  start(true);
  EXPECT_EQ(updates.installs.size(), 1u) << "the manual run does not wait";
  rt().phase = Phase::Sleep;
  runtime.advance(30s);
  EXPECT_EQ(updates.installs.size(), 1u);
  EXPECT_EQ(lines().back(), kTakenOver);
  EXPECT_EQ(runtime.pending(), 0u);
}

// Two automatic runs wait from 0 s and 15 s. Once the pet sleeps, one installs. During that
// install, a manual run starts and ends without a second install. The other waiting run ends as
// well, which gives two kTakenOver lines and one restart.
TEST_F(UpdateTask, OfTwoWaitingRunsOneInstallsAndOneFoundDuringAnInstallEnds) {
  updates.offer("1.5.0");
  rt().phase = Phase::Intro;
  start(false);  // the setup's check
  runtime.advance(15s);
  start(false);  // the main loop's first one, 15 s later
  int nested_installs = -1;
  updates.during_install = [&](const platform::UpdateOffer&) {
    // Clears itself first, so the hook fires for the first install only.
    updates.during_install = nullptr;
    start(true);  // a manual check while the install is under way
    nested_installs = static_cast<int>(updates.installs.size());
  };
  rt().phase = Phase::Sleep;
  runtime.advance(1h);
  EXPECT_EQ(updates.installs.size(), 1u);
  EXPECT_EQ(nested_installs, 1);
  const auto logged = lines();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), kTakenOver), 2);
  EXPECT_EQ(restarts(), 1u);
}

// The setup's first check and the main loop's, 15 s later, then every six hours.
TEST(UpdateChecks, StartWithTheSetupAndFollowTheMainLoop) {
  // Builds a whole App by hand instead of using the fixture, so that setup_app and its scheduling
  // run for real.
  test::TempDir dir;
  LogFile log;
  ManagedState managed;
  std::atomic<bool> approved{false};
  fake::FakeFramework fake;
  fake::ManualRuntime runtime;
  SeededRandom random{7};
  fake::FakeUpdater updates;
  const platform::UpdaterFactory factory = updates.factory();
  App app{fake.framework, managed, log, approved, runtime, random};
  app.updaters = &factory;
  connect_hooks(app);
  // Only XDG_DATA_HOME is answered, which puts the program's data in the temporary directory.
  // Every other variable reads as unset.
  const EnvLookup env = [&dir](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return dir.path().string();
    return std::nullopt;
  };
  ASSERT_TRUE(setup_app(app, env).ok());
  // The setup's own check runs as soon as ready tasks run, before any time passes.
  runtime.run_ready();
  EXPECT_EQ(updates.checks, 1);
  runtime.advance(15s);
  EXPECT_EQ(updates.checks, 2);
  // kUpdateCheckEvery is a count of seconds. One interval after the 15 s check brings the third
  // check.
  runtime.advance(std::chrono::seconds(kUpdateCheckEvery));
  EXPECT_EQ(updates.checks, 3);
}

}  // namespace
}  // namespace wimbler
