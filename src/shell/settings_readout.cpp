/*
 * Builds the settings page's reply as a JSON object. get_settings gathers into ReadoutInputs a
 * settings snapshot, a copy of the runtime guard figures taken under the runtime mutex, the status
 * text, the version and the current time. settings_readout then turns those inputs and the
 * catalogue into the object, working from plain values only.
 */
#include "shell/settings_readout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "app/config.hpp"
#include "state/guard_threshold.hpp"
#include "shell/tray_text.hpp"
#include "state/settings_json.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// The thresholds the settings page's slider offers, in seconds.
constexpr std::uint32_t kThresholdSteps[] = {0, 5, 10, 15, 30, 60, 120, 180, 300, 600, 900, 1200, 1800, 2700, 3600};
// The countdown is reported capped at 120 whatever the stored value is; the stored value itself is
// left unchanged.
constexpr std::uint32_t kCountdownCap = 120;

nlohmann::json finite_or_null(double value) {
  // NaN and the infinities become null, so the reply holds only valid JSON numbers.
  if (!std::isfinite(value)) return nullptr;
  return value;
}

nlohmann::json text_or_null(const std::optional<std::string>& value) {
  if (!value) return nullptr;
  return *value;
}

nlohmann::json guard_object(const GuardConfig& guard) {
  nlohmann::json out = nlohmann::json::object();
  out["countdown"] = std::min(guard.countdown, kCountdownCap);
  out["custom"] = guard.custom;
  out["enabled"] = guard.enabled;
  out["minutes"] = guard.minutes;
  out["presets"] = guard.presets;
  out["seconds"] = guard_threshold(guard);
  out["threshold_steps"] = nlohmann::json::array();
  for (std::uint32_t step : kThresholdSteps) out["threshold_steps"].push_back(step);
  return out;
}

nlohmann::json guard_status_object(const GuardReadout& live) {
  nlohmann::json out = nlohmann::json::object();
  out["accumulated"] = finite_or_null(live.accumulated);
  out["armed"] = live.armed;
  out["browser_running"] = live.browser_running;
  out["error"] = text_or_null(live.error);
  out["rule"] = text_or_null(live.rule);
  out["tabs"] = live.tabs;
  return out;
}

}  // namespace

std::int64_t health_next_in_minutes(const HealthConfig& health, std::int64_t now) {
  // Example: interval 5 clamps to 15 minutes, or 900 seconds. Interval 30 gives 1800 seconds, so
  // with last_fired 1000 and now 1900 the due time is 2800, leaving 900 seconds, which is returned
  // as 15.
  const std::int64_t interval = std::clamp<std::int64_t>(health.interval, 15, 180) * 60;
  // A hand-edited last_fired may lie anywhere in the 64-bit range: add and subtract without wrapping.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t due = health.last_fired > kMax - interval ? kMax : health.last_fired + interval;
  if (due <= now) return 0;
  // due - now can exceed the maximum only when now is negative, and that case is capped. The
  // division truncates, so 899 seconds left gives 14.
  const std::int64_t left = (now < 0 && due > kMax + now) ? kMax : due - now;
  return left / 60;
}

nlohmann::json settings_readout(const ReadoutInputs& in, const ReadoutCatalogue& catalogue) {
  const Settings& s = in.settings;
  // The default object type keeps its keys sorted, which gives the ascending key order.
  nlohmann::json out = nlohmann::json::object();
  out["auto_update"] = s.auto_update;
  out["browsers"] = catalogue.browsers;
  out["guard"] = guard_object(s.guard);
  out["guard_status"] = guard_status_object(in.live);
  out["guard_summary"] = in.guard_summary;
  nlohmann::json health = nlohmann::json::object();
  health["enabled"] = s.health.enabled;
  health["interval"] = s.health.interval;
  health["messages"] = catalogue.health_messages;
  health["next_in_min"] = health_next_in_minutes(s.health, in.now);
  out["health"] = std::move(health);
  out["health_feature"] = false;
  out["phase"] = std::string(phase_name(in.live.phase));
  out["presets"] = catalogue.presets;
  out["quitlock"] = s.quitlock_enabled;
  out["reminders"] = nlohmann::json::array();
  for (const Reminder& r : s.reminders) out["reminders"].push_back(reminder_to_json(r));
  out["site"] = std::string(config::kProductPage);
  out["size_factor"] = finite_or_null(s.size_factor);
  out["version"] = in.version;
  return out;
}

nlohmann::json get_settings(App& app, const AppState& state, const ReadoutCatalogue& catalogue) {
  ReadoutInputs in;
  in.settings = settings_snapshot(state);
  {
    // Only the copy is made under the lock; guard_status_text and the rest run after it is
    // released.
    std::lock_guard lock(state.runtime_mutex);
    const RuntimeState& rt = state.runtime;
    in.live = GuardReadout{rt.accumulated, rt.armed, rt.browser_running, rt.last_error,
                           rt.current_site, rt.tabs, rt.phase};
  }
  in.version = state.version;
  in.guard_summary = guard_status_text(state);
  in.now = app.now();
  return settings_readout(in, catalogue);
}

CommandList settings_readout_commands(ReadoutCatalogue catalogue) {
  CommandList list;
  // The catalogue is moved into the lambda and kept for the table's life, and each call reads it
  // by reference.
  list.push_back(command<>("get_settings", {}, [catalogue = std::move(catalogue)](CommandContext& c) -> nlohmann::json {
    return get_settings(c.app, *c.state, catalogue);
  }).with_state());
  return list;
}

}  // namespace wimbler
