#pragma once
// Which guard rule a browser tab belongs to, from its address (when the tab is the selected one)
// or else its title. Pure functions: no state, no locks, any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/settings.hpp"

namespace wimbler {

// Whether the host falls under the rule: equal, or a subdomain of it, after lowercasing the host
// and dropping a leading "www.". The rule is taken as it stands.
bool host_matches_rule(std::string_view host, std::string_view rule);

// The rule the tab belongs to, or none.
std::optional<std::string> match_tab_rule(const GuardConfig& config, std::string_view title,
                                          const std::optional<std::string>& url);

// The custom entries that fall under the video site's domains, in order.
std::vector<std::string> youtube_custom_entries(const std::vector<std::string>& custom);

}  // namespace wimbler
