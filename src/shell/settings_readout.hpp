#pragma once
// The settings page's one read of everything it shows (`get_settings`): the stored settings, a few
// values derived from them, the live Site Guard counters, the site catalogue, the supported browsers,
// the version and the pet's phase. Built from memory only; it changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "state/app_state.hpp"

namespace wimbler {

// The live guard figures and the phase, copied under the runtime lock.
struct GuardReadout {
  double accumulated = 0.0;
  bool armed = true;
  bool browser_running = false;
  std::optional<std::string> error;
  std::optional<std::string> rule;
  std::uint64_t tabs = 0;
  PetPhase phase = Phase::Off;
};

// The fixed tables the reply lists, handed in by the composition root.
struct ReadoutCatalogue {
  nlohmann::json presets = nlohmann::json::array();  // {"emoji", "hosts", "key", "title"} per site row
  std::vector<std::string> browsers;                 // image names, in inspection order
  std::vector<std::string> health_messages;          // "{emoji}  {text}" per nudge, in turn order
};

// Everything the reply is made of, gathered beforehand.
struct ReadoutInputs {
  Settings settings;
  GuardReadout live;
  std::string version;
  std::string guard_summary;
  std::int64_t now = 0;
};

// Whole minutes until the next health nudge: the interval is clamped to 15..180 minutes, a nudge
// already due gives 0.
std::int64_t health_next_in_minutes(const HealthConfig& health, std::int64_t now);

// The reply object (keys in ascending order; non-finite numbers as null).
nlohmann::json settings_readout(const ReadoutInputs& in, const ReadoutCatalogue& catalogue);

// The reply for the current state: a settings snapshot, one short runtime lock, the status line.
nlohmann::json get_settings(App& app, const AppState& state, const ReadoutCatalogue& catalogue);

// get_settings, listing the catalogue given.
CommandList settings_readout_commands(ReadoutCatalogue catalogue);

}  // namespace wimbler
