#pragma once
// The command table: exact, case-sensitive names of 8 to 16 bytes, looked up among the names of the
// same length without allocating. Each entry decodes its own arguments and runs its handler.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace wimbler {

inline constexpr std::size_t kCommandMinLength = 8;
inline constexpr std::size_t kCommandMaxLength = 16;

// A reply value, or the rejection text the page receives as a plain string.
using CommandResult = Result<nlohmann::json>;
using CommandFn = std::function<CommandResult(const nlohmann::json& args)>;

class CommandTable {
 public:
  // Adds a command; false when the name is outside 8..16 bytes or already taken.
  bool add(std::string name, CommandFn run);

  // Runs a known command and returns its outcome; nullopt for an unknown name (nothing runs).
  std::optional<CommandResult> dispatch(std::string_view name, const nlohmann::json& args) const;

  bool contains(std::string_view name) const { return find(name) != nullptr; }

 private:
  struct Entry {
    std::string name;
    CommandFn run;
  };
  const Entry* find(std::string_view name) const;

  std::array<std::vector<Entry>, kCommandMaxLength - kCommandMinLength + 1> by_length_;
};

// The compact JSON text a resolved call carries.
std::string respond_json(const nlohmann::json& reply);

}  // namespace wimbler
