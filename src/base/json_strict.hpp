#pragma once
// Strict JSON reading: exactly one JSON value with only JSON whitespace around it. A byte-order mark,
// trailing text, a duplicate key in any object, invalid UTF-8, a number too large for a double or
// nesting deeper than the bound all fail. nlohmann's own parser accepts several of these silently.

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace wimbler {

inline constexpr int kJsonMaxDepth = 64;

Result<nlohmann::json> parse_json_strict(std::string_view text, int max_depth = kJsonMaxDepth);

}  // namespace wimbler
