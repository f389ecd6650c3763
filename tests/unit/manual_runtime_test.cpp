/*
 * Checks fake::ManualRuntime, the virtual-time runtime behind the other tests. Timers run in
 * due-time order and then in scheduling order, and spawned work runs on the next advance. Work
 * scheduled during an advance runs within it, cancelled timers never run, and the wall clock moves
 * with virtual time. platform::Task coroutines sleep, hop to the blocking pool and report failures
 * on it without using real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/fake/manual_runtime.hpp"
#include "platform/task.hpp"

namespace wimbler {
namespace {

using namespace std::chrono_literals;
using platform::Duration;

TEST(ManualRuntime, RunsWhatComesDueInTimeOrderThenSchedulingOrder) {
  fake::ManualRuntime rt;
  std::vector<std::string> ran;
  rt.after(300ms, [&] { ran.push_back("c@300"); });
  rt.after(100ms, [&] { ran.push_back("a@100"); });
  rt.after(100ms, [&] { ran.push_back("b@100"); });
  rt.spawn([&] { ran.push_back("spawned"); });
  // advance returns how many pieces of work ran: at 99 ms only the spawned one, because both 100
  // ms timers are still 1 ms away.
  EXPECT_EQ(rt.advance(99ms), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"spawned"}));
  rt.advance(1ms);
  EXPECT_EQ(ran, (std::vector<std::string>{"spawned", "a@100", "b@100"}));
  rt.advance(1000ms);
  EXPECT_EQ(ran.back(), "c@300");
  EXPECT_EQ(rt.monotonic_ms(), 1100);
}

TEST(ManualRuntime, WorkScheduledByWorkRunsWithinTheSameAdvance) {
  fake::ManualRuntime rt;
  std::vector<std::int64_t> at;
  int ticks = 0;
  // tick schedules itself 1,000 ms on until its fifth run, so all five runs (0 to 4,000 ms) happen
  // inside one advance, with the 2,500 ms timer, recorded negated, between them.
  std::function<void()> tick = [&] {
    at.push_back(rt.monotonic_ms());
    if (++ticks < 5) rt.after(1000ms, tick);
  };
  rt.after(0ms, tick);
  rt.after(2500ms, [&] { at.push_back(-rt.monotonic_ms()); });
  rt.advance(10s);
  EXPECT_EQ(at, (std::vector<std::int64_t>{0, 1000, 2000, -2500, 3000, 4000}));
  EXPECT_EQ(rt.pending(), 0u);
}

TEST(ManualRuntime, CancelledTimersNeverRun) {
  fake::ManualRuntime rt;
  int runs = 0;
  const auto id = rt.after(50ms, [&] { ++runs; });
  EXPECT_TRUE(rt.cancel(id));
  // Cancelling the same id a second time returns false.
  EXPECT_FALSE(rt.cancel(id));
  rt.advance(1s);
  EXPECT_EQ(runs, 0);
}

TEST(ManualRuntime, WallClockMovesWithVirtualTime) {
  fake::ManualRuntime rt(1'000'000);
  rt.advance(1500ms);
  EXPECT_EQ(rt.unix_ms(), 1'001'500);
  // unix_seconds truncates 1,001,500 ms to 1001.
  EXPECT_EQ(rt.unix_seconds(), 1001);
}

platform::Task wait_then_record(platform::Runtime& rt, Duration wait, std::vector<std::int64_t>& log) {
  log.push_back(rt.monotonic_ms());
  co_await platform::sleep_for(rt, wait);
  log.push_back(rt.monotonic_ms());
  co_await platform::on_blocking_pool(rt);
  log.push_back(rt.monotonic_ms());
}

TEST(ManualRuntime, ACoroutineWaitOfHalfAnHourTakesMicroseconds) {
  fake::ManualRuntime rt;
  std::vector<std::int64_t> log;
  const auto start = std::chrono::steady_clock::now();
  // The coroutine runs up to its first wait within this call, so the start time is logged at once.
  wait_then_record(rt, 1800s, log);
  EXPECT_EQ(log, (std::vector<std::int64_t>{0}));
  rt.advance(1799999ms);
  EXPECT_EQ(log.size(), 1u);
  rt.advance(1ms);
  // The hop to the blocking pool takes no virtual time and completes within the same advance, so
  // the last two entries are equal.
  EXPECT_EQ(log, (std::vector<std::int64_t>{0, 1'800'000, 1'800'000}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);
}

platform::Task throws_after(platform::Runtime& rt) {
  co_await platform::sleep_for(rt, 10ms);
  throw std::runtime_error("boom");
}

TEST(ManualRuntime, AFailingTaskIsReportedAndTheRestGoesOn) {
  fake::ManualRuntime rt;
  std::vector<std::string> reports;
  platform::set_failure_reporter([&](const std::string& text) { reports.push_back(text); });
  int later = 0;
  throws_after(rt);
  rt.after(20ms, [&] { ++later; });
  rt.advance(1s);
  platform::set_failure_reporter(nullptr);
  // The task's exception is reported with the "task" prefix, and the 20 ms timer still runs in the
  // same advance.
  EXPECT_EQ(reports, (std::vector<std::string>{"task: failed: boom"}));
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace wimbler
