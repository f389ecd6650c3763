/*
 * Turns the compiled-in site presets, supported browsers and health nudges into the JSON rows and
 * strings that the settings read-out lists, keeping each table's order.
 */
#include "root/readout_catalogue.hpp"

#include "guard/browser_windows.hpp"
#include "sites/site_catalogue.hpp"
#include "reminders/health_nudges.hpp"

namespace wimbler {

ReadoutCatalogue readout_catalogue() {
  ReadoutCatalogue out;
  for (const SitePreset& preset : SITE_PRESETS) {
    // Each preset becomes one object with emoji, hosts (an array, possibly empty), key (the
    // preset's id) and title.
    nlohmann::json row = nlohmann::json::object();
    row["emoji"] = std::string(preset.emoji);
    row["hosts"] = nlohmann::json::array();
    for (std::string_view host : preset.hosts) row["hosts"].push_back(std::string(host));
    row["key"] = std::string(preset.id);
    row["title"] = std::string(preset.title);
    out.presets.push_back(std::move(row));
  }
  for (std::string_view name : SUPPORTED_BROWSERS) out.browsers.emplace_back(name);
  for (const HealthNudge& nudge : HEALTH_NUDGES) {
    // Emoji and text are joined with two spaces.
    out.health_messages.push_back(std::string(nudge.emoji) + "  " + std::string(nudge.text));
  }
  return out;
}

}  // namespace wimbler
