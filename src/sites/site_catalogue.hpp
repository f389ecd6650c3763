#pragma once
// The built-in catalogue of guarded sites and the display side of guard rules.
//
// A guard rule is a domain text (lowercase, no scheme, path or leading "www."): one of the
// catalogue's hosts or a custom domain the user entered.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/settings.hpp"

namespace wimbler {

struct SitePreset {
  std::string_view id;
  std::string_view title;
  std::string_view emoji;
  std::span<const std::string_view> hosts;          // the first is the site's main domain
  std::span<const std::string_view> title_markers;  // case-sensitive substrings of a tab title
  std::span<const std::string_view> game_keywords;  // lowercase words looked for in video titles
};

// The fifteen rows, in the order of every scan and of the settings page's list.
extern const std::span<const SitePreset> SITE_PRESETS;

// The row with that id; nullptr when there is none.
const SitePreset* find_preset(std::string_view id);

// Whether the row is enabled by the configuration (its id is in `presets`, byte for byte).
bool preset_enabled(const GuardConfig& config, const SitePreset& preset);

// Every host of the enabled rows in catalogue order, then the custom domains in stored order.
std::vector<std::string> guard_rule_domains(const GuardConfig& config);

// The catalogue title of the first row holding the rule as a host; otherwise the rule itself.
std::string rule_display_name(std::string_view rule);
std::vector<std::string> rule_display_names(const std::vector<std::string>& rules);

// One mark of the countdown card.
struct RuleMark {
  std::string rule;
  std::string emoji;    // the row's emoji, or U+1F310 for a rule that is no catalogue host
  std::string favicon;  // the rule's icon at the favicon service, 64 pixels
  nlohmann::json to_json() const;
};

std::string favicon_url(std::string_view rule);
std::vector<RuleMark> guard_rule_rows(const std::vector<std::string>& rules, std::size_t limit);

}  // namespace wimbler
