#pragma once
// Conversions that clamp to the target range instead of overflowing. NaN converts to 0.

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace wimbler {

template <class Int>
constexpr Int saturate_cast(double value) {
  static_assert(std::numeric_limits<Int>::is_integer);
  if (std::isnan(value)) return 0;
  // The limits as doubles: the upper one is rounded up to a power of two, so compare with >=.
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);  // truncates toward zero, now in range
}

template <class To, class From>
constexpr To saturate_int(From value) {
  static_assert(std::numeric_limits<To>::is_integer && std::numeric_limits<From>::is_integer);
  if (std::cmp_less(value, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(value, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

inline std::int64_t saturating_i64(double value) { return saturate_cast<std::int64_t>(value); }

}  // namespace wimbler
