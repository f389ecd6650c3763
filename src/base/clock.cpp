/*
 * Supplies the real wall clock as one shared SystemClock instance; unix_now rounds its
 * milliseconds down to whole seconds.
 */
#include "base/clock.hpp"

#include <chrono>

namespace wimbler {

std::int64_t SystemClock::unix_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

std::int64_t unix_now() { return system_clock().unix_seconds(); }

}  // namespace wimbler
