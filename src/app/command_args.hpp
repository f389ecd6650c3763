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
#include "state/phase.hpp"
#include "state/settings.hpp"

namespace wimbler {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// The argument under `key`, as one of the argument types of the page protocol: text, boolean,
// unsigned 32-bit, signed 64-bit, number, a GuardConfig object, or a pet phase by name.
template <class T>
Result<T> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

template <>
Result<std::string> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<bool> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<std::uint32_t> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<std::int64_t> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<double> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<GuardConfig> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);
template <>
Result<PetPhase> decode_arg(const nlohmann::json& args, std::string_view key, std::string_view command);

// The registered AppState for commands that declare it, or the text naming `state` and the command.
Result<AppState*> app_state_arg(const ManagedState& managed, std::string_view command);
// The same text, for a command called before the application exists.
std::string state_not_managed_text(std::string_view command);

}  // namespace wimbler
