#pragma once
// The Site Guard's threshold: how many seconds a guarded site may stay open before the alarm. One rule
// for the guard tick, the guard test, set_guard's log, the settings read-out and the tray line.

#include <cstdint>

#include "state/settings.hpp"

namespace wimbler {

// The longest threshold, in seconds (two hours).
inline constexpr std::uint32_t kGuardThresholdCap = 7200;

// `seconds` when it is set; otherwise `minutes` × 60, saturating at the largest 32-bit value; then at
// most kGuardThresholdCap.
std::uint32_t guard_threshold(const GuardConfig& guard);

}  // namespace wimbler
