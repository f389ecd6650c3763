#pragma once
// The JSON form of the settings records. Reading is strict: any key of the wrong type, a null where no
// value is not allowed, a duplicate key, a malformed document or a missing required key fails the whole
// document. Unknown keys are skipped and not kept.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "state/settings.hpp"

namespace wimbler {

Result<Settings> settings_from_json_text(std::string_view text, const Clock& clock = system_clock());
Result<Settings> settings_from_json(const nlohmann::json& value, const Clock& clock = system_clock());
// A GuardConfig sent on its own (by the settings page): the key-by-key defaults of its record apply,
// and a missing "seconds" has no value.
Result<GuardConfig> guard_config_from_json(const nlohmann::json& value);

nlohmann::ordered_json settings_to_json(const Settings& settings);
// The file form: pretty-printed, two spaces per level, no line feed at the end.
std::string settings_to_json_text(const Settings& settings);

// A reminder as a command reply object.
nlohmann::json reminder_to_json(const Reminder& reminder);

// Entries of reply objects under construction; an absent optional is written as null.
void put_text(nlohmann::json& object, const std::string& key, const std::string& value);
void put_bool(nlohmann::json& object, const std::string& key, bool value);
void put_opt_i64(nlohmann::json& object, const std::string& key, const std::optional<std::int64_t>& value);
void put_opt_text(nlohmann::json& object, const std::string& key, const std::optional<std::string>& value);
void put_opt_u32(nlohmann::json& object, const std::string& key, const std::optional<std::uint32_t>& value);

}  // namespace wimbler
