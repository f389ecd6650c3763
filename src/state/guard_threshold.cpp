/*
 * Computes the Site Guard's alarm threshold in seconds from a GuardConfig.
 */
#include "state/guard_threshold.hpp"

#include <algorithm>

#include "base/saturate.hpp"

namespace wimbler {

std::uint32_t guard_threshold(const GuardConfig& guard) {
  // Minutes 3 and no seconds give 180; seconds 9000 gives 7200 after the cap.
  const std::uint32_t limit =
      guard.seconds ? *guard.seconds : saturate_int<std::uint32_t>(std::uint64_t{guard.minutes} * 60u);
  return std::min(limit, kGuardThresholdCap);
}

}  // namespace wimbler
