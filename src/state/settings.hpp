#pragma once
// Placeholder until the settings records land on main: the guard configuration only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wimbler {

struct GuardConfig {
  bool enabled = true;
  std::vector<std::string> presets;
  std::vector<std::string> custom;
  std::uint32_t minutes = 5;
  std::optional<std::uint32_t> seconds;
  std::uint32_t countdown = 15;

  bool operator==(const GuardConfig&) const = default;
};

}  // namespace wimbler
