#pragma once
// The program's clock: one task that ticks once a second for the life of the process. Each tick decides
// under the RuntimeState mutex what is due (countdown second, queued and scanned reminders, walk-out,
// return, update check), releases it and then carries the decisions out through the owners' actions.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/task.hpp"
#include "state/app_state.hpp"
#include "state/log.hpp"

namespace wimbler {

struct RingItem {
  Reminder reminder;
  bool test = false;
  bool operator==(const RingItem&) const = default;
};

struct TickDecisions {
  bool countdown_ended = false;
  std::vector<RingItem> ring;
  bool walk_out = false;
  bool pet_returns = false;
  bool update_check = false;
};

// What the loop calls on the rest of the program. Unset actions are skipped; an action that fails is
// logged as "{owner}: failed: {what}" (guard, reminders, pet, updates) and the tick goes on.
struct MainLoopActions {
  // The stored-reminder scan; runs under the RuntimeState mutex with the tick's now and returns the
  // reminders it rang, in stored order (it saves the settings itself when it changed them).
  std::function<std::vector<Reminder>(AppState&, std::int64_t now)> scan_reminders;
  // Sent with the RuntimeState mutex released: the "countdown-update" order and a tray refresh.
  std::function<void(std::int32_t remaining)> countdown_update;
  std::function<void()> on_countdown_fired;
  std::function<void(const Reminder&, bool test)> fire_reminder;
  std::function<void()> walk_out;     // the orders "bubble-hide" and "walkOut"
  std::function<void()> pet_returns;  // show the pet window, then the order "start"
  std::function<void()> spawn_update_check;
  LogFile* log = nullptr;  // "walk: leaving" and "walk: returning"; none: not written
};

inline constexpr std::int64_t kReminderScanEvery = 15;
inline constexpr std::int64_t kWalkRetryAfter = 300;
inline constexpr std::int64_t kUpdateCheckEvery = 21'600;

// Steps 3 to 10 of a tick: the decisions, taken under the RuntimeState mutex.
TickDecisions decide_tick(AppState& state, std::int64_t now, const MainLoopActions& actions);
// Step 11: carries the decisions out, in order, with no lock held.
void carry_out_tick(const TickDecisions& decisions, const MainLoopActions& actions);
// One whole tick at the given time.
void main_loop_tick(AppState& state, std::int64_t now, const MainLoopActions& actions);

// The loop: the first tick at once, then one per second of the runtime's clock; ticks that were missed
// are delivered back to back. A tick that fails is logged ("main loop: failed: {what}") and the next
// one comes as usual. Never finishes.
platform::Task main_loop(platform::Runtime& runtime, AppState& state, MainLoopActions actions);

}  // namespace wimbler
