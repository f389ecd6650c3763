#pragma once
// The guard's alarm turned into the pet's performance: the pet is called back or waited for, it
// stares and barks, and the countdown that the pet window shows ends (at zero, at a tap, or at
// once for a 0 s countdown), handing over to the countdown's end (start_chase).
//
// Every function takes the RuntimeState mutex only for its own reads and writes and sends orders,
// logs, reads settings, refreshes the tray and starts tasks with no mutex held. Any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "state/runtime_records.hpp"

namespace wimbler {

// A test run counts down this long, whatever the settings say.
inline constexpr std::uint32_t kTestCountdownSecs = 5;
// The longest countdown, in seconds.
inline constexpr std::uint32_t kCountdownLimit = 120;
// After a stare order: when the page still shows the stare's start, the pet notices the user.
inline constexpr platform::Duration kStareNoticeDelay{350};
// After the pet fell asleep with an alarm waiting: the stare begins.
inline constexpr platform::Duration kDelayedStareDelay{600};

// The pet away: it is called back and the alarm waits for it; asleep: the stare begins at once;
// busy: the alarm waits (a newer alarm replaces an older one).
void raise_guard_alarm(App& app, const std::vector<std::string>& rules, std::uint32_t threshold, bool test);

// One stare at a time: a second one while a stare is under way is dropped.
void begin_stare(App& app, const std::vector<std::string>& rules, std::uint32_t threshold, bool test);

// 350 ms on: "notice" when the phase is exactly "stareIn".
void spawn_stare_notice_task(App& app);
// 600 ms on: the stare of the alarm that waited for the pet to fall asleep.
void delayed_stare_task(App& app, PendingAlarm alarm);

// Ends a running countdown (tapped: the user clicked the card) and starts the countdown's end; a
// second call for the same countdown does nothing.
void on_countdown_fired(App& app, bool tapped);

}  // namespace wimbler
