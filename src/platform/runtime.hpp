#pragma once
// Runtime: tasks, timers and a pool for blocking work. Production runs on worker threads; tests use
// the manual scheduler (platform/fake/manual_runtime.hpp), whose virtual time advances on request.

#include <chrono>
#include <cstdint>
#include <functional>

#include "base/clock.hpp"

namespace wimbler::platform {

using Duration = std::chrono::milliseconds;
using TimerId = std::uint64_t;

class Runtime : public Clock {
 public:
  // Runs work on a runtime worker as soon as possible.
  virtual void spawn(std::function<void()> work) = 0;
  // Runs work on a runtime worker once delay has passed (a negative delay counts as 0).
  virtual TimerId after(Duration delay, std::function<void()> work) = 0;
  // Drops a timer that has not run yet; false when it already ran, was cancelled or never existed.
  virtual bool cancel(TimerId id) = 0;
  // Runs blocking work (browser inspection, network) on the blocking pool, never on a timer worker.
  virtual void spawn_blocking(std::function<void()> work) = 0;
  // Milliseconds of a clock that never goes back; its origin is arbitrary.
  virtual std::int64_t monotonic_ms() const = 0;
  // Stops every worker and drops what has not run yet; work already running finishes first. After it,
  // nothing scheduled runs any more. Called once the application's state is about to go away.
  virtual void shutdown() {}
};

}  // namespace wimbler::platform
