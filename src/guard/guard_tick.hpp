#pragma once
// The decisions of the guard thread's poll, as pure functions over the state records:
// whether a poll runs at all, and the bookkeeping step after it (`guard_tick`) — the count of guarded
// tabs per rule, the 2 s accumulation, the forgetting after 91 s, the threshold and its alarm.
//
// No thread, clock, lock, log or platform call lives here. The guard loop (wired elsewhere) does, per
// poll: settings snapshot; read `armed` under the RuntimeState mutex; `guard_should_poll`; the browser
// poll (or `GuardPoll::skipped()`); then, holding the RuntimeState mutex, `guard_tick`; it writes the
// returned log lines (the log mutex is innermost, so before unlocking is fine), unlocks,
// raises the returned alarm (`raise_guard_alarm`) and refreshes the tray — after every tick.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "guard/browser_windows.hpp"
#include "state/app_state.hpp"
#include "state/runtime_records.hpp"
#include "state/settings.hpp"

namespace wimbler {

// Seconds added to the accumulated time by every poll that sees a guarded tab, whatever time passed.
inline constexpr double kGuardPollStep = 2.0;
// Seconds without any guarded tab after which the accumulated time is forgotten.
inline constexpr std::int64_t kGuardForgetAfter = 91;

// What one poll of the browsers found.
struct GuardPoll {
  std::vector<BrowserTab> tabs;
  bool browser_running = false;      // at least one supported browser window was listed
  std::optional<std::string> error;  // stored as `last_error`; absent clears it

  // The poll that did not run (guard off, disarmed or without rules): no tabs, no browser, no error.
  static GuardPoll skipped();
  // The poll whose automation client could not be made: no tabs, no browser, "uia init: {failure}".
  static GuardPoll failed(std::string_view failure);
};

// Whether the guard loop polls the browsers at all: the snapshot's guard is enabled, `armed` is true and
// the snapshot's configuration has rules. Otherwise no automation call is made.
bool guard_should_poll(const GuardConfig& snapshot_guard, bool armed);

// The guard settings in force: the snapshot's unchanged while the TV is closed; while it is open, without
// the preset "youtube" and without the custom entries that fall under the video site's domains (the pure
// core of `effective_guard_config`). Applying it twice changes nothing more.
GuardConfig guard_config_in_force(const GuardConfig& snapshot_guard, bool tv_open);

struct RuleCount {
  std::string rule;
  std::uint64_t count = 0;
  bool operator==(const RuleCount&) const = default;
};

// The tabs that match a rule of the configuration (`match_tab_rule` on title and url), counted per rule:
// larger count first, equal counts by rule in ascending byte order. Empty when no tab matched.
std::vector<RuleCount> count_guarded_tabs(const GuardConfig& in_force, const std::vector<BrowserTab>& tabs);

// What a tick decided beyond the fields it changed.
struct GuardTickResult {
  // The threshold was reached and the guard disarmed: raise the alarm with these rules (in count order),
  // this threshold and test = false, after releasing the RuntimeState mutex.
  std::optional<PendingAlarm> alarm;
  // Whole log messages ("guard: ..."), for the caller to write in order.
  std::vector<std::string> log_lines;
  bool operator==(const GuardTickResult&) const = default;
};

// One bookkeeping step after a poll (`guard_tick`). The caller holds the
// RuntimeState mutex over `rt` for the whole call. `guard` is the settings snapshot's GuardConfig and
// `tv_open` the TV flag read for the effective settings; `now` is whole Unix seconds. Writes
// `browser_running`, `last_error`, `current_site`, `tabs`, `site_open`, `last_seen`, `accumulated` and
// `armed`; nothing else.
GuardTickResult guard_tick(RuntimeState& rt, const GuardConfig& guard, bool tv_open, const GuardPoll& poll,
                           std::int64_t now);

}  // namespace wimbler
