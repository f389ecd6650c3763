#pragma once
// A Runtime on virtual time for tests. Nothing runs by itself: advance() moves the clock forward and
// runs, in time order, everything that comes due on the way (ties in the order they were scheduled),
// including work scheduled by that work. A 30-minute wait therefore takes microseconds and runs the
// same way every time. Spawned and blocking work runs at the current virtual time.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "platform/runtime.hpp"

namespace wimbler::fake {

class ManualRuntime final : public platform::Runtime {
 public:
  // Virtual wall clock starts at start_unix_ms; the monotonic clock at 0.
  explicit ManualRuntime(std::int64_t start_unix_ms = 1'700'000'000'000);

  void spawn(std::function<void()> work) override;
  platform::TimerId after(platform::Duration delay, std::function<void()> work) override;
  bool cancel(platform::TimerId id) override;
  void spawn_blocking(std::function<void()> work) override;
  std::int64_t monotonic_ms() const override;
  std::int64_t unix_ms() const override;

  // Moves virtual time forward by delta, running what comes due. Returns how many items ran.
  std::size_t advance(platform::Duration delta);
  // Runs what is due now (spawned work, zero delays and what they schedule) without moving time.
  std::size_t run_ready();
  // Runs until nothing is scheduled, moving time as far as needed; stops after max_items.
  std::size_t run_all(std::size_t max_items = 1'000'000);

  std::size_t pending() const;
  // Time of the earliest scheduled item, relative to now; -1 when nothing is scheduled.
  std::int64_t next_due_in_ms() const;

 private:
  using Key = std::pair<std::int64_t, std::uint64_t>;  // (due, sequence)
  bool run_one_due_by(std::int64_t limit);

  mutable std::mutex mutex_;
  std::int64_t now_ms_ = 0;  // monotonic
  std::int64_t unix_origin_ms_;
  std::uint64_t next_seq_ = 1;
  std::map<Key, std::function<void()>> queue_;
  std::map<platform::TimerId, Key> timers_;
};

}  // namespace wimbler::fake
