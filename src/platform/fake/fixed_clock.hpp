#pragma once
// A wall clock that stands still until a test moves it.

#include <atomic>
#include <cstdint>

#include "base/clock.hpp"

namespace wimbler::fake {

class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::int64_t unix_ms = 1'700'000'000'000) : ms_(unix_ms) {}
  std::int64_t unix_ms() const override { return ms_.load(); }
  void set_ms(std::int64_t unix_ms) { ms_.store(unix_ms); }
  void set_seconds(std::int64_t unix_seconds) { ms_.store(unix_seconds * 1000); }
  void advance_ms(std::int64_t delta) { ms_.fetch_add(delta); }

 private:
  std::atomic<std::int64_t> ms_;
};

}  // namespace wimbler::fake
