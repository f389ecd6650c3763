#pragma once
// The system's JSON writer. Doubles in their shortest round-trip form, always with a fraction or an
// exponent (0.5, 124.0, 1e+300); non-finite doubles as null; strings with escapes only for the
// quotation mark, the backslash and control characters, everything else as UTF-8.
//
// Pretty form: one member per line, two spaces per level, ": " after keys, [] and {} when empty, no
// line feed at the end. Objects keep their own key order: ordered_json keeps declared order, json
// (std::map) writes keys in ascending byte order.

#include <nlohmann/json.hpp>
#include <string>

namespace wimbler {

std::string json_pretty(const nlohmann::ordered_json& value);
std::string json_pretty(const nlohmann::json& value);
std::string json_compact(const nlohmann::ordered_json& value);
std::string json_compact(const nlohmann::json& value);

// One double as written above ("null" when not finite).
std::string json_double(double value);
// One string with its quotes.
std::string json_string(const std::string& value);

}  // namespace wimbler
