/*
 * Turns the keyed JSON arguments of a page command into typed values, wording every failure
 * through invalid_args_text so the page sees the key and the command. Each decoder looks the key
 * up first, then checks the JSON type, then the range for the integer types. A mismatch text names
 * the value found via kind_of.
 */
#include "app/command_args.hpp"

#include <limits>

#include "state/settings_json.hpp"

namespace wimbler {
namespace {

using json = nlohmann::json;

// Describes the value found, for a mismatch text: scalars show their value (for example 5 gives
// "integer `5`"), while containers give only their kind.
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

// The value under key, or the failure for a missing key.
Result<const json*> lookup(const json& args, std::string_view key, std::string_view command) {
  // A non-object (array, null, scalar) counts as a missing key, the same as an object without it.
  if (args.is_object()) {
    auto it = args.find(std::string(key));
    // The pointer points into args, so it is valid only while args lives.
    if (it != args.end()) return &*it;
  }
  return Error{invalid_args_text(key, command,
                                 "command " + std::string(command) + " missing required key " + std::string(key))};
}

Error mismatch(const json& v, std::string_view key, std::string_view command, const char* expected) {
  return Error{invalid_args_text(key, command, "invalid type: " + kind_of(v) + ", expected " + expected)};
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

template <>
Result<std::string> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  if (!(*v)->is_string()) return mismatch(**v, key, command, "a string");
  return (*v)->get<std::string>();
}

template <>
Result<bool> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  if (!(*v)->is_boolean()) return mismatch(**v, key, command, "a boolean");
  return (*v)->get<bool>();
}

template <>
Result<std::uint32_t> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  const json& x = **v;
  // Only the unsigned JSON kind passes, so a negative number, a fractional number and one above
  // 4294967295 are all mismatches; for example both 4294967296 and -1 fail.
  if (!x.is_number_unsigned() || x.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
    return mismatch(x, key, command, "u32");
  }
  return static_cast<std::uint32_t>(x.get<std::uint64_t>());
}

template <>
Result<std::int64_t> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  const json& x = **v;
  // nlohmann stores non-negative integers as unsigned, so those are range-checked against the
  // int64 maximum here before the signed kind is accepted.
  if (x.is_number_unsigned()) {
    if (x.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return mismatch(x, key, command, "i64");
    }
    return static_cast<std::int64_t>(x.get<std::uint64_t>());
  }
  if (!x.is_number_integer()) return mismatch(x, key, command, "i64");
  return x.get<std::int64_t>();
}

template <>
Result<double> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  // Any numeric kind is accepted, integers included, and is converted to double.
  if (!(*v)->is_number()) return mismatch(**v, key, command, "f64");
  return (*v)->get<double>();
}

template <>
Result<GuardConfig> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  auto cfg = guard_config_from_json(**v);
  // The GuardConfig reader's own reason text is wrapped with the key and the command.
  if (!cfg) return Error{invalid_args_text(key, command, cfg.error())};
  return std::move(*cfg);
}

template <>
Result<PetPhase> decode_arg(const json& args, std::string_view key, std::string_view command) {
  auto v = lookup(args, key, command);
  if (!v) return Error{v.error()};
  if (!(*v)->is_string()) return mismatch(**v, key, command, "a string");
  // The name goes to PetPhase::from_name with no further check here.
  return PetPhase::from_name((*v)->get_ref<const std::string&>());
}

std::string state_not_managed_text(std::string_view command) {
  return invalid_args_text("state", command,
                           "state not managed for field `state` on command `" + std::string(command) +
                               "`. You must call `.manage()` before using this command");
}

Result<AppState*> app_state_arg(const ManagedState& managed, std::string_view command) {
  // A null state pointer means nothing has been managed yet, which gives the same text as
  // state_not_managed_text.
  if (AppState* state = managed.app_state()) return state;
  return Error{state_not_managed_text(command)};
}

}  // namespace wimbler
