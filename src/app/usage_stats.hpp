#pragma once
// Usage reports: one small JSON text per event, posted over HTTPS on the blocking pool, fire and
// forget. The only identifier sent is the random "stats_sid" of the settings. WIMBLER_STATS_OFF=1
// switches them off, read anew for every event.

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/http.hpp"
#include "platform/runtime.hpp"
#include "state/app_state.hpp"

namespace wimbler {

// Reads one environment variable; nullopt when it is not set.
using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;
EnvReader process_environment();

struct UsageStats {
  platform::Runtime& runtime;
  platform::Http& http;
  std::string endpoint;  // an https address whose path is /varn-wb
  EnvReader env = process_environment();
};

// The report body: nine keys, written compact in ascending key order.
nlohmann::json usage_event(const std::string& ev, const std::string& target, const std::string& sid,
                           const std::string& version);
std::string usage_user_agent(const std::string& version);

// Sends one report unless switched off; returns at once and never fails.
void track_event(UsageStats& stats, const AppState& state, const std::string& ev, const std::string& target,
                 const std::string& version);
// Starts the request on the blocking pool and lets it run.
void spawn_usage_sender(UsageStats& stats, std::string user_agent, nlohmann::json event);
// The request itself; its outcome is dropped.
void send_usage_event(platform::Http& http, const std::string& endpoint, const std::string& user_agent,
                      const nlohmann::json& event);

}  // namespace wimbler
