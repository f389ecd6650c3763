#pragma once
// The wall clock, injected: production code reads SystemClock, tests a virtual one.

#include <cstdint>

namespace wimbler {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 00:00:00 UTC.
  virtual std::int64_t unix_ms() const = 0;
  // Whole seconds since the epoch, rounded down.
  std::int64_t unix_seconds() const {
    const std::int64_t ms = unix_ms();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  }
};

class SystemClock final : public Clock {
 public:
  std::int64_t unix_ms() const override;
};

// The process's wall clock.
const Clock& system_clock();

// Current UTC time in whole seconds since the epoch, rounded down.
std::int64_t unix_now();

}  // namespace wimbler
