#pragma once
// Decoding the keyed arguments of a page command. Every failure is the text the page receives:
//   invalid args `{key}` for command `{command}`: {reason}
// A missing key, a value of the wrong type and JSON null (a mismatch for every type) all fail.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "state/app_state.hpp"
#include "state/settings.hpp"

namespace wimbler {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The argument under `key` of a command's arguments, as one of the argument types of the protocol.
Result<std::string> text_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
Result<bool> bool_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
Result<std::uint32_t> u32_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
Result<std::int64_t> i64_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
Result<double> number_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
Result<GuardConfig> guard_config_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

// The registered AppState for commands that declare it, or the text naming `state` and the command.
Result<AppState*> app_state_arg(const ManagedState& managed, std::string_view command);

}  // namespace wimbler
