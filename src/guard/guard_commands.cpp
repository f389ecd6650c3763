#include "guard/guard_commands.hpp"

#include <mutex>

#include "app/usage_stats.hpp"
#include "guard/guard_alarm.hpp"
#include "guard/guard_settings.hpp"
#include "state/guard_threshold.hpp"
#include "guard/running_browsers.hpp"
#include "state/settings_store.hpp"

namespace wimbler {
namespace {

// A 5 s countdown with the rule "test" that closes nothing, also while the guard is off; ignored
// while a stare is under way.
void guard_test(App& app, AppState& state) {
  if (app.stats) track_event(*app.stats, state, "guard_test", "", state.version);
  {
    std::lock_guard lock(state.runtime_mutex);
    if (state.runtime.stare_active) return;
    state.runtime.armed = false;
  }
  const std::uint32_t threshold = guard_threshold(settings_snapshot(state).guard);
  raise_guard_alarm(app, {"test"}, threshold, true);
}

}  // namespace

CommandList guard_commands() {
  CommandList list;
  list.push_back(command<>("running_browsers", {}, [](CommandContext& c) -> CommandResult {
    const BrowserServices& b = c.app.browsers;
    if (b.automation == nullptr || b.processes == nullptr) return nlohmann::json::array();
    BrowserAccess access{*b.automation, *b.processes, PROCESS_NAME_CACHE};
    return running_browsers(access);
  }).on_blocking_pool());
  // A click on the countdown card ends the countdown at once.
  list.push_back(
      command<>("countdown_tap", {}, [](CommandContext& c) { on_countdown_fired(c.app, true); }).needing_state());
  list.push_back(command<>("guard_test", {}, [](CommandContext& c) { guard_test(c.app, *c.state); }).needing_state());
  list.push_back(command<GuardConfig>("set_guard", {"cfg"}, [](CommandContext& c, const GuardConfig& cfg)
                                                                 -> CommandResult {
                   auto stored = set_guard(c.app, cfg);
                   if (!stored) return fail(stored.error());
                   return nlohmann::json(nullptr);
                 }).with_state());
  return list;
}

}  // namespace wimbler
