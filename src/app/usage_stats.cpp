/*
 * Builds and sends usage reports. track_event checks the switch through the injected environment
 * reader and takes the session id from a settings snapshot. It then hands the body to a
 * blocking-pool task, which posts it and drops the result.
 */
#include "app/usage_stats.hpp"

#include <cstdlib>

#include "base/json_write.hpp"
#include "state/settings_store.hpp"

namespace wimbler {

EnvReader process_environment() {
  // The value is copied at once, so later changes to the environment do not reach it.
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

nlohmann::json usage_event(const std::string& ev, const std::string& target, const std::string& sid,
                           const std::string& version) {
  // Fields with no desktop meaning go out as 0 or empty. nlohmann::json stores keys sorted, which
  // gives the ascending order the compact writer keeps.
  return nlohmann::json{{"dpr", 0},    {"ev", ev},   {"lang", ""},       {"path", "app-linux/" + version},
                        {"ref", ""},   {"sid", sid}, {"sw", 0},          {"target", target},
                        {"utm", ""}};
}

std::string usage_user_agent(const std::string& version) { return "Wimbler/" + version + " (Linux)"; }

void track_event(UsageStats& stats, const AppState& state, const std::string& ev, const std::string& target,
                 const std::string& version) {
  // Only the exact value "1" switches reports off; "0", "true" or an unset variable still send.
  if (stats.env("WIMBLER_STATS_OFF") == std::optional<std::string>("1")) return;
  const std::string sid = settings_snapshot(state).stats_sid;
  spawn_usage_sender(stats, usage_user_agent(version), usage_event(ev, target, sid, version));
}

void spawn_usage_sender(UsageStats& stats, std::string user_agent, nlohmann::json event) {
  platform::Http& http = stats.http;
  stats.runtime.spawn_blocking(
      [&http, endpoint = stats.endpoint, agent = std::move(user_agent), body = std::move(event)] {
        send_usage_event(http, endpoint, agent, body);
      });
}

void send_usage_event(platform::Http& http, const std::string& endpoint, const std::string& user_agent,
                      const nlohmann::json& event) {
  platform::HttpRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "text/plain"}};
  request.body = json_compact(event);
  request.user_agent = user_agent;
  // The eight-second timeout bounds how long a stalled server can hold a pool thread.
  request.timeout = std::chrono::seconds(8);
  request.max_body_bytes = 64 * 1024;
  (void)http.send(request);  // whatever the outcome, the report is done
}

}  // namespace wimbler
