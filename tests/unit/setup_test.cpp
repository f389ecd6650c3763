// The start-up sequence on the fake platform with empty data folders.

#include <gtest/gtest.h>

#include <map>

#include "base/clock.hpp"
#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "platform/fake/recording_http.hpp"
#include "root/composition.hpp"
#include "root/setup.hpp"
#include "app/usage_stats.hpp"
#include "shell/tray.hpp"
#include "state/settings_json.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

namespace fs = std::filesystem;

// One launch of the program: its own platform, state and log, sharing the data folder.
struct Launch {
  // Each launch gets its own environment, and XDG_DATA_HOME points every launch at the same temp
  // folder, under which setup uses com.varneth.wimbler.
  explicit Launch(const fs::path& data_home, std::map<std::string, std::string> env = {})
      : env_(std::move(env)) {
    env_["XDG_DATA_HOME"] = data_home.string();
    app.stats = &stats;
    connect_hooks(app);
  }
  Status run() { return setup_app(app, lookup()); }
  // The lambda captures this, so a Launch must outlive the lookups it hands out. stats gets one
  // during construction, which works because env_ is declared and initialised first.
  EnvLookup lookup() const {
    return [this](const std::string& name) -> std::optional<std::string> {
      auto it = env_.find(name);
      if (it == env_.end()) return std::nullopt;
      return it->second;
    };
  }
  std::vector<std::string> events() {
    // Stats requests go out on queued tasks, so these are run before the recorded HTTP bodies are
    // read for their "ev" names.
    runtime.run_ready();
    std::vector<std::string> out;
    for (const auto& r : http.requests()) out.push_back(nlohmann::json::parse(r.body)["ev"].get<std::string>());
    return out;
  }

  // Declaration order is initialisation order: stats needs runtime, http and env_, and app needs
  // everything before it.
  std::map<std::string, std::string> env_;
  LogFile log;
  ManagedState managed;
  std::atomic<bool> approved{false};
  fake::FakeFramework fake;
  fake::ManualRuntime runtime{unix_now() * 1000};
  fake::RecordingHttp http;
  UsageStats stats{runtime, http, "https://stats.example.invalid/varn-wb", lookup()};
  SeededRandom random{7};
  App app{fake.framework, managed, log, approved, runtime, random};
};

class Setup : public ::testing::Test {
 protected:
  fs::path folder() const { return dir.path() / "com.varneth.wimbler"; }
  std::string log_text() const { return test::read_file(folder() / "wimbler.log"); }
  test::TempDir dir;
};

// Install is reported once, because install_sent is saved and the second launch on the same folder
// reads it back.
TEST_F(Setup, FirstStartWritesCompleteSettingsAndReportsInstallOnce) {
  {
    Launch first(dir.path());
    ASSERT_TRUE(first.run().ok());
    const std::string text = test::read_file(folder() / "settings.json");
    auto saved = settings_from_json_text(text);
    ASSERT_TRUE(saved.ok());
    EXPECT_TRUE(saved->install_sent);
    EXPECT_EQ(text, settings_to_json_text(*saved));  // the canonical form
    // The data folder is created with owner-only permissions (0700).
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(log_text().find(" | launch v=1.4.0\n"), std::string::npos);
    EXPECT_EQ(first.events(), (std::vector<std::string>{"install", "app_launch"}));
  }
  Launch second(dir.path());
  ASSERT_TRUE(second.run().ok());
  EXPECT_EQ(second.events(), std::vector<std::string>{"app_launch"});
}

TEST_F(Setup, StatsOffStillMarksTheInstallSent) {
  {
    // With stats turned off no request is made, yet install_sent is still saved, so a later launch
    // with stats on sends only app_launch.
    Launch off(dir.path(), {{"WIMBLER_STATS_OFF", "1"}});
    ASSERT_TRUE(off.run().ok());
    EXPECT_TRUE(off.events().empty());
  }
  Launch on(dir.path());
  ASSERT_TRUE(on.run().ok());
  EXPECT_EQ(on.events(), std::vector<std::string>{"app_launch"});
}

TEST_F(Setup, AnUnreadableFileIsReplacedByTheDefaultsAndKept) {
  fs::create_directories(folder());
  // Truncated JSON must not stop startup; the defaults are written in its place.
  test::write_file(folder() / "settings.json", "{\"pet\": \"cat\",");
  Launch launch(dir.path());
  ASSERT_TRUE(launch.run().ok());
  EXPECT_TRUE(settings_from_json_text(test::read_file(folder() / "settings.json")).ok());
  EXPECT_NE(log_text().find("settings: unreadable, defaults used (kept as settings.json.corrupt-"), std::string::npos);
}

TEST_F(Setup, GuardTimeOfARecentUpdateIsResumedOnce) {
  // Resume needs a positive accumulated time and a save less than 180 s old: 240.7 s saved 20 s
  // ago is resumed, the same saved 180 s ago is not, and 0 s is never resumed. The log shows whole
  // seconds (240).
  const std::pair<double, std::int64_t> cases[] = {{240.7, 20}, {240.7, 180}, {0.0, 20}};
  for (const auto& [accumulated, age] : cases) {
    SCOPED_TRACE(std::to_string(accumulated) + "s saved " + std::to_string(age) + "s ago");
    fs::remove_all(folder());
    fs::create_directories(folder());
    Settings s = Settings::defaults();
    const std::int64_t now = unix_now();
    // The middle value becomes runtime.last_seen when resumed, and the last one is the save time
    // that the age is measured from.
    s.guard_resume = GuardResume{accumulated, now - 25, now - age};
    test::write_file(folder() / "settings.json", settings_to_json_text(s));
    Launch launch(dir.path());
    ASSERT_TRUE(launch.run().ok());
    const RuntimeState& rt = launch.app.state()->runtime;
    const bool restored = accumulated > 0 && age < 180;
    EXPECT_EQ(rt.site_open, restored);
    EXPECT_EQ(rt.accumulated, restored ? accumulated : 0.0);
    EXPECT_EQ(rt.last_seen, restored ? now - 25 : 0);
    EXPECT_EQ(log_text().find("guard: resumed after relaunch accumulated=240s") != std::string::npos, restored);
    // guard_resume is cleared to null in every case, so the same saved time is never resumed
    // twice.
    EXPECT_NE(test::read_file(folder() / "settings.json").find("\"guard_resume\": null"), std::string::npos);
  }
}

TEST_F(Setup, TrayStartsWithTheProductNameThenShowsTheStatus) {
  Launch launch(dir.path());
  // Clears the fake's failure so tray creation succeeds.
  launch.fake.tray.fail_create.reset();
  ASSERT_TRUE(launch.run().ok());
  const auto& icon = launch.fake.tray.icons.at("main");
  EXPECT_EQ(icon.menu.size(), 18u);
  EXPECT_EQ(icon.title, "Lumo Kest \u2014 Idle \u2014 no supported browser is running");
}

TEST_F(Setup, FailuresThatStopTheProgram) {
  Launch no_home(dir.path());
  // With no environment at all there is no data folder to use, and setup fails.
  no_home.env_.clear();
  EXPECT_FALSE(no_home.run().ok());

  Launch no_tray(dir.path());
  no_tray.fake.tray.fail_create = "no status notifier host";
  const Status s = no_tray.run();
  ASSERT_FALSE(s.ok());
  // A tray creation failure stops startup and passes the platform's message through unchanged.
  EXPECT_EQ(s.error(), "no status notifier host");
}

TEST_F(Setup, StartsTheMainLoop) {
  Launch launch(dir.path());
  ASSERT_TRUE(launch.run().ok());
  EXPECT_GE(launch.runtime.run_ready(), 1u);
  // After setup the runtime's next timer is due in 1000 ms.
  EXPECT_EQ(launch.runtime.next_due_in_ms(), 1000);  // ticking once a second
}

}  // namespace
}  // namespace wimbler
