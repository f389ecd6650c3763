/*
 * Checks SerialExecutor end to end: one test posts and calls jobs, then compares the order they
 * ran in and the thread ids seen. The other test calls from eight threads at once and uses an
 * atomic counter to detect two jobs running together.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/serial_executor.hpp"

namespace wimbler::linux_platform {
namespace {

TEST(SerialExecutor, RunsEveryJobOnItsThreadInOrder) {
  std::vector<int> order;
  std::thread::id seen_init;
  std::thread::id seen_job;
  {
    SerialExecutor exec("test-exec", [&] { seen_init = std::this_thread::get_id(); });
    for (int i = 0; i < 5; ++i) exec.post([&order, i] { order.push_back(i); });
    // call hands back the job's return value, so 42 is the inner call's 41 plus 1.
    const int value = exec.call([&] {
      seen_job = std::this_thread::get_id();
      // A call made from the thread itself runs at once instead of waiting for itself.
      return exec.call([] { return 41; }) + 1;
    });
    EXPECT_EQ(value, 42);
    EXPECT_NE(seen_job, std::this_thread::get_id());
    EXPECT_EQ(seen_job, seen_init);
    exec.post([&order] { order.push_back(5); });
  }  // jobs posted before the end still run
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(SerialExecutor, CallsFromManyThreadsNeverOverlap) {
  SerialExecutor exec("test-exec");
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        exec.call([&] {
          // fetch_add returns the count from before this job entered, so anything but 0 means
          // another job had not yet left.
          if (inside.fetch_add(1) != 0) overlapped = true;
          inside.fetch_sub(1);
          return 0;
        });
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlapped.load());
}

}  // namespace
}  // namespace wimbler::linux_platform
