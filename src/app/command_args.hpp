#pragma once
// Decoding the keyed arguments of a page command. Every failure is the text the page receives:
//   invalid args `{key}` for command `{command}`: {reason}
// A missing key, a value of the wrong type and JSON null (a mismatch for every type) all fail.

#include <array>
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

// The protocol's name of an argument type ("text", "boolean", "u32", "i64", "number", "GuardConfig", or
// the name of a record of the caller's), as the command inventory lists it.
template <class T>
constexpr std::string_view arg_type_name();

template <>
constexpr std::string_view arg_type_name<std::string>() { return "text"; }
template <>
constexpr std::string_view arg_type_name<bool>() { return "boolean"; }
template <>
constexpr std::string_view arg_type_name<std::uint32_t>() { return "u32"; }
template <>
constexpr std::string_view arg_type_name<std::int64_t>() { return "i64"; }
template <>
constexpr std::string_view arg_type_name<double>() { return "number"; }
template <>
constexpr std::string_view arg_type_name<GuardConfig>() { return "GuardConfig"; }
template <>
constexpr std::string_view arg_type_name<PetPhase>() { return "text"; }  // a phase is sent by its name

template <class... A>
constexpr std::array<std::string_view, sizeof...(A)> arg_type_names() { return {arg_type_name<A>()...}; }

// The registered AppState for commands that declare it, or the text naming `state` and the command.
Result<AppState*> app_state_arg(const ManagedState& managed, std::string_view command);
// The same text, for a command called before the application exists.
std::string state_not_managed_text(std::string_view command);

}  // namespace wimbler
