/*
 * Handles the TV above the pet. tv_state records each change of the open flag once; an opening
 * hides the bubble, counts a stat and logs the custom video-site rules now suspended.
 * tv_open_browser opens a watch page only for ids that pass is_video_id. The hint check and done
 * pair gate a one-time hint through a stored setting.
 */
#include "pet/pet_tv.hpp"

#include <mutex>

#include "sites/rule_match.hpp"
#include "app/pet_orders.hpp"
#include "app/desktop.hpp"
#include "app/usage_stats.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// Builds a log text like ["a", "b"]; the items are not escaped.
std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + items[i] + "\"";
  }
  return out + "]";
}

}  // namespace

// Only these characters may follow kWatchPage, so the id cannot add a path, query or fragment of
// its own.
bool is_video_id(const std::string& id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

void tv_state(App& app, bool open, const std::string& reason) {
  AppState* state = app.state();
  if (state == nullptr) return;
  {
    std::lock_guard lock(state->runtime_mutex);
    // A repeated report of the same state returns here, with no log, stat or tray refresh.
    if (state->runtime.tv_open == open) return;
    state->runtime.tv_open = open;
  }
  if (open) {
    emit_pet(app, pet_order("bubble-hide"));
    // The stat is recorded only when a stats sink exists.
    if (app.stats) track_event(*app.stats, *state, "tv_open", reason, state->version);
    const auto entries = youtube_custom_entries(settings_snapshot(*state).guard.custom);
    app.log.append("tv: open (" + reason + ") \u2014 guard: youtube suspended rules=" + quoted_list(entries));
  } else {
    app.log.append("tv: close (" + reason + ") \u2014 guard: youtube resumed");
  }
  refresh_tray(app);
}

void tv_open_browser(App& app, const std::string& id) {
  AppState* state = app.state();
  if (!is_video_id(id)) return;
  open_in_browser(app, kWatchPage + id);
  if (state && app.stats) track_event(*app.stats, *state, "tv_open_browser", id, state->version);
  app.log.append("tv: open in browser " + id);
}

bool tv_hint_check(App& app) {
  AppState* state = app.state();
  // Once the hint is done, this answers false without taking the runtime lock.
  if (state == nullptr || settings_snapshot(*state).tv_hint_done) return false;
  std::lock_guard lock(state->runtime_mutex);
  const RuntimeState& rt = state->runtime;
  // The hint is shown only to a wanted, sleeping pet that has no stare, no reminder and no open
  // TV.
  return rt.pet_wanted && rt.phase == Phase::Sleep && !rt.stare_active && !rt.current_reminder && !rt.tv_open;
}

void tv_hint_done(App& app, const std::string& reason) {
  AppState* state = app.state();
  if (state == nullptr) return;
  {
    std::lock_guard lock(state->settings_mutex);
    // A second call returns here without saving or logging.
    if (state->settings.tv_hint_done) return;
    state->settings.tv_hint_done = true;
  }
  save_settings(*state, app.log);
  app.log.append("tv-hint: done (" + reason + ")");
}

}  // namespace wimbler
