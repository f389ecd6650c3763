/*
 * Tests usage events. Each event is posted by a runtime task, not on the calling thread, with a
 * fixed body, headers and timeout. WIMBLER_STATS_OFF switches posting off only when it is exactly
 * "1", and a failed exchange raises nothing. The fixture builds an AppState from default settings
 * with a fixed stats_sid. stats() makes a UsageStats over a ManualRuntime, a RecordingHttp and a
 * map-backed environment, so posts happen only at run_ready and every request can be inspected.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/fake/manual_runtime.hpp"
#include "platform/fake/recording_http.hpp"
#include "app/usage_stats.hpp"

namespace wimbler {
namespace {

class UsageStatsTest : public ::testing::Test {
 protected:
  UsageStatsTest() {
    Settings s = Settings::defaults(runtime_);
    s.stats_sid = "0123456789abcdef";
    state_ = std::make_unique<AppState>("/nonexistent/settings.json", s, "1.4.0", RuntimeState::initial(0));
  }
  UsageStats stats() {
    return UsageStats{runtime_, http_, "https://stats.example.invalid/varn-wb",
                      [this](const std::string& name) -> std::optional<std::string> {
                        auto it = env_.find(name);
                        if (it == env_.end()) return std::nullopt;
                        return it->second;
                      }};
  }

  fake::ManualRuntime runtime_;
  fake::RecordingHttp http_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<AppState> state_;
};

TEST_F(UsageStatsTest, PostsTheExactBodyAndHeadersOffTheCallersThread) {
  auto s = stats();
  track_event(s, *state_, "reminder_created", "weekly", "1.4.0");
  EXPECT_TRUE(http_.requests().empty());  // nothing is sent on the caller's thread
  runtime_.run_ready();
  const auto requests = http_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.url, "https://stats.example.invalid/varn-wb");
  EXPECT_EQ(r.user_agent, "Wimbler/1.4.0 (Linux)");
  EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(r.timeout, std::chrono::seconds(8));
  // Keys come out sorted. path is "app-linux/" plus the version, and fields with nothing to report
  // are 0 or empty text.
  EXPECT_EQ(r.body,
            R"({"dpr":0,"ev":"reminder_created","lang":"","path":"app-linux/1.4.0","ref":"","sid":"0123456789abcdef",)"
            R"("sw":0,"target":"weekly","utm":""})");
}

TEST_F(UsageStatsTest, OnlyTheExactValueOneSwitchesReportsOff) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"1", false}, {"0", true}, {"true", true}, {" 1", true}, {"", true}, {std::nullopt, true}, {"11", true}};
  for (const auto& [value, sent] : cases) {
    env_.clear();
    if (value) env_["WIMBLER_STATS_OFF"] = *value;
    // Requests pile up across the cases, so each case counts only the ones added after this point.
    const auto before = http_.requests().size();
    auto s = stats();
    track_event(s, *state_, "app_launch", "", "1.4.0");
    runtime_.run_ready();
    EXPECT_EQ(http_.requests().size() - before, sent ? 1u : 0u) << (value ? "\"" + *value + "\"" : "unset");
  }
}

TEST_F(UsageStatsTest, AFailedExchangeIsDroppedQuietly) {
  // The scripted failure is still recorded as a request, so the test can tell it was sent and then
  // dropped.
  http_.answer(fail("Could not resolve host"));
  auto s = stats();
  track_event(s, *state_, "install", "", "1.4.0");
  EXPECT_NO_THROW(runtime_.run_ready());
  EXPECT_EQ(http_.requests().size(), 1u);
}

}  // namespace
}  // namespace wimbler
