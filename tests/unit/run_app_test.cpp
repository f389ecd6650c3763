// The program's end on the fake platform: the guard is in the middle of a poll of a browser with a
// long tab strip that answers slowly (each answer under the accessibility time-out, so that none
// fails); the teardown does not wait for the rest of that poll. The browser's first answer is held
// until the end has begun, so the poll is certainly under way then, and each later one takes up to
// half a second; the test counts the answers the browser still gives after that (the guard thread
// runs on its own clock: the test waits for its first poll).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>

#include "app/config.hpp"
#include "root/run_app.hpp"
#include "base/random.hpp"
#include "platform/fake/fake_automation.hpp"
#include "platform/fake/fake_framework.hpp"
#include "platform/fake/manual_runtime.hpp"
#include "platform/fake/recording_http.hpp"
#include "state/log.hpp"
#include "support/browser_tree.hpp"
#include "support/temp_dir.hpp"

namespace wimbler {
namespace {

using namespace std::chrono_literals;

// Runs setup, waits until the guard's poll has begun, then ends the way the real host does.
class FakeHost final : public platform::AppHost {
 public:
  FakeHost(platform::Framework& framework, std::future<void> polling, std::function<void()> ending)
      : framework_(framework), polling_(std::move(polling)), ending_(std::move(ending)) {}

  Result<int> run(const platform::AppIdentity&, platform::AppCallbacks callbacks) override {
    if (auto ready = callbacks.setup(framework_); !ready) return fail(ready.error());
    polled = polling_.wait_for(10s) == std::future_status::ready;
    ending_();
    callbacks.before_teardown();
    return 0;
  }

  bool polled = false;

 private:
  platform::Framework& framework_;
  std::future<void> polling_;
  std::function<void()> ending_;
};

TEST(RunApp, TheEndDoesNotWaitForTheRestOfAPollOfASlowBrowser) {
  test::TempDir dir;
  const auto folder = dir.path() / config::kIdentifier;
  std::filesystem::create_directories(folder);
  test::write_file(folder / "settings.json",
                   R"({"pet": "dog", "pet_chosen": true, "guard": {"enabled": true, "presets": ["youtube"]}})");

  std::vector<test::TabSpec> tabs;
  for (int i = 0; i < 40; ++i) tabs.push_back({"Page " + std::to_string(i), "https://example.org/" + std::to_string(i), i == 0});
  auto desktop = fake::FakeDesktop::from_json(
      {{"windows", nlohmann::json::array({test::browser_window("Chromium", "Page 0 - Chromium", 10, 77, tabs)})}});
  ASSERT_TRUE(desktop) << desktop.error();
  std::promise<void> polling;
  std::mutex mutex;
  std::condition_variable changed;
  bool began = false;
  bool ending = false;
  int answered_after = 0;  // calls the browser answered once the end had begun (two are enough to fail)
  fake::FakeAutomationService* stopper = nullptr;
  (*desktop)->on_call = [&] {
    std::unique_lock lock(mutex);
    if (!began) {
      began = true;
      polling.set_value();
      changed.wait(lock, [&] { return ending; });  // the slow answer the end finds under way
      return;
    }
    if (!ending || answered_after >= 2) return;
    // Slow, as the first: each answer takes up to half a second, unless the service stops meanwhile.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (!stopper->stopped() && std::chrono::steady_clock::now() < until) changed.wait_for(lock, 1ms);
    if (!stopper->stopped()) ++answered_after;
  };
  fake::FakeAutomationService service(*desktop);
  stopper = &service;
  fake::FakeProcesses processes;
  processes.set(10, "/usr/lib/chromium/chromium");
  fake::FakeInput input;

  fake::FakeFramework fake;
  fake::ManualRuntime runtime;
  fake::RecordingHttp http;
  LogFile log;
  SeededRandom random{7};
  FakeHost host(fake.framework, polling.get_future(), [&] {
    std::lock_guard lock(mutex);
    ending = true;
    changed.notify_all();
  });
  const EnvLookup env = [&](const std::string& name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return dir.path().string();
    if (name == "WIMBLER_STATS_OFF") return "1";
    return std::nullopt;
  };
  RunServices services{runtime, http, env, log, random, {&service, &input, &processes, {}}};
  EXPECT_EQ(run_app(host, std::move(services)), 0);
  ASSERT_TRUE(host.polled) << "the guard did not poll";
  EXPECT_TRUE(service.stopped());
  // The call under way ends as it would; of the hundreds the poll still had to make, none is answered.
  EXPECT_EQ(answered_after, 0);
}

}  // namespace
}  // namespace wimbler
